// The plug-in's exported functions and the page lifecycle: attaching to the
// installer window and its pages, the layout snapshot, own controls, the
// background surface, the finish page, the hint rotation and the completion
// heading. Every export checks its own preconditions and silently does
// nothing when they fail; results go only into $0.
#include "src/nsis_plugin_api.hpp"
#include "src/plugin_state.hpp"

#include <shlwapi.h>

#include <algorithm>
#include <cwchar>
#include <new>

namespace qor::brand {

// State of the plug-in: attached windows, subclass function pointers, layout snapshot, own
// controls and tips rotation; the exports, the unload callback and the painting helpers all read
// and change it.
PluginState g_state;

namespace {

using nsis::ExtraParameters;
using nsis::StackEntry;

// --- installer stack and variables ---------------------------------------

void write_result(wchar_t* variables, int string_size, const wchar_t* text)
{
    // Written only when there is room for a character and its terminator; lstrcpynW cuts the text
    // to string_size units, terminator included.
    if (variables != nullptr && string_size > 1) {
        lstrcpynW(variables, text, string_size);
    }
}

void write_handle(wchar_t* variables, int string_size, HWND window)
{
    wchar_t text[16];
    // Written as the unsigned decimal of the handle's low 32 bits, the same form pop_handle reads
    // back; a null handle gives "0".
    wsprintfW(text, L"%u", static_cast<unsigned>(reinterpret_cast<UINT_PTR>(window)));
    write_result(variables, string_size, text);
}

// Takes the top entry off the stack; the caller releases it with GlobalFree.
StackEntry* take_entry(StackEntry** stacktop, int string_size)
{
    // A string_size of 1 or less leaves no room for text, so nothing is taken and the stack is
    // unchanged.
    if (stacktop == nullptr || *stacktop == nullptr || string_size <= 1) {
        return nullptr;
    }
    StackEntry* entry = *stacktop;
    *stacktop = entry->next;
    return entry;
}

std::uint32_t pop_number(StackEntry** stacktop, int string_size)
{
    StackEntry* entry = take_entry(stacktop, string_size);
    if (entry == nullptr) {
        return 0;
    }
    // The entry's buffer is string_size units long, the bound the parse uses; the entry is freed
    // whatever the result.
    const std::uint32_t value = parse_stack_number(reinterpret_cast<const char16_t*>(entry->text), string_size);
    GlobalFree(entry);
    return value;
}

// Handles travel as unsigned 32-bit numbers (only their low 32 bits are
// significant).
template <typename Handle>
Handle pop_handle(StackEntry** stacktop, int string_size)
{
    // An empty stack, bad text or overflow all give 0, so the handle is null.
    return reinterpret_cast<Handle>(static_cast<UINT_PTR>(pop_number(stacktop, string_size)));
}

// --- initialisation --------------------------------------------------------

UINT_PTR __cdecl on_installer_message(nsis::PluginMessage message);

void full_cleanup();

bool common_controls_ready()
{
    // Only a comctl32 that is already loaded is examined; it is not loaded here.
    HMODULE comctl = GetModuleHandleW(L"comctl32.dll");
    if (comctl == nullptr) {
        return false;
    }
    auto get_version = reinterpret_cast<DLLGETVERSIONPROC>(
        reinterpret_cast<void*>(GetProcAddress(comctl, "DllGetVersion")));
    if (get_version == nullptr) {
        return false;
    }
    DLLVERSIONINFO info{};
    static_assert(sizeof(info) == 20);
    info.cbSize = sizeof(info);
    // Version 6 or later is required before the subclass functions are resolved.
    if (FAILED(get_version(&info)) || info.dwMajorVersion < kRequiredCommonControlsMajor) {
        return false;
    }
    auto ordinal = [comctl](WORD n) {
        return reinterpret_cast<void*>(GetProcAddress(comctl, MAKEINTRESOURCEA(n)));
    };
    g_state.set_subclass = reinterpret_cast<SetSubclassFn>(ordinal(410));
    g_state.get_subclass = reinterpret_cast<GetSubclassFn>(ordinal(411));
    g_state.remove_subclass = reinterpret_cast<RemoveSubclassFn>(ordinal(412));
    g_state.def_subclass = reinterpret_cast<DefSubclassFn>(ordinal(413));
    // A missing ordinal makes initialisation fail even though some pointers may already be stored.
    return g_state.set_subclass && g_state.get_subclass && g_state.remove_subclass && g_state.def_subclass;
}

bool initialise(ExtraParameters* extra)
{
    // A silent install, an older plug-in API or no way to register a callback leaves the plug-in
    // inactive.
    if (extra == nullptr || extra->exec_flags == nullptr || extra->exec_flags->silent != 0 ||
        extra->exec_flags->plugin_api_version < kRequiredPluginApiVersion ||
        extra->register_plugin_callback == nullptr) {
        return false;
    }
    // Registered once per process; a later failure of pinning or of the common-controls check does
    // not undo it.
    if (!g_state.callback_registered) {
        if (extra->register_plugin_callback(g_state.module, on_installer_message) < 0) {
            return false;
        }
        g_state.callback_registered = true;
    }
    if (!g_state.module_pinned) {
        // Stay loaded until the process ends: the subclass procedure may
        // still be called after the installer releases its plug-ins.
        HMODULE self = nullptr;
        g_state.module_pinned =
            GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                               reinterpret_cast<LPCWSTR>(reinterpret_cast<void*>(&on_installer_message)),
                               &self) != FALSE;
    }
    // Pinning, if it failed, and the common-controls check are both retried on each call.
    return g_state.module_pinned && common_controls_ready();
}

// --- slots -----------------------------------------------------------------

void detach_slot(HWND& slot)
{
    // A window of another thread keeps its subclass and properties, and the slot still points at
    // it.
    if (slot != nullptr && IsWindow(slot) && !owned_by_this_thread(slot)) {
        return;  // another thread's window: left alone
    }
    // The rotation is stopped while the timer window is still known, so its timer is killed.
    if (slot != nullptr && slot == g_state.tips.timer_window) {
        stop_rotation();
    }
    // Only a window still carrying this subclass is unhooked; it is then redrawn with all its
    // children.
    if (slot != nullptr && IsWindow(slot) && has_subclass(slot)) {
        RemovePropW(slot, wide(kPropOwnBackground));
        RemovePropW(slot, wide(kPropFinishPaint));
        g_state.remove_subclass(slot, subclass_proc, kSubclassId);
        RedrawWindow(slot, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
    }
    // A destroyed or never-attached window simply clears the slot.
    slot = nullptr;
}

// --- layout snapshot -------------------------------------------------------

struct EnumContext {
    std::vector<ChildRecord>* records;
    bool failed;
};

// EnumChildWindows visits every descendant, not only direct children, so each record stores the
// window's own parent and a rectangle in that parent's client coordinates.
BOOL CALLBACK record_child(HWND child, LPARAM lparam)
{
    auto* context = reinterpret_cast<EnumContext*>(lparam);
    ChildRecord record{};
    record.window = child;
    record.parent = parent_of(child);
    if (!GetWindowRect(child, &record.rect)) {
        context->failed = true;
        return FALSE;
    }
    MapWindowPoints(HWND_DESKTOP, record.parent, reinterpret_cast<POINT*>(&record.rect), 2);
    record.visible = (GetWindowLongW(child, GWL_STYLE) & WS_VISIBLE) != 0;
    record.font = reinterpret_cast<HFONT>(SendMessageW(child, WM_GETFONT, 0, 0));
    // Running out of memory stops the enumeration and marks it failed instead of letting the
    // exception cross the system callback.
    try {
        context->records->push_back(record);
    } catch (const std::bad_alloc&) {
        context->failed = true;
        return FALSE;
    }
    return TRUE;
}

void drop_layout()
{
    g_state.layout.children.clear();
    // shrink_to_fit releases the snapshot's memory, not only its contents.
    g_state.layout.children.shrink_to_fit();
    g_state.layout.window = nullptr;
    g_state.layout.rect = RECT{};
    g_state.layout.active = false;
}

void end_layout()
{
    LayoutSnapshot& layout = g_state.layout;
    // A snapshot whose window is gone is discarded without restoring anything.
    if (layout.active && !IsWindow(layout.window)) {
        drop_layout();
        return;
    }
    // A call from another thread restores nothing and keeps the snapshot.
    if (!layout.active || !owned_by_this_thread(layout.window)) {
        return;
    }
    for (const ChildRecord& r : layout.children) {
        // Children destroyed or moved to another parent are skipped, since their rectangles are
        // relative to the recorded parent.
        if (!IsWindow(r.window) || parent_of(r.window) != r.parent) {
            continue;
        }
        SetWindowPos(r.window, nullptr, r.rect.left, r.rect.top, r.rect.right - r.rect.left,
                     r.rect.bottom - r.rect.top, SWP_NOACTIVATE | SWP_NOZORDER);
        // FALSE sets the font without an immediate redraw.
        SendMessageW(r.window, WM_SETFONT, reinterpret_cast<WPARAM>(r.font), FALSE);
        ShowWindow(r.window, r.visible ? SW_SHOWNA : SW_HIDE);
    }
    const RECT& rc = layout.rect;
    SetWindowPos(layout.window, nullptr, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top,
                 SWP_NOACTIVATE | SWP_NOZORDER);
    drop_layout();
}

// --- own controls ----------------------------------------------------------

HWND create_own_control(HWND parent, const wchar_t* text, DWORD style, HFONT font)
{
    // Controls are created only on this thread's attached page, and only when the caller names
    // that page.
    const HWND page = usable_page();
    if (page == nullptr || parent != page) {
        return nullptr;
    }
    // The low five bits hold the static control's type; a plain text label such as CreateLabel's
    // (type 0) gets WS_EX_TRANSPARENT, while the bitmap from CreateBrandBitmap does not.
    const DWORD ex_style = (style & 0x1F) == 0 ? WS_EX_TRANSPARENT : 0;
    HWND control = CreateWindowExW(ex_style, L"STATIC", text, style | WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS,
                                   0, 0, 1, 1, page, nullptr, g_state.module, nullptr);
    if (control == nullptr) {
        return nullptr;
    }
    // The property marks the control as the plug-in's own, which StartPageTimer and the tips hook
    // check; if it cannot be set, or the parent is not the page, the control is destroyed.
    if (parent_of(control) != page || !SetPropW(control, wide(kPropOwnControl), reinterpret_cast<HANDLE>(1))) {
        DestroyWindow(control);
        return nullptr;
    }
    try {
        // Tracked so destroy_own_controls and is_own_control find it; a control that cannot be
        // tracked is destroyed.
        g_state.own_controls.push_back(control);
    } catch (const std::bad_alloc&) {
        DestroyWindow(control);
        return nullptr;
    }
    if (font != nullptr) {
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    }
    return control;
}

void destroy_own_controls()
{
    // When the page belongs to another thread, nothing is destroyed and the list is kept.
    if (g_state.page != nullptr && IsWindow(g_state.page) && !owned_by_this_thread(g_state.page)) {
        return;
    }
    for (HWND control : g_state.own_controls) {
        if (IsWindow(control) && owned_by_this_thread(control)) {
            DestroyWindow(control);
        }
    }
    // Handles of windows already gone or owned by another thread are dropped from the list too.
    g_state.own_controls.clear();
}

bool is_own_control(HWND window)
{
    return std::find(g_state.own_controls.begin(), g_state.own_controls.end(), window) !=
           g_state.own_controls.end();
}

// A direct child of the usable page, or null.
HWND child_of_page(HWND page, HWND window)
{
    return page != nullptr && IsWindow(window) && parent_of(window) == page ? window : nullptr;
}

// --- clean-up --------------------------------------------------------------

void full_cleanup()
{
    // Each step checks thread ownership itself, and a second run finds everything cleared and does
    // nothing.
    stop_rotation();
    end_layout();
    destroy_own_controls();
    detach_slot(g_state.page);
    detach_slot(g_state.outer);
}

UINT_PTR __cdecl on_installer_message(nsis::PluginMessage message)
{
    // Both unload notifications run the same clean-up.
    if (message == nsis::kUnload || message == nsis::kGuiUnload) {
        full_cleanup();
    }
    return 0;
}

}  // namespace

// --- helpers shared with the painting -----------------------------------

HWND usable_page()
{
    HWND page = g_state.page;
    // Null unless the attached page still exists and belongs to the calling thread.
    return page != nullptr && IsWindow(page) && owned_by_this_thread(page) ? page : nullptr;
}

void stop_rotation()
{
    TipsRotation& tips = g_state.tips;
    // A timer owned by another thread is left running and the rotation state is kept.
    if (tips.timer_window != nullptr && IsWindow(tips.timer_window) && !owned_by_this_thread(tips.timer_window)) {
        return;
    }
    if (tips.timer_window != nullptr && IsWindow(tips.timer_window)) {
        KillTimer(tips.timer_window, kTipsTimerId);
    }
    // Resetting the whole struct clears label, counter and hook flag together.
    tips = TipsRotation{};
}

bool tips_hook(HWND window, UINT message, WPARAM wparam)
{
    TipsRotation& tips = g_state.tips;
    // Returns true only for this rotation's timer tick; every other message gives false.
    if (tips.timer_window == nullptr || window != tips.timer_window) {
        return false;
    }
    // Destruction of the timer window ends the rotation.
    if (message == WM_NCDESTROY) {
        stop_rotation();
        return false;
    }
    if (message != WM_TIMER || wparam != kTipsTimerId) {
        return false;
    }
    const HWND page = g_state.page;
    // The label is updated only while the timer is on the attached page and the label is still
    // that page's marked control; a tick failing these checks still returns true.
    if (tips.timer_window == page && IsWindow(tips.label) && parent_of(tips.label) == page &&
        GetPropW(tips.label, wide(kPropOwnControl)) != nullptr && owned_by_this_thread(page)) {
        // The counter picks the hint modulo kHintCount: StartPageTimer shows hint 0 and sets the
        // counter to 1, so ticks show hints 1, 2, …, 19, 0, 1, …
        SetWindowTextW(tips.label, wide(hint_for_tick(tips.counter)));
        ++tips.counter;
    }
    return true;
}

void forget_window(HWND window)
{
    // Only clears the slots; no subclass or property is removed here.
    if (g_state.page == window) {
        g_state.page = nullptr;
    }
    if (g_state.outer == window) {
        g_state.outer = nullptr;
    }
}

}  // namespace qor::brand

