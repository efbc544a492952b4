// The window subclass installed on the installer window and its current
// page: colours the installer's static controls on the page's background
// surface (light inside the finish band of the finish page), draws the
// wizard's push buttons as rounded brand buttons, scales with the window's
// DPI, and falls back to the system colours in high-contrast mode.
#include "src/plugin_state.hpp"

namespace qor::brand {

namespace {

// Packs the brand Rgb triple into a GDI COLORREF.
COLORREF to_colorref(Rgb c) { return RGB(c.r, c.g, c.b); }

using GetDpiForWindowFn = UINT(WINAPI*)(HWND);

// Resolves GetDpiForWindow at run time, so the module still loads where user32 lacks that export.
// The function-local static does the lookup once; a null result means it is unavailable.
GetDpiForWindowFn dpi_query()
{
    static const auto query = reinterpret_cast<GetDpiForWindowFn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    return query;
}

// Scales a length from 96 DPI to the window's DPI. For example, the corner size 20 becomes 30 at
// 144 DPI.
int scaled(int n, HWND window) { return scale(n, window_dpi(window)); }

// Window properties hold a HANDLE. This reads one back as a window handle, or null when the
// property is unset.
HWND property_window(HWND window, const char16_t* name)
{
    return reinterpret_cast<HWND>(GetPropW(window, wide(name)));
}

// A push button of the wizard that is a direct child of `window`.
bool is_drawn_button(HWND window, HWND button)
{
    // Stale handles are rejected, and so is any button on a nested page: only direct children of
    // the subclassed window qualify, so a page's own push buttons keep their default drawing.
    if (button == nullptr || !IsWindow(button) || parent_of(button) != window) {
        return false;
    }
    wchar_t class_name[16] = {};
    // A 16-unit buffer is enough to hold "Button". If the lookup fails or the class is something
    // else, the control is not drawn.
    if (GetClassNameW(button, class_name, 16) == 0 || lstrcmpiW(class_name, L"Button") != 0) {
        return false;
    }
    // Both tests must pass, because check boxes and radio buttons share the Button class and may
    // reuse a wizard identifier.
    return is_drawn_button_id(GetDlgCtrlID(button)) &&
           is_push_button_type(static_cast<std::uint32_t>(GetWindowLongW(button, GWL_STYLE)));
}

// Paints the whole button and returns true only when it did, so the caller falls back to default
// drawing on false. Every selection happens between SaveDC and RestoreDC, which deselects the
// created pen and brush before they are deleted.
bool draw_button(const NMCUSTOMDRAW& draw)
{
    const HWND button = draw.hdr.hwndFrom;
    const HDC dc = draw.hdc;
    const int saved = SaveDC(dc);
    // Without a saved state the selections could not be undone, so nothing is drawn.
    if (saved == 0) {
        return false;
    }
    ButtonState state;
    state.enabled = IsWindowEnabled(button) != FALSE;
    state.primary = GetDlgCtrlID(button) == kPrimaryButtonId;
    state.pressed = (draw.uItemState & CDIS_SELECTED) != 0;
    state.hot = (draw.uItemState & CDIS_HOT) != 0;
    const bool focused = (draw.uItemState & CDIS_FOCUS) != 0;
    const ButtonColours colours = button_colours(state);
    const COLORREF face = to_colorref(colours.face);
    const COLORREF text = to_colorref(colours.text);

    const HBRUSH brush = CreateSolidBrush(face);
    const HPEN pen = CreatePen(PS_SOLID, scaled(1, button), to_colorref(colours.border));
    // If either object failed, the other one is deleted and nothing has been drawn yet. Returning
    // false then lets the button draw itself.
    if (brush == nullptr || pen == nullptr) {
        if (brush != nullptr) {
            DeleteObject(brush);
        }
        if (pen != nullptr) {
            DeleteObject(pen);
        }
        RestoreDC(dc, saved);
        return false;
    }

    RECT rc = draw.rc;
    // The whole item rectangle is filled with the page colour first, so the corners outside the
    // rounded shape show the page instead of the control's old pixels.
    SetDCBrushColor(dc, to_colorref(colour::kPageBackground));
    FillRect(dc, &rc, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));

    SelectObject(dc, brush);
    SelectObject(dc, pen);
    const int corner = scaled(20, button);
    RoundRect(dc, rc.left, rc.top, rc.right, rc.bottom, corner, corner);

