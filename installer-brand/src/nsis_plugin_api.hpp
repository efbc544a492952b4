// Our declarations of the NSIS plug-in interface (version 1): what an
// exported plug-in function receives from the installer.
#pragma once

#include <windows.h>

namespace qor::brand::nsis {

// One entry of the installer's string stack; `text` runs on for the
// installer's string size. Entries are allocated with GlobalAlloc.
struct StackEntry {
    StackEntry* next;
    wchar_t text[1];
};

// The installer's execution flags (all int-sized fields, in this order).
struct ExecFlags {
    int autoclose;
    int all_user_var;
    int exec_error;
    int abort;
    int exec_reboot;
    int reboot_called;
    int cur_insttype;
    int plugin_api_version;
    int silent;
    int instdir_error;
    int rtl;
    int errlvl;
    int alter_reg_view;
    int status_update;
};

// Notifications delivered to a registered plug-in callback.
enum PluginMessage : int {
    kUnload = 0,     // last message before the plug-in is released
    kGuiUnload = 1,  // after the installer's GUI has ended
};

// Callbacks are caller-cleans (cdecl); the installer's own entry points use
// the callee-cleans convention.
using PluginCallback = UINT_PTR(__cdecl*)(PluginMessage);

struct ExtraParameters {
    ExecFlags* exec_flags;
    int(__stdcall* execute_code_segment)(int, HWND);
    void(__stdcall* validate_filename)(wchar_t*);
    // 0 on success, 1 when already registered, negative on errors.
    int(__stdcall* register_plugin_callback)(HMODULE, PluginCallback);
};

}  // namespace qor::brand::nsis

// The signature of every exported function.
#define QOR_NSIS_EXPORT(name)                                                                           \
    extern "C" void __cdecl name(HWND parent, int string_size, wchar_t* variables,                      \
                                 ::qor::brand::nsis::StackEntry** stacktop,                             \
                                 ::qor::brand::nsis::ExtraParameters* extra)