using namespace qor::brand;

QOR_NSIS_EXPORT(Attach)
{
    // Failure is written first, so every early return reports "0".
    write_result(variables, string_size, L"0");
    // The handle is popped before initialisation is checked, so the stack entry is consumed even
    // when nothing is attached.
    const HWND window = pop_handle<HWND>(stacktop, string_size);
    if (!initialise(extra)) {
        return;
    }
    if (!IsWindow(parent) || !IsWindow(window) || !owned_by_this_thread(parent)) {
        return;
    }
    HWND* slot = nullptr;
    // The installer window itself fills the outer slot, a direct child of it the page slot; any
    // other window is refused.
    if (window == parent) {
        slot = &g_state.outer;
    } else if (parent_of(window) == parent) {
        slot = &g_state.page;
    } else {
        return;
    }
    // A different window in an occupied slot is detached first; attaching the same window again
    // keeps it and sets the subclass again.
    if (*slot != nullptr && *slot != window) {
        detach_slot(*slot);
    }
    // If subclassing fails after an old window was detached, the slot stays empty.
    if (!owned_by_this_thread(window) || !g_state.set_subclass(window, subclass_proc, kSubclassId, 0)) {
        return;
    }
    *slot = window;
    write_result(variables, string_size, L"1");
}

QOR_NSIS_EXPORT(DetachPage)
{
    (void)parent, (void)string_size, (void)variables, (void)stacktop, (void)extra;
    detach_slot(g_state.page);
}