    // The cue state is queried once and used twice: it can hide the accelerator underline and the
    // focus rectangle.
    const LRESULT ui_state = SendMessageW(button, WM_QUERYUISTATE, 0, 0);
    wchar_t caption[256] = {};
    GetWindowTextW(button, caption, 256);
    if (const auto font = reinterpret_cast<HFONT>(SendMessageW(button, WM_GETFONT, 0, 0))) {
        SelectObject(dc, font);
    }
    SetTextColor(dc, text);
    SetBkMode(dc, TRANSPARENT);
    UINT format = DT_SINGLELINE | DT_CENTER | DT_VCENTER;
    if ((ui_state & UISF_HIDEACCEL) != 0) {
        format |= DT_HIDEPREFIX;
    }
    RECT text_rect = rc;
    DrawTextW(dc, caption, -1, &text_rect, format);

    // The low four style bits hold the button type. Only BS_DEFPUSHBUTTON gets the inner outline,
    // and only while the button is enabled.
    const bool default_push = (GetWindowLongW(button, GWL_STYLE) & 0xF) == BS_DEFPUSHBUTTON;
    if (state.enabled && default_push) {
        // The inner outline uses the text colour, is inset 2 scaled pixels and has a smaller
        // corner so it follows the outer curve. The outer pen is selected again before the inner
        // one is deleted. If the pen cannot be created, the outline is skipped.
        if (const HPEN inner_pen = CreatePen(PS_SOLID, scaled(1, button), text)) {
            SelectObject(dc, GetStockObject(NULL_BRUSH));
            SelectObject(dc, inner_pen);
            const int inset = scaled(2, button);
            const int inner_corner = scaled(16, button);
            RoundRect(dc, rc.left + inset, rc.top + inset, rc.right - inset, rc.bottom - inset, inner_corner,
                      inner_corner);
            SelectObject(dc, pen);
            DeleteObject(inner_pen);
        }
    }

    // DrawFocusRect draws with the DC's text and background colours, so both are set to the
    // button's own colours first.
    if (focused && (ui_state & UISF_HIDEFOCUS) == 0) {
        RECT focus = draw.rc;
        const int inset = scaled(5, button);
        InflateRect(&focus, -inset, -inset);
        SetTextColor(dc, text);
        SetBkColor(dc, face);
        DrawFocusRect(dc, &focus);
    }

    // Restoring first deselects the pen and brush, so both deletes below act on objects no longer
    // in the DC.
    RestoreDC(dc, saved);
    DeleteObject(pen);
    DeleteObject(brush);
    return true;
}

// Colours a static or button that the plug-in did not create. The control's screen rectangle is
// mapped into the window's client coordinates so its top and bottom can be tested against the
// finish band, which applies only while the finish property is set. Returns the stock DC brush
// tinted to the background, so no GDI object is created per message.
LRESULT colour_foreign_control(HWND window, HDC dc, HWND control)
{
    RECT rc{};
    GetWindowRect(control, &rc);
    MapWindowPoints(HWND_DESKTOP, window, reinterpret_cast<POINT*>(&rc), 2);
    const bool finish = GetPropW(window, wide(kPropFinishPaint)) != nullptr;
    const StaticColours colours = static_colours(in_finish_band(finish, rc.top, rc.bottom, window_dpi(window)));
    SetBkMode(dc, OPAQUE);
    SetBkColor(dc, to_colorref(colours.background));
    SetTextColor(dc, to_colorref(colours.text));
    SetDCBrushColor(dc, to_colorref(colours.background));
    return reinterpret_cast<LRESULT>(GetStockObject(DC_BRUSH));
}

// These five colour messages get system colours in high contrast; the scroll bar and message box
// variants are left alone.
bool is_colour_message(UINT message)
{
    return message == WM_CTLCOLOREDIT || message == WM_CTLCOLORLISTBOX || message == WM_CTLCOLORBTN ||
           message == WM_CTLCOLORDLG || message == WM_CTLCOLORSTATIC;
}

}  // namespace

// Falls back to 96 when GetDpiForWindow is missing or answers 0, which makes scaling the identity.
unsigned window_dpi(HWND window)
{
    const GetDpiForWindowFn query = dpi_query();
    const UINT dpi = query != nullptr ? query(window) : 0;
    return dpi != 0 ? dpi : 96;
}

// If the setting cannot be read, high contrast is assumed, so the brand colours and button drawing
// are skipped.
bool high_contrast()
{
    HIGHCONTRASTW settings{};
    static_assert(sizeof(HIGHCONTRASTW) == 12 || sizeof(void*) == 8);
    settings.cbSize = sizeof(settings);
    if (!SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof(settings), &settings, 0)) {
        return true;
    }
    return (settings.dwFlags & HCF_HIGHCONTRASTON) != 0;
}

