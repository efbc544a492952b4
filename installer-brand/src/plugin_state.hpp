// Process-wide state of the plug-in (one installer per process) and the
// helpers the exports and the window subclass share.
#pragma once

#include "core/brand_rules.hpp"

#include <windows.h>
#include <commctrl.h>

#include <vector>

namespace qor::brand {

// Window subclassing functions, taken by ordinal from the loaded common
// controls library.
using SetSubclassFn = BOOL(WINAPI*)(HWND, SUBCLASSPROC, UINT_PTR, DWORD_PTR);
using GetSubclassFn = BOOL(WINAPI*)(HWND, SUBCLASSPROC, UINT_PTR, DWORD_PTR*);
using RemoveSubclassFn = BOOL(WINAPI*)(HWND, SUBCLASSPROC, UINT_PTR);
using DefSubclassFn = LRESULT(WINAPI*)(HWND, UINT, WPARAM, LPARAM);

struct ChildRecord {
    HWND window;
    HWND parent;
    RECT rect;  // in the parent's client coordinates
    bool visible;
    HFONT font;
};

struct LayoutSnapshot {
    std::vector<ChildRecord> children;
    HWND window = nullptr;
    RECT rect{};  // screen coordinates
    bool active = false;
};

struct TipsRotation {
    bool hook_installed = false;
    HWND timer_window = nullptr;
    HWND label = nullptr;
    std::uint32_t counter = 0;
};

struct PluginState {
    HMODULE module = nullptr;
    bool callback_registered = false;
    bool module_pinned = false;
    HWND outer = nullptr;
    HWND page = nullptr;
    std::vector<HWND> own_controls;
    LayoutSnapshot layout;
    TipsRotation tips;

    SetSubclassFn set_subclass = nullptr;
    GetSubclassFn get_subclass = nullptr;
    RemoveSubclassFn remove_subclass = nullptr;
    DefSubclassFn def_subclass = nullptr;
};

extern PluginState g_state;

inline const wchar_t* wide(const char16_t* s) { return reinterpret_cast<const wchar_t*>(s); }

inline HWND parent_of(HWND window) { return GetAncestor(window, GA_PARENT); }

inline bool owned_by_this_thread(HWND window)
{
    return window != nullptr && GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId();
}

// The attached page when it still exists and belongs to the calling thread.
HWND usable_page();

// The subclass procedure and its helpers (painting).
LRESULT CALLBACK subclass_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR id,
                               DWORD_PTR reference);
bool has_subclass(HWND window);
void refresh_background(HWND window);
bool high_contrast();
unsigned window_dpi(HWND window);

// Offered every message of a subclassed window first; true when handled.
bool tips_hook(HWND window, UINT message, WPARAM wparam);
void stop_rotation();
// Empties whichever slot holds `window` (the window is being destroyed).
void forget_window(HWND window);

}  // namespace qor::brand