QOR_NSIS_EXPORT(DetachAll)
{
    (void)parent, (void)string_size, (void)variables, (void)stacktop, (void)extra;
    full_cleanup();
}

QOR_NSIS_EXPORT(BeginLayout)
{
    (void)stacktop, (void)extra;
    write_result(variables, string_size, L"0");
    // Only one snapshot at a time, and only after Attach has registered the callback and pinned
    // the module.
    if (g_state.layout.active || !owned_by_this_thread(parent) || !g_state.callback_registered ||
        !g_state.module_pinned) {
        return;
    }
    std::vector<ChildRecord> records;
    EnumContext context{&records, false};
    // Records go into a local vector and move into the state only when everything succeeded, so a
    // failure leaves no partial snapshot.
    EnumChildWindows(parent, record_child, reinterpret_cast<LPARAM>(&context));
    RECT rect{};
    if (context.failed || !GetWindowRect(parent, &rect)) {
        return;
    }
    g_state.layout.children = std::move(records);
    g_state.layout.window = parent;
    g_state.layout.rect = rect;
    g_state.layout.active = true;
    write_result(variables, string_size, L"1");
}

QOR_NSIS_EXPORT(EndLayout)
{
    (void)parent, (void)string_size, (void)variables, (void)stacktop, (void)extra;
    end_layout();
}