// False when the subclass functions were never loaded; otherwise it asks whether this procedure
// with kSubclassId is on the window.
bool has_subclass(HWND window)
{
    DWORD_PTR reference = 0;
    return g_state.get_subclass != nullptr &&
           g_state.get_subclass(window, subclass_proc, kSubclassId, &reference) != FALSE;
}

// The background control is shown with SW_SHOWNA, which does not activate it, and hidden in high
// contrast. Then the window and all its descendants are invalidated and erased, so the new colours
// apply at once.
void refresh_background(HWND window)
{
    const HWND background = property_window(window, kPropOwnBackground);
    // Only a live direct child is toggled, so a stale property or a reparented window is left
    // alone.
    if (background != nullptr && IsWindow(background) && parent_of(background) == window) {
        ShowWindow(background, high_contrast() ? SW_HIDE : SW_SHOWNA);
    }
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

// Handles messages in this order: the tips hook, then high contrast for erase and colour messages,
// then foreign controls on a background surface, then custom drawing of wizard buttons, then
// settings changes and teardown. Everything not answered goes on to def_subclass.
LRESULT CALLBACK subclass_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR id,
                               DWORD_PTR reference)
{
    (void)reference;
    if (g_state.tips.hook_installed && tips_hook(window, message, wparam)) {
        return 0;
    }

    // high_contrast is queried only for the messages it affects, not for every message the window
    // gets.
    const bool contrast_message = message == WM_ERASEBKGND || is_colour_message(message);
    const bool contrast = contrast_message && high_contrast();
    // Returning 1 tells the system the background is already erased.
    if (contrast && message == WM_ERASEBKGND) {
        RECT rc{};
        GetClientRect(window, &rc);
        FillRect(reinterpret_cast<HDC>(wparam), &rc, GetSysColorBrush(COLOR_WINDOW));
        return 1;
    }
    if (contrast) {
        const HDC dc = reinterpret_cast<HDC>(wparam);
        const auto control = reinterpret_cast<HWND>(lparam);
        SetTextColor(dc, GetSysColor(IsWindowEnabled(control) ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
        SetBkColor(dc, GetSysColor(COLOR_WINDOW));
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
    }

    // This applies only while a background surface is registered, and only to direct children
    // without the own-control mark. Own labels and other colour messages fall through to the page.
    if (message == WM_CTLCOLORSTATIC || message == WM_CTLCOLORBTN) {
        const auto control = reinterpret_cast<HWND>(lparam);
        if (GetPropW(window, wide(kPropOwnBackground)) != nullptr && control != nullptr && IsWindow(control) &&
            parent_of(control) == window && GetPropW(control, wide(kPropOwnControl)) == nullptr) {
            return colour_foreign_control(window, reinterpret_cast<HDC>(wparam), control);
        }
    }

    switch (message) {
    case WM_NOTIFY: {
        const auto* header = reinterpret_cast<const NMHDR*>(lparam);
        if (header != nullptr && header->code == static_cast<UINT>(NM_CUSTOMDRAW) && !high_contrast()) {
            const auto* draw = reinterpret_cast<const NMCUSTOMDRAW*>(lparam);
            // At the pre-erase or pre-paint stage, CDRF_SKIPDEFAULT suppresses the themed
            // background and face. Other stages, other buttons, and drawing that failed all fall
            // through to default handling.
            if ((draw->dwDrawStage == CDDS_PREPAINT || draw->dwDrawStage == CDDS_PREERASE) &&
                is_drawn_button(window, header->hwndFrom) && draw_button(*draw)) {
                return CDRF_SKIPDEFAULT;
            }
        }
        break;
    }
    case WM_WININICHANGE:
    case WM_THEMECHANGED:
    // Refreshes the window itself and each direct child carrying this subclass. For example, a
    // change sent to the main window also reaches the attached page.
    case WM_DPICHANGED:
        refresh_background(window);
        for (HWND child = GetWindow(window, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
            if (has_subclass(child)) {
                refresh_background(child);
            }
        }
        break;
    // The properties and the subclass are removed, and the window's slot in g_state is emptied, so
    // later exports never use a dead handle. The message still reaches def_subclass below.
    case WM_NCDESTROY:
        RemovePropW(window, wide(kPropOwnBackground));
        RemovePropW(window, wide(kPropFinishPaint));
        g_state.remove_subclass(window, subclass_proc, id);
        forget_window(window);
        break;
    default:
        break;
    }
    return g_state.def_subclass(window, message, wparam, lparam);
}

}  // namespace qor::brand