QOR_NSIS_EXPORT(CreateBrandBitmap)
{
    (void)parent, (void)extra;
    const HWND target = pop_handle<HWND>(stacktop, string_size);
    // Writes the new control's handle, or "0" when the target is not the usable page.
    const HWND control = create_own_control(target, L"", SS_BITMAP | SS_NOTIFY, nullptr);
    write_handle(variables, string_size, control);
}

QOR_NSIS_EXPORT(CreateLabel)
{
    (void)parent, (void)extra;
    const HWND target = pop_handle<HWND>(stacktop, string_size);
    // Entries come off in the order target, text, font; the text entry is taken whole so its
    // buffer can be checked for a terminator.
    StackEntry* text = take_entry(stacktop, string_size);
    const HFONT font = pop_handle<HFONT>(stacktop, string_size);
    HWND control = nullptr;
    // An unterminated text makes no control, but its entry is still freed.
    if (text != nullptr && terminated_within(reinterpret_cast<const char16_t*>(text->text), string_size)) {
        control = create_own_control(target, text->text, SS_NOTIFY, font);
    }
    if (text != nullptr) {
        GlobalFree(text);
    }
    write_handle(variables, string_size, control);
}

QOR_NSIS_EXPORT(DestroyControls)
{
    (void)parent, (void)string_size, (void)variables, (void)stacktop, (void)extra;
    destroy_own_controls();
}

QOR_NSIS_EXPORT(Surface)
{
    (void)parent, (void)variables, (void)extra;
    const HWND surface = pop_handle<HWND>(stacktop, string_size);
    const HWND page = usable_page();
    if (child_of_page(page, surface) == nullptr) {
        return;
    }
    // The background is refreshed only when the surface property was stored on the page.
    if (SetPropW(page, wide(kPropOwnBackground), surface)) {
        refresh_background(page);
    }
}

QOR_NSIS_EXPORT(FinishPaint)
{
    (void)parent, (void)string_size, (void)variables, (void)stacktop, (void)extra;
    if (const HWND page = usable_page()) {
        // Only a marker; without a usable page nothing happens.
        SetPropW(page, wide(kPropFinishPaint), reinterpret_cast<HANDLE>(1));
    }
}

QOR_NSIS_EXPORT(StartPageTimer)
{
    (void)parent, (void)variables, (void)extra;
    const HWND label = pop_handle<HWND>(stacktop, string_size);
    // Any running rotation stops first, even when the new label is then refused.
    stop_rotation();
    const HWND page = usable_page();
    // Only a marked own control on the attached page may carry the hints.
    if (child_of_page(page, label) == nullptr || GetPropW(label, wide(kPropOwnControl)) == nullptr) {
        return;
    }
    TipsRotation& tips = g_state.tips;
    tips.hook_installed = true;
    tips.timer_window = page;
    tips.label = label;
    // The first hint shows at once; the timer then advances every kTipsIntervalMs.
    SetWindowTextW(label, wide(kHints[0]));
    tips.counter = 1;
    // If the timer cannot be created, the rotation state is cleared again.
    if (SetTimer(page, kTipsTimerId, kTipsIntervalMs, nullptr) == 0) {
        stop_rotation();
    }
}

QOR_NSIS_EXPORT(StopPageTimerExport)
{
    (void)parent, (void)string_size, (void)variables, (void)stacktop, (void)extra;
    stop_rotation();
}

QOR_NSIS_EXPORT(CompletionHeading)
{
    (void)parent, (void)variables, (void)extra;
    const HWND heading = pop_handle<HWND>(stacktop, string_size);
    const HWND page = usable_page();
    // Only a control this plug-in created on the page receives the heading.
    if (child_of_page(page, heading) != nullptr && is_own_control(heading)) {
        SetWindowTextW(heading, wide(kCompletionHeading));
    }
}

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH) {
        // Kept for callback registration, module pinning checks and as the instance of created
        // controls.
        g_state.module = instance;
    }
    return TRUE;
}
