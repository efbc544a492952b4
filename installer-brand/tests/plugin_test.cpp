// The plug-in in a real window system (wine64 under Xvfb): a main window with
// a child page and controls, the exports called through a fake installer
// stack. Run with --dpi=N to state the DPI the prefix is set up for.
#include "core/brand_rules.hpp"
#include "src/nsis_plugin_api.hpp"
#include "tests/common_controls_v6.hpp"

#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace qor::brand {
namespace {

// The DPI the prefix is expected to have, set by --dpi=N. Every size in these tests is scaled from
// 96 by it.
unsigned g_expected_dpi = 96;
// Loaded once in main; exports are looked up in it by name.
HMODULE g_plugin = nullptr;
// Becomes true once the patch has succeeded, so the patch is applied at most once per process.
bool g_reports_v6 = false;

// wine's comctl32 reports 5.81; every test but the first runs with it
// reporting 6.0, as on Windows.
void ensure_common_controls_v6()
{
    // BeforeInitialisation skips this in SetUp and calls it only after checking that Attach
    // refuses the unpatched library.
    if (!g_reports_v6) {
        g_reports_v6 = testing::make_common_controls_report_v6();
    }
}

// The size, in wchar_t units, of every installer string and stack entry.
constexpr int kStringSize = 1024;
// Written into $0 before each call, so a call that writes nothing can be detected.
const wchar_t kUnset[] = L"unset";

// char16_t and wchar_t are both 16-bit UTF-16 units on Windows, so the reinterpretation reads the
// same text.
const wchar_t* w(const char16_t* s) { return reinterpret_cast<const wchar_t*>(s); }

COLORREF rgb(Rgb c) { return RGB(c.r, c.g, c.b); }

// Writes a handle as an unsigned decimal of its low 32 bits, the form the plug-in's stack parser
// accepts.
std::wstring number_of(HANDLE h) { return std::to_wstring(static_cast<unsigned>(reinterpret_cast<UINT_PTR>(h))); }

HWND window_of(const std::wstring& text)
{
    // The reverse of number_of: narrows to 32 bits and sign-extends, and "0" gives null.
    // std::stoul throws on text that is not a number, such as the unset marker.
    return reinterpret_cast<HWND>(static_cast<LONG_PTR>(static_cast<LONG>(std::stoul(text))));
}

std::wstring text_of(HWND window)
{
    // Reads at most 511 characters; longer texts are cut.
    wchar_t buffer[512] = {};
    GetWindowTextW(window, buffer, 512);
    return buffer;
}

RECT rect_in_parent(HWND window)
{
    // The window's rectangle in its parent's client coordinates, the form a ChildRecord keeps.
    RECT rc{};
    GetWindowRect(window, &rc);
    MapWindowPoints(HWND_DESKTOP, GetAncestor(window, GA_PARENT), reinterpret_cast<POINT*>(&rc), 2);
    return rc;
}

bool same_rect(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// The installer side of the plug-in interface.
class FakeInstaller {
public:
    FakeInstaller()
    {
        // A version the plug-in accepts; the first test shows 0xFFFF being refused.
        flags_.plugin_api_version = 0x00010000;
        extra_.exec_flags = &flags_;
        extra_.register_plugin_callback = &FakeInstaller::register_callback;
        // Room for 25 variables of the string size. Results come back in the first one, $0.
        variables_.assign(static_cast<std::size_t>(kStringSize) * 25, L'\0');
    }
    ~FakeInstaller()
    {
        // Frees the entries the exports left, with GlobalFree to match the GlobalAlloc in push.
        while (top_ != nullptr) {
            nsis::StackEntry* next = top_->next;
            GlobalFree(top_);
            top_ = next;
        }
    }

    void push(const std::wstring& text)
    {
        // GPTR zero-fills, and the extra kStringSize units come on top of the one in StackEntry.
        // So text holds at least kStringSize + 1 units.
        auto* entry = static_cast<nsis::StackEntry*>(
            GlobalAlloc(GPTR, sizeof(nsis::StackEntry) + kStringSize * sizeof(wchar_t)));
        // lstrcpynW copies at most kStringSize - 1 characters and always terminates.
        lstrcpynW(entry->text, text.c_str(), kStringSize);
        entry->next = top_;
        top_ = entry;
    }
    void push(HANDLE h) { push(number_of(h)); }
    // An entry that fills the whole string size with no terminator.
    void push_unterminated()
    {
        // Writing kStringSize characters leaves the zero filled in by GPTR just past the string
        // size. The plug-in therefore has to reject the entry by the size, not by missing a
        // terminator.
        push(L"");
        for (int i = 0; i < kStringSize; ++i) {
            top_->text[i] = L'x';
        }
    }

    // Calls an export with $0 preset to "unset"; answers $0 afterwards.
    std::wstring call(const char* name, HWND parent)
    {
        using Export = void(__cdecl*)(HWND, int, wchar_t*, nsis::StackEntry**, nsis::ExtraParameters*);
        // If an export is missing, the test fails and the call answers an empty string.
        auto fn = reinterpret_cast<Export>(reinterpret_cast<void*>(GetProcAddress(g_plugin, name)));
        EXPECT_NE(fn, nullptr) << name;
        if (fn == nullptr) {
            return L"";
        }
        lstrcpyW(variables_.data(), kUnset);
        // Passes the current string size and, unless disabled, the extra parameters. The export
        // pops from and pushes onto top_ in place.
        fn(parent, string_size_, variables_.data(), &top_, extra_pointer_ ? &extra_ : nullptr);
        return variables_.data();
    }

    std::size_t depth() const
    {
        std::size_t n = 0;
        // Counts the entries left, which shows how many an export popped.
        for (auto* e = top_; e != nullptr; e = e->next) {
            ++n;
        }
        return n;
    }

    nsis::ExecFlags& flags() { return flags_; }
    nsis::ExtraParameters& extra() { return extra_; }
    void set_extra_pointer(bool present) { extra_pointer_ = present; }
    void set_string_size(int size) { string_size_ = size; }

    // These are shared by every FakeInstaller because the plug-in registers once per process. The
    // stored callback outlives the installer that received it.
    static nsis::PluginCallback registered;
    static int registration_answer;
    static int registrations;

private:
    static int __stdcall register_callback(HMODULE module, nsis::PluginCallback callback)
    {
        // Counts every attempt but keeps the callback only for a non-negative answer and a
        // non-null module. Then it returns the configured answer.
        ++registrations;
        if (registration_answer >= 0 && module != nullptr) {
            registered = callback;
        }
        return registration_answer;
    }

    nsis::ExecFlags flags_{};
    nsis::ExtraParameters extra_{};
    std::vector<wchar_t> variables_;
    nsis::StackEntry* top_ = nullptr;
    // Cleared to pass a null extra-parameters pointer.
    bool extra_pointer_ = true;
    int string_size_ = kStringSize;
};

nsis::PluginCallback FakeInstaller::registered = nullptr;
int FakeInstaller::registration_answer = 0;
int FakeInstaller::registrations = 0;

// A window whose colour messages the plug-in answers with its DC brush.
struct Colouring {
    // What the handler returned, and the DC state it left behind.
    LRESULT brush;
    COLORREF background, text, dc_brush;
    int mode;
};

Colouring colour_message(HWND window, HWND control, UINT message = WM_CTLCOLORSTATIC)
{
    // The memory DC starts with arbitrary marker colours and TRANSPARENT mode, so anything the
    // handler sets shows up as a change.
    HDC dc = CreateCompatibleDC(nullptr);
    SetBkColor(dc, RGB(1, 2, 3));
    SetTextColor(dc, RGB(4, 5, 6));
    SetDCBrushColor(dc, RGB(7, 8, 9));
    SetBkMode(dc, TRANSPARENT);
    Colouring c{};
    c.brush = SendMessageW(window, message, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(control));
    c.background = GetBkColor(dc);
    c.text = GetTextColor(dc);
    c.dc_brush = GetDCBrushColor(dc);
    c.mode = GetBkMode(dc);
    DeleteDC(dc);
    return c;
}

// The stock DC brush, which the plug-in's foreign-control colouring returns.
const LRESULT kDcBrush = reinterpret_cast<LRESULT>(GetStockObject(DC_BRUSH));

// True when the window's subclass colours a foreign static on it: the probe
// that tells whether the plug-in's subclass is installed.
bool subclassed(HWND window)
{
    // The probe is a direct child with no own-control mark. The colouring happens only while a
    // background property exists, so one is set temporarily when absent and removed afterwards.
    // That way the check leaves nothing behind.
    HWND probe = CreateWindowW(L"STATIC", L"", WS_CHILD, 0, 0, 10, 10, window, nullptr, nullptr, nullptr);
    const bool had_background = GetPropW(window, w(kPropOwnBackground)) != nullptr;
    if (!had_background) {
        SetPropW(window, w(kPropOwnBackground), probe);
    }
    // The check relies on default handling answering with some other brush.
    const bool coloured = colour_message(window, probe).brush == kDcBrush;
    if (!had_background) {
        RemovePropW(window, w(kPropOwnBackground));
    }
    DestroyWindow(probe);
    return coloured;
}

// A 32-bit top-down DIB to draw into and read back.
class Canvas {
public:
    Canvas(int width, int height) : width_(width), height_(height)
    {
        // A negative height makes the DIB top-down, so row 0 is the top row.
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(info.bmiHeader);
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        dc_ = CreateCompatibleDC(nullptr);
        bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits_), nullptr, 0);
        old_ = SelectObject(dc_, bitmap_);
        // A marker colour; later checks look for it to find pixels that were not drawn.
        fill(RGB(255, 0, 255));
    }
    ~Canvas()
    {
        SelectObject(dc_, old_);
        DeleteObject(bitmap_);
        DeleteDC(dc_);
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    void fill(COLORREF colour)
    {
        // GdiFlush makes pending GDI drawing reach the bits before they are read or written
        // directly.
        GdiFlush();
        for (int i = 0; i < width_ * height_; ++i) {
            // Pixels are stored as 0x00RRGGBB, the reverse byte order of COLORREF.
            bits_[i] = (GetRValue(colour) << 16) | (GetGValue(colour) << 8) | GetBValue(colour);
        }
    }
    COLORREF at(int x, int y) const
    {
        GdiFlush();
        const std::uint32_t p = bits_[y * width_ + x];
        return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
    }
    // Pixels of a square region, for comparing shapes.
    std::vector<COLORREF> region(int x0, int y0, int size) const
    {
        // Pixels are taken row by row from (x0, y0), so two regions are equal only if every pixel
        // matches.
        std::vector<COLORREF> out;
        for (int y = y0; y < y0 + size; ++y) {
            for (int x = x0; x < x0 + size; ++x) {
                out.push_back(at(x, y));
            }
        }
        return out;
    }
    HDC dc() const { return dc_; }
    int width() const { return width_; }
    int height() const { return height_; }

private:
    int width_, height_;
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ old_ = nullptr;
    std::uint32_t* bits_ = nullptr;
};

std::string describe(COLORREF c)
{
    // Turns a colour into readable text, so a mismatch prints its components.
    return std::to_string(GetRValue(c)) + "," + std::to_string(GetGValue(c)) + "," + std::to_string(GetBValue(c));
}

// Compares the text forms, so a failure shows components instead of packed integers.
#define EXPECT_COLOUR(actual, expected) EXPECT_EQ(describe(actual), describe(expected))

// Sends the custom-draw notification a button sends its parent, drawing into
// the canvas; answers the parent's result.
LRESULT custom_draw(HWND parent, HWND button, Canvas& canvas, UINT item_state, DWORD stage = CDDS_PREPAINT)
{
    // Built as a button would send it, with the rectangle covering the whole canvas. The parent's
    // subclass chooses from hwndFrom and the stage whether to draw.
    NMCUSTOMDRAW draw{};
    draw.hdr.hwndFrom = button;
    draw.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(button));
    draw.hdr.code = static_cast<UINT>(NM_CUSTOMDRAW);
    draw.dwDrawStage = stage;
    draw.hdc = canvas.dc();
    draw.rc = RECT{0, 0, canvas.width(), canvas.height()};
    draw.uItemState = item_state;
    return SendMessageW(parent, WM_NOTIFY, draw.hdr.idFrom, reinterpret_cast<LPARAM>(&draw));
}

// High contrast as the plug-in sees it: its import of SystemParametersInfoW
// is pointed at this function (wine cannot switch high contrast on).
enum class Contrast { system, on, query_fails };
// With system the query passes through, with on the flag is forced, and with query_fails the query
// itself fails.
Contrast g_contrast = Contrast::system;
using SystemParametersFn = BOOL(WINAPI*)(UINT, UINT, PVOID, UINT);
SystemParametersFn g_real_system_parameters = nullptr;

BOOL WINAPI fake_system_parameters(UINT action, UINT param, PVOID data, UINT flags)
{
    // Only SPI_GETHIGHCONTRAST is changed; every other action reaches the real function unchanged.
    if (action == SPI_GETHIGHCONTRAST && g_contrast == Contrast::query_fails) {
        return FALSE;
    }
    const BOOL ok = g_real_system_parameters(action, param, data, flags);
    // The flag is added to the real answer, so the rest of the structure stays as the system
    // filled it.
    if (action == SPI_GETHIGHCONTRAST && g_contrast == Contrast::on && ok) {
        static_cast<HIGHCONTRASTW*>(data)->dwFlags |= HCF_HIGHCONTRASTON;
    }
    return ok;
}

// Points one entry of a module's import address table elsewhere.
bool patch_import(HMODULE module, const char* library, const char* function, void* replacement, void** original)
{
    // Walks the import descriptors to find the library, matched without regard to case. Then it
    // steps through the name table and the address table together, skipping imports by ordinal.
    // The matching slot's old target goes to original and the replacement takes its place. Returns
    // false when the function is not imported by name from that library.
    auto* base = reinterpret_cast<unsigned char*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    // The descriptor list ends at the entry whose Name is 0.
    for (auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); d->Name != 0; ++d) {
        if (lstrcmpiA(reinterpret_cast<const char*>(base + d->Name), library) != 0) {
            continue;
        }
        // After loading, OriginalFirstThunk still holds the names while FirstThunk holds the
        // resolved addresses. Entry i of one belongs to entry i of the other.
        auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + d->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) {
                continue;
            }
            const auto* by_name = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(by_name->Name), function) != 0) {
                continue;
            }
            DWORD old = 0;
            // The address table may be read-only after loading, so write access is granted just
            // for this store and the old protection is put back.
            VirtualProtect(&slots->u1.Function, sizeof(void*), PAGE_READWRITE, &old);
            *original = reinterpret_cast<void*>(slots->u1.Function);
            slots->u1.Function = reinterpret_cast<ULONG_PTR>(replacement);
            VirtualProtect(&slots->u1.Function, sizeof(void*), old, &old);
            return true;
        }
    }
    return false;
}

// GDI objects the plug-in creates and deletes (its gdi32 imports are pointed
// here); pen creation can be made to fail.
int g_gdi_created = 0;
// Tests reset both counters before the calls they measure. Only successful DeleteObject calls
// count.
int g_gdi_deleted = 0;
// Makes counting_create_pen fail without creating anything, which drives draw_button's failure
// path.
bool g_pen_fails = false;
using CreateBrushFn = HBRUSH(WINAPI*)(COLORREF);
using CreatePenFn = HPEN(WINAPI*)(int, int, COLORREF);
using DeleteObjectFn = BOOL(WINAPI*)(HGDIOBJ);
CreateBrushFn g_real_create_brush = nullptr;
CreatePenFn g_real_create_pen = nullptr;
DeleteObjectFn g_real_delete_object = nullptr;

HBRUSH WINAPI counting_create_brush(COLORREF colour)
{
    HBRUSH brush = g_real_create_brush(colour);
    // Only successful creations are counted, so created and deleted match once every object is
    // freed.
    g_gdi_created += brush != nullptr ? 1 : 0;
    return brush;
}

HPEN WINAPI counting_create_pen(int style, int width, COLORREF colour)
{
    if (g_pen_fails) {
        return nullptr;
    }
    HPEN pen = g_real_create_pen(style, width, colour);
    g_gdi_created += pen != nullptr ? 1 : 0;
    return pen;
}

BOOL WINAPI counting_delete_object(HGDIOBJ object)
{
    const BOOL ok = g_real_delete_object(object);
    g_gdi_deleted += ok ? 1 : 0;
    return ok;
}

// The UI state a button reports (WM_QUERYUISTATE) while the test subclass
// below is installed.
LRESULT g_ui_state = 0;
// The button's own procedure, saved when ui_state_proc is installed and called for every other
// message.
WNDPROC g_button_proc = nullptr;

LRESULT CALLBACK ui_state_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_QUERYUISTATE) {
        return g_ui_state;
    }
    return CallWindowProcW(g_button_proc, window, message, wparam, lparam);
}

LRESULT CALLBACK plain_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    return DefWindowProcW(window, message, wparam, lparam);
}

// Both classes use the default procedure and a button-face background, so any brand colouring seen
// in the tests comes from the plug-in's subclass.
void register_classes()
{
    WNDCLASSW wc{};
    wc.lpfnWndProc = plain_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = L"QorBrandTestMain";
    RegisterClassW(&wc);
    wc.lpszClassName = L"QorBrandTestPage";
    RegisterClassW(&wc);
}

// The installer's main window with its wizard buttons and one page.
class BrandTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Sizes and positions are scaled from 96 by the expected DPI, so the same layout holds at
        // 144. Next, Cancel and Back get identifiers 1, 2 and 3, the ones is_drawn_button_id
        // accepts, and only Next is the default push button.
        const int s = static_cast<int>(g_expected_dpi);
        auto px = [s](int n) { return MulDiv(n, s, 96); };
        main_ = CreateWindowExW(0, L"QorBrandTestMain", L"Установка QOR STUDIO", WS_OVERLAPPEDWINDOW,
                                20, 20, px(560), px(780), nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        font_ = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
        next_ = button(main_, 1, L"Установить", BS_DEFPUSHBUTTON, px(400), px(700));
        cancel_ = button(main_, 2, L"Отмена", BS_PUSHBUTTON, px(280), px(700));
        back_ = button(main_, 3, L"Назад", BS_PUSHBUTTON, px(160), px(700));
        page_ = make_page();
        ASSERT_TRUE(IsWindow(main_) && IsWindow(page_));
        // BeforeInitialisation skips the patch here so it can first watch Attach refuse the
        // version the library reports.
        if (!runs_before_initialisation()) {
            ensure_common_controls_v6();
            ASSERT_TRUE(g_reports_v6);
        }
    }

    virtual bool runs_before_initialisation() const { return false; }

    void TearDown() override
    {
        // Detaching before the windows are destroyed keeps any subclass from outliving the test.
        installer_.call("DetachAll", main_);
        DestroyWindow(main_);
    }

    HWND make_page()
    {
        const int s = static_cast<int>(g_expected_dpi);
        // The page is 520 by 680 at 96 DPI, a child of main_ like the wizard buttons.
        return CreateWindowExW(WS_EX_CONTROLPARENT, L"QorBrandTestPage", L"", WS_CHILD | WS_VISIBLE, 0, 0,
                               MulDiv(520, s, 96), MulDiv(680, s, 96), main_, nullptr, GetModuleHandleW(nullptr),
                               nullptr);
    }

    HWND button(HWND parent, int id, const wchar_t* text, DWORD type, int x, int y)
    {
        const int s = static_cast<int>(g_expected_dpi);
        HWND b = CreateWindowW(L"Button", text, WS_CHILD | WS_VISIBLE | WS_TABSTOP | type, x, y, MulDiv(110, s, 96),
                               MulDiv(30, s, 96), parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                               GetModuleHandleW(nullptr), nullptr);
        // The stock GUI font is set on every button, and draw_button selects the button's font
        // through WM_GETFONT.
        SendMessageW(b, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
        return b;
    }

    HWND stat(HWND parent, const wchar_t* text, int x, int y, int width, int height)
    {
        return CreateWindowW(L"STATIC", text, WS_CHILD | WS_VISIBLE, x, y, width, height, parent, nullptr,
                             GetModuleHandleW(nullptr), nullptr);
    }

    std::wstring attach(HWND window)
    {
        // Attach pops one window handle and answers "1" or "0".
        installer_.push(window);
        return installer_.call("Attach", main_);
    }

    HWND create_label(HWND parent, const std::wstring& text, HFONT font = nullptr)
    {
        // Pushed in reverse, so the plug-in pops the parent, then the text, then the font. A null
        // font is pushed as "0". The answer is the new label, or null when the plug-in writes "0".
        installer_.push(font);
        installer_.push(text);
        installer_.push(parent);
        const std::wstring result = installer_.call("CreateLabel", main_);
        return window_of(result);
    }

    HWND create_bitmap(HWND parent)
    {
        installer_.push(parent);
        return window_of(installer_.call("CreateBrandBitmap", main_));
    }

    void call_with(const char* name, HANDLE argument)
    {
        // Pushes one handle and calls the export, ignoring its answer.
        installer_.push(argument);
        installer_.call(name, main_);
    }

    FakeInstaller installer_;
    HWND main_ = nullptr, page_ = nullptr, next_ = nullptr, cancel_ = nullptr, back_ = nullptr;
    HFONT font_ = nullptr;
};

class BeforeInitialisation : public BrandTest {
protected:
    bool runs_before_initialisation() const override { return true; }
};

// Runs first: everything that must refuse before the one-time initialisation
// has succeeded.
TEST_F(BeforeInitialisation, AttachRefusesWhilePreconditionsFail)
{
    struct Case {
        const char* what;
        void (*arrange)(FakeInstaller&);
    };
    // Without a successful initialisation no snapshot is taken.
    if (FakeInstaller::registrations == 0) {
        // BeginLayout answers 0 while no Attach has succeeded. This is checked only when no
        // registration has happened yet, that is when this test really runs first.
        EXPECT_EQ(installer_.call("BeginLayout", main_), L"0");
    }

    // Each case breaks one precondition on a fresh installer. The last needs no change, because
    // until the patch below the common controls still report 5.81.
    const Case cases[] = {
        {"no extra parameters", [](FakeInstaller& i) { i.set_extra_pointer(false); }},
        {"no execution flags", [](FakeInstaller& i) { i.extra().exec_flags = nullptr; }},
        {"silent installer", [](FakeInstaller& i) { i.flags().silent = 1; }},
        {"old plug-in interface", [](FakeInstaller& i) { i.flags().plugin_api_version = 0xFFFF; }},
        {"no callback registration", [](FakeInstaller& i) { i.extra().register_plugin_callback = nullptr; }},
        {"registration refused", [](FakeInstaller&) { FakeInstaller::registration_answer = -1; }},
        // wine's comctl32 answers 5.81 until patched below
        {"common controls older than 6", [](FakeInstaller&) {}},
    };
    for (const Case& c : cases) {
        if (g_reports_v6 && std::strcmp(c.what, "common controls older than 6") == 0) {
            continue;  // only in a full run, where this test comes first
        }
        FakeInstaller installer;
        // registration_answer is static, so it is reset after each case for the next one.
        c.arrange(installer);
        // The entry below the window shows that Attach pops exactly one entry even when it
        // refuses.
        installer.push(L"junk-below");
        installer.push(page_);
        EXPECT_EQ(installer.call("Attach", main_), L"0") << c.what;
        EXPECT_EQ(installer.depth(), 1u) << c.what << ": the window is popped even on failure";
        EXPECT_FALSE(subclassed(page_)) << c.what;
        FakeInstaller::registration_answer = 0;
    }
    // A single attempt can only be the refused case, and a refused registration stores no
    // callback.
    if (FakeInstaller::registrations == 1) {
        EXPECT_EQ(FakeInstaller::registered, nullptr);
    }

    // With the library now reporting 6.0, the same Attach succeeds and registers the callback.
    ensure_common_controls_v6();
    ASSERT_TRUE(g_reports_v6);
    EXPECT_EQ(attach(page_), L"1");
    EXPECT_NE(FakeInstaller::registered, nullptr);
    EXPECT_TRUE(subclassed(page_));

    // A silent installer is refused on every call, not only the first.
    FakeInstaller silent;
    // Refused even though the process-wide initialisation has already succeeded.
    silent.flags().silent = 1;
    silent.push(main_);
    EXPECT_EQ(silent.call("Attach", main_), L"0");
    EXPECT_FALSE(subclassed(main_));
}

TEST_F(BrandTest, AttachTakesTheMainWindowOrADirectChildOnly)
{
    // Attaching a second window must not register the callback again.
    const int registrations = FakeInstaller::registrations;
    EXPECT_EQ(attach(main_), L"1");
    EXPECT_TRUE(subclassed(main_));
    EXPECT_EQ(attach(page_), L"1");
    EXPECT_TRUE(subclassed(page_));
    EXPECT_EQ(FakeInstaller::registrations, registrations) << "the callback is registered once per process";

    HWND grandchild = stat(page_, L"x", 0, 0, 10, 10);
    HWND other_top = CreateWindowW(L"QorBrandTestMain", L"", WS_OVERLAPPED, 0, 0, 50, 50, nullptr, nullptr,
                                   nullptr, nullptr);
    // Entries that are not plain decimals fitting in 32 bits are popped and refused.
    for (const std::wstring& junk : {std::wstring(L"12a"), std::wstring(L""), std::wstring(L"4294967296")}) {
        installer_.push(junk);
        EXPECT_EQ(installer_.call("Attach", main_), L"0") << "entry '" << std::string(junk.begin(), junk.end()) << "'";
    }
    // A grandchild and an unrelated top-level window are both refused.
    EXPECT_EQ(attach(grandchild), L"0");
    EXPECT_FALSE(subclassed(grandchild));
    EXPECT_EQ(attach(other_top), L"0");
    EXPECT_FALSE(subclassed(other_top));
    // Every refused Attach still popped its entry.
    EXPECT_EQ(installer_.depth(), 0u);
    EXPECT_TRUE(subclassed(page_)) << "failed attempts leave the attached page alone";
    DestroyWindow(other_top);

    // With a string size of 1 nothing is popped and nothing is written.
    installer_.set_string_size(1);
    installer_.push(page_);
    EXPECT_EQ(installer_.call("Attach", main_), kUnset);
    EXPECT_EQ(installer_.depth(), 1u);
}

TEST_F(BrandTest, SecondPageReplacesTheFirst)
{
    // Both properties are set on the first page so the second Attach can be seen clearing them.
    ASSERT_EQ(attach(page_), L"1");
    HWND background = stat(page_, L"", 0, 0, 100, 100);
    call_with("Surface", background);
    installer_.call("FinishPaint", main_);
    ASSERT_NE(GetPropW(page_, w(kPropOwnBackground)), nullptr);
    ASSERT_NE(GetPropW(page_, w(kPropFinishPaint)), nullptr);

    HWND second = make_page();
    // Attaching a new page detaches the old one: its properties are removed and its subclass is
    // dropped.
    EXPECT_EQ(attach(second), L"1");
    EXPECT_EQ(GetPropW(page_, w(kPropOwnBackground)), nullptr);
    EXPECT_EQ(GetPropW(page_, w(kPropFinishPaint)), nullptr);
    EXPECT_FALSE(subclassed(page_));
    EXPECT_TRUE(subclassed(second));

    // After DetachPage no page is attached, so page exports refuse even for the still-live page.
    installer_.call("DetachPage", main_);
    EXPECT_FALSE(subclassed(second));
    // With no page attached, page exports do nothing.
    EXPECT_EQ(create_label(second, L"label"), nullptr);
}

TEST_F(BrandTest, OwnControlsAreStaticsOnTheAttachedPage)
{
    ASSERT_EQ(attach(page_), L"1");
    HFONT font = CreateFontW(-20, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, L"Tahoma");
    // create_label pushes the font, then the text, then the parent.
    HWND label = create_label(page_, L"Добро пожаловать", font);
    EXPECT_EQ(installer_.depth(), 0u);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(GetAncestor(label, GA_PARENT), page_);
    EXPECT_EQ(text_of(label), L"Добро пожаловать");
    EXPECT_EQ(GetPropW(label, w(kPropOwnControl)), reinterpret_cast<HANDLE>(1));
    EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(label, WM_GETFONT, 0, 0)), font);
    // The low five style bits are SS_LEFT. SS_NOTIFY, WS_CLIPSIBLINGS and WS_EX_TRANSPARENT must
    // all be set.
    const LONG style = GetWindowLongW(label, GWL_STYLE);
    EXPECT_EQ(style & 0x1F, 0);
    EXPECT_TRUE(style & SS_NOTIFY);
    EXPECT_TRUE(style & WS_CLIPSIBLINGS);
    EXPECT_TRUE(GetWindowLongW(label, GWL_EXSTYLE) & WS_EX_TRANSPARENT);
    // Identifier 0 is none of the wizard button identifiers.
    EXPECT_EQ(GetDlgCtrlID(label), 0);

    HWND bitmap = create_bitmap(page_);
    ASSERT_NE(bitmap, nullptr);
    // The bitmap control is SS_BITMAP with SS_NOTIFY and, unlike a label, is not transparent.
    EXPECT_EQ(GetWindowLongW(bitmap, GWL_STYLE) & 0x1FF, SS_BITMAP | SS_NOTIFY);
    EXPECT_FALSE(GetWindowLongW(bitmap, GWL_EXSTYLE) & WS_EX_TRANSPARENT);
    EXPECT_EQ(GetPropW(bitmap, w(kPropOwnControl)), reinterpret_cast<HANDLE>(1));

    // Not the attached page; a text without terminator: "0", all entries popped.
    EXPECT_EQ(create_label(main_, L"x"), nullptr);
    installer_.push(font);
    // The text entry has no terminator within the string size. All three entries are still popped,
    // and the answer is "0".
    installer_.push_unterminated();
    installer_.push(page_);
    EXPECT_EQ(installer_.call("CreateLabel", main_), L"0");
    EXPECT_EQ(installer_.depth(), 0u);
    // cancel_ is a child of main_, not of the attached page, so no bitmap is made on it.
    EXPECT_EQ(create_bitmap(cancel_), nullptr);

    // The completion heading goes on own controls only.
    HWND foreign = stat(page_, L"Готово", 10, 10, 100, 20);
    // The completion heading changes only controls carrying the own-control mark.
    call_with("CompletionHeading", foreign);
    EXPECT_EQ(text_of(foreign), L"Готово");
    call_with("CompletionHeading", label);
    EXPECT_EQ(text_of(label), L"Завершение установки");

    // Destroys the two own controls and leaves the foreign static alone.
    installer_.call("DestroyControls", main_);
    EXPECT_FALSE(IsWindow(label));
    EXPECT_FALSE(IsWindow(bitmap));
    EXPECT_TRUE(IsWindow(foreign));
    DeleteObject(font);
}

TEST_F(BrandTest, LayoutSnapshotRestoresWhatStillBelongsWhereItWas)
{
    // The snapshot is taken on the attached main window. It keeps main_'s screen rectangle and,
    // for its descendants, parent, rectangle, visibility and font.
    ASSERT_EQ(attach(main_), L"1");
    HFONT big = CreateFontW(-24, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, L"Tahoma");
    HWND moved = stat(page_, L"moved", 10, 20, 200, 30);
    HWND gone = stat(page_, L"gone", 10, 60, 200, 30);
    HWND adopted = stat(page_, L"adopted", 10, 100, 200, 30);
    HWND hidden_before = stat(page_, L"hidden", 10, 140, 200, 30);
    ShowWindow(hidden_before, SW_HIDE);
    SendMessageW(moved, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    const RECT moved_rect = rect_in_parent(moved);
    const RECT cancel_rect = rect_in_parent(cancel_);
    RECT main_rect{};
    GetWindowRect(main_, &main_rect);

    EXPECT_EQ(installer_.call("BeginLayout", main_), L"1");
    // While a snapshot is active, a second BeginLayout answers 0.
    EXPECT_EQ(installer_.call("BeginLayout", main_), L"0") << "one snapshot at a time";

    // Each change below tests one restore rule: a move with a font change, a wizard button hidden
    // and moved, a hidden control shown, a destroyed control, a reparented control, and the main
    // window moved and resized.
    SetWindowPos(moved, nullptr, 300, 300, 50, 10, SWP_NOZORDER | SWP_NOACTIVATE);
    SendMessageW(moved, WM_SETFONT, reinterpret_cast<WPARAM>(big), FALSE);
    ShowWindow(cancel_, SW_HIDE);
    SetWindowPos(cancel_, nullptr, 1, 1, 20, 20, SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(hidden_before, SW_SHOW);
    DestroyWindow(gone);
    SetParent(adopted, main_);
    SetWindowPos(adopted, nullptr, 5, 5, 40, 40, SWP_NOZORDER | SWP_NOACTIVATE);
    SetWindowPos(main_, nullptr, main_rect.left + 30, main_rect.top + 40, 300, 300, SWP_NOZORDER | SWP_NOACTIVATE);

    // Each recorded control that still exists under the same parent gets back its rectangle, font
    // and visibility, and main_ gets back its screen rectangle. The destroyed control is simply
    // skipped.
    installer_.call("EndLayout", main_);
    EXPECT_TRUE(same_rect(rect_in_parent(moved), moved_rect));
    EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(moved, WM_GETFONT, 0, 0)), font_);
    EXPECT_TRUE(GetWindowLongW(cancel_, GWL_STYLE) & WS_VISIBLE);
    EXPECT_TRUE(same_rect(rect_in_parent(cancel_), cancel_rect));
    EXPECT_FALSE(GetWindowLongW(hidden_before, GWL_STYLE) & WS_VISIBLE);
    const RECT adopted_now = rect_in_parent(adopted);
    EXPECT_EQ(adopted_now.left, 5) << "a control that got a new parent is skipped";
    RECT main_now{};
    GetWindowRect(main_, &main_now);
    EXPECT_TRUE(same_rect(main_now, main_rect));

    // The snapshot is gone: a new one can be taken.
    EXPECT_EQ(installer_.call("BeginLayout", main_), L"1");
    installer_.call("EndLayout", main_);
    DeleteObject(big);
}

TEST_F(BrandTest, HintsRotateOnTheTimerAndStop)
{
    ASSERT_EQ(attach(page_), L"1");
    // An own label with empty text, the only kind of control the rotation accepts.
    HWND tips = create_label(page_, L"");
    HWND foreign = stat(page_, L"foreign", 0, 0, 50, 20);
    ASSERT_NE(tips, nullptr);

    call_with("StartPageTimer", foreign);
    EXPECT_EQ(text_of(foreign), L"foreign") << "no rotation on a control the plug-in did not create";
    // A tick with no rotation running changes nothing.
    SendMessageW(page_, WM_TIMER, kTipsTimerId, 0);
    EXPECT_EQ(text_of(foreign), L"foreign");

    call_with("StartPageTimer", tips);
    // Starting the rotation shows hint 0 at once. Each WM_TIMER with kTipsTimerId then moves one
    // hint on.
    EXPECT_EQ(text_of(tips), w(kHints[0]));
    for (int tick = 1; tick <= 19; ++tick) {
        SendMessageW(page_, WM_TIMER, kTipsTimerId, 0);
        ASSERT_EQ(text_of(tips), w(kHints[tick])) << "tick " << tick;
    }
    SendMessageW(page_, WM_TIMER, kTipsTimerId, 0);
    EXPECT_EQ(text_of(tips), w(kHints[0])) << "the twentieth tick shows hint 0 again";
    SendMessageW(page_, WM_TIMER, kTipsTimerId, 0);
    EXPECT_EQ(text_of(tips), w(kHints[1]));

    // A real timer with the tips identifier runs on the page; it is gone
    // once the rotation stops, and ticks change nothing.
    installer_.call("StopPageTimerExport", main_);
    // KillTimer fails when there is no timer, which shows that the stop export removed it.
    EXPECT_FALSE(KillTimer(page_, kTipsTimerId));
    SendMessageW(page_, WM_TIMER, kTipsTimerId, 0);
    // After stopping, ticks leave the last hint showing.
    EXPECT_EQ(text_of(tips), w(kHints[1]));

    call_with("StartPageTimer", tips);
    // Restarting creates the timer again, so killing it here succeeds.
    EXPECT_TRUE(KillTimer(page_, kTipsTimerId));
}

TEST_F(BrandTest, StaticColoursOnTheBackgroundSurfaceAndInTheFinishBand)
{
    ASSERT_EQ(attach(page_), L"1");
    // Band edges in pixels at 96 and 144 DPI, the values the brand rules tests use. "inside" fills
    // the band exactly, "above" starts one pixel higher, and "below" ends one pixel past the
    // bottom.
    const bool hi = g_expected_dpi == 144;
    const int band_top = hi ? 435 : 290, band_bottom = hi ? 645 : 430;
    HWND inside = stat(page_, L"inside", 10, band_top, 200, band_bottom - band_top);
    HWND above = stat(page_, L"above", 10, band_top - 1, 200, 30);
    HWND below = stat(page_, L"below", 10, band_bottom - 20, 200, 21);
    HWND label = create_label(page_, L"own");
    HWND background = create_bitmap(page_);

    // No background surface yet: the page's own handling.
    EXPECT_NE(colour_message(page_, above).brush, kDcBrush);

    // Surface records the bitmap as the page's background property.
    call_with("Surface", background);
    EXPECT_EQ(GetPropW(page_, w(kPropOwnBackground)), background);
    // Before FinishPaint, every foreign static gets the page colours in opaque mode, whether it
    // lies in the band or not.
    for (HWND control : {inside, above, below}) {
        const Colouring c = colour_message(page_, control);
        EXPECT_EQ(c.brush, kDcBrush);
        EXPECT_COLOUR(c.background, rgb(colour::kPageBackground));
        EXPECT_COLOUR(c.dc_brush, rgb(colour::kPageBackground));
        EXPECT_COLOUR(c.text, rgb(colour::kPageText));
        EXPECT_EQ(c.mode, OPAQUE);
    }
    // Button colour messages are answered too; edit colour messages are not.
    EXPECT_EQ(colour_message(page_, above, WM_CTLCOLORBTN).brush, kDcBrush);
    EXPECT_NE(colour_message(page_, label).brush, kDcBrush) << "own labels are left to the page";
    EXPECT_NE(colour_message(page_, above, WM_CTLCOLOREDIT).brush, kDcBrush);

    // FinishPaint sets the finish property, so only the control wholly inside the band switches to
    // the finish colours.
    installer_.call("FinishPaint", main_);
    const Colouring in_band = colour_message(page_, inside);
    EXPECT_COLOUR(in_band.background, rgb(colour::kFinishBackground));
    EXPECT_COLOUR(in_band.dc_brush, rgb(colour::kFinishBackground));
    EXPECT_COLOUR(in_band.text, rgb(colour::kFinishText));
    EXPECT_COLOUR(colour_message(page_, above).background, rgb(colour::kPageBackground));
    EXPECT_COLOUR(colour_message(page_, below).background, rgb(colour::kPageBackground));

    // A control of the main window is not a child of the page.
    EXPECT_NE(colour_message(page_, cancel_).brush, kDcBrush);
}

class ButtonPaint : public BrandTest {
protected:
    void SetUp() override
    {
        // main_ is attached because the wizard buttons are its direct children. The canvas size
        // matches the buttons' scaled size, so canvas coordinates are button coordinates.
        BrandTest::SetUp();
        ASSERT_EQ(attach(main_), L"1");
        width_ = MulDiv(110, static_cast<int>(g_expected_dpi), 96);
        height_ = MulDiv(30, static_cast<int>(g_expected_dpi), 96);
    }
    int px(int n) const { return MulDiv(n, static_cast<int>(g_expected_dpi), 96); }

    // The rounded shape the button should have: page colour in the corners,
    // the face inside, the border pen on the edge.
    void reference(Canvas& canvas, int corner, COLORREF face, COLORREF border) const
    {
        // Uses the same primitives and scaled pen width as draw_button, so matching corner pixels
        // mean the same corner size.
        canvas.fill(rgb(colour::kPageBackground));
        HBRUSH brush = CreateSolidBrush(face);
        HPEN pen = CreatePen(PS_SOLID, px(1), border);
        HGDIOBJ old_brush = SelectObject(canvas.dc(), brush);
        HGDIOBJ old_pen = SelectObject(canvas.dc(), pen);
        RoundRect(canvas.dc(), 0, 0, canvas.width(), canvas.height(), corner, corner);
        SelectObject(canvas.dc(), old_brush);
        SelectObject(canvas.dc(), old_pen);
        DeleteObject(brush);
        DeleteObject(pen);
    }

    int width_ = 0, height_ = 0;
};

TEST_F(ButtonPaint, RoundedCornersScaleWithDpi)
{
    Canvas drawn(width_, height_);
    ASSERT_EQ(custom_draw(main_, cancel_, drawn, 0), CDRF_SKIPDEFAULT);
    const COLORREF face = rgb(colour::kSecondaryFace), border = rgb(colour::kSecondaryBorder);
    Canvas expected(width_, height_), wrong(width_, height_);
    reference(expected, px(20), face, border);
    // The other DPI's corner size (30 at 96, 20 otherwise) must give different pixels, which
    // proves the comparison can tell the two sizes apart.
    reference(wrong, g_expected_dpi == 96 ? 30 : 20, face, border);
    // Squares of 12 scaled pixels at each corner, where the rounding shows.
    const int corner = px(12);
    for (auto [x, y] : {std::pair{0, 0}, std::pair{width_ - corner, 0}, std::pair{0, height_ - corner},
                        std::pair{width_ - corner, height_ - corner}}) {
        EXPECT_EQ(drawn.region(x, y, corner), expected.region(x, y, corner)) << "corner at " << x << "," << y;
        EXPECT_NE(wrong.region(x, y, corner), expected.region(x, y, corner)) << "the check tells the sizes apart";
    }
    EXPECT_COLOUR(drawn.at(0, 0), rgb(colour::kPageBackground));
    // The top edge at mid-width is the border pen. Six scaled pixels in from the left, at
    // mid-height, is the face.
    EXPECT_COLOUR(drawn.at(width_ / 2, 0), border);
    EXPECT_COLOUR(drawn.at(px(6), height_ / 2), face);
}

TEST_F(ButtonPaint, FacesFollowStateAndIdentifier)
{
    struct Case {
        const char* what;
        HWND button;
        UINT item_state;
        bool disable;
        Rgb face;
    };
    // Next is primary by its identifier and the others are secondary. Pressed beats hot, and
    // disabling wins over CDIS_SELECTED.
    const Case cases[] = {
        {"primary", next_, 0, false, colour::kPrimaryFace},
        {"primary hot", next_, CDIS_HOT, false, colour::kPrimaryHotFace},
        {"primary pressed and hot", next_, CDIS_SELECTED | CDIS_HOT, false, colour::kPrimaryPressedFace},
        {"primary disabled", next_, CDIS_SELECTED, true, colour::kDisabledFace},
        {"secondary hot", cancel_, CDIS_HOT, false, colour::kSecondaryHotFace},
        {"secondary pressed", back_, CDIS_SELECTED | CDIS_HOT, false, colour::kSecondaryPressedFace},
        {"secondary disabled", back_, 0, true, colour::kDisabledFace},
    };
    for (const Case& c : cases) {
        HWND b = c.button;
        // Enabled state comes from the window, not from the item state, so it is set here and
        // restored after each case.
        EnableWindow(b, c.disable ? FALSE : TRUE);
        Canvas canvas(width_, height_);
        EXPECT_EQ(custom_draw(main_, b, canvas, c.item_state), CDRF_SKIPDEFAULT) << c.what;
        EXPECT_COLOUR(canvas.at(px(6), height_ / 2), rgb(c.face)) << c.what;
        EXPECT_COLOUR(canvas.at(0, 0), rgb(colour::kPageBackground)) << c.what;
        EnableWindow(b, TRUE);
    }
}

TEST_F(ButtonPaint, DefaultPushButtonGetsAnInnerOutline)
{
    Canvas canvas(width_, height_);
    ASSERT_EQ(custom_draw(main_, next_, canvas, 0), CDRF_SKIPDEFAULT);
    // The inner outline lies 2 scaled pixels inside the top and bottom edges, in the text colour.
    // A point just inside it at the side is still face.
    EXPECT_COLOUR(canvas.at(width_ / 2, px(2)), rgb(colour::kPrimaryText));
    EXPECT_COLOUR(canvas.at(width_ / 2, height_ - 1 - px(2)), rgb(colour::kPrimaryText));
    EXPECT_COLOUR(canvas.at(px(1) + px(2) + 1, height_ / 2 - px(4)), rgb(colour::kPrimaryFace));

    EnableWindow(next_, FALSE);
    Canvas disabled(width_, height_);
    custom_draw(main_, next_, disabled, 0);
    EXPECT_COLOUR(disabled.at(width_ / 2, px(2)), rgb(colour::kDisabledFace)) << "no outline when disabled";
    EnableWindow(next_, TRUE);

    // The focus rectangle sits 5 scaled pixels inside, unless the UI state
    // hides focus.
    auto focus_row_differs = [&](const Canvas& focused) {
        // Compares row px(5) against the unfocused drawing, because the focus rectangle is inset 5
        // scaled pixels.
        for (int x = px(5); x < width_ - px(5); ++x) {
            if (canvas.at(x, px(5)) != focused.at(x, px(5))) {
                return true;
            }
        }
        return false;
    };
    // (wine keeps no UI state, so the button answers the query from a
    // test subclass.)
    g_ui_state = UISF_HIDEFOCUS;
    // The original procedure is restored right after the two draws.
    const auto original = SetWindowLongPtrW(next_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ui_state_proc));
    g_button_proc = reinterpret_cast<WNDPROC>(original);
    Canvas hidden(width_, height_);
    custom_draw(main_, next_, hidden, CDIS_FOCUS);
    EXPECT_FALSE(focus_row_differs(hidden));
    g_ui_state = 0;
    Canvas shown(width_, height_);
    custom_draw(main_, next_, shown, CDIS_FOCUS);
    SetWindowLongPtrW(next_, GWLP_WNDPROC, original);
    EXPECT_TRUE(focus_row_differs(shown)) << "focus rectangle on row " << px(5);
}

TEST_F(ButtonPaint, OnlyWizardPushButtonsAreDrawn)
{
    // Each button fails exactly one test: a check box with a wizard identifier, a radio with
    // identifier 1, a push button with another identifier, and a push button on the page. All of
    // them keep the marker colour.
    HWND check = button(main_, 1210, L"check", BS_AUTOCHECKBOX, 0, 0);
    HWND radio = button(main_, 1, L"radio", BS_AUTORADIOBUTTON, 0, 40);
    HWND other_id = button(main_, 1028, L"other", BS_PUSHBUTTON, 0, 80);
    HWND on_page = button(page_, 2, L"page", BS_PUSHBUTTON, 0, 120);
    for (HWND b : {check, radio, other_id, on_page}) {
        Canvas canvas(width_, height_);
        EXPECT_NE(custom_draw(main_, b, canvas, 0), CDRF_SKIPDEFAULT);
        EXPECT_COLOUR(canvas.at(width_ / 2, height_ / 2), RGB(255, 0, 255));
    }
    Canvas canvas(width_, height_);
    // The pre-erase stage is drawn too; the post-paint stage is left to default handling.
    EXPECT_EQ(custom_draw(main_, cancel_, canvas, 0, CDDS_PREERASE), CDRF_SKIPDEFAULT);
    EXPECT_NE(custom_draw(main_, cancel_, canvas, 0, CDDS_POSTPAINT), CDRF_SKIPDEFAULT);
}

class HighContrast : public ButtonPaint {
protected:
    void TearDown() override
    {
        // Puts back the system answer, so later tests are unaffected even after an early failure.
        g_contrast = Contrast::system;
        ButtonPaint::TearDown();
    }
};

TEST_F(HighContrast, SystemColoursEverywhereAndNoOwnDrawing)
{
    ASSERT_EQ(attach(page_), L"1");
    HWND background = create_bitmap(page_);
    HWND foreign = stat(page_, L"foreign", 10, 300, 100, 20);
    HWND label = create_label(page_, L"own");
    call_with("Surface", background);
    installer_.call("FinishPaint", main_);
    ASSERT_TRUE(GetWindowLongW(background, GWL_STYLE) & WS_VISIBLE);

    g_contrast = Contrast::on;
    const LRESULT window_brush = reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
    // In high contrast, all four colour messages answer the window brush for own and foreign
    // controls alike.
    for (UINT message : {WM_CTLCOLORSTATIC, WM_CTLCOLORBTN, WM_CTLCOLOREDIT, WM_CTLCOLORLISTBOX}) {
        for (HWND control : {foreign, label}) {
            const Colouring c = colour_message(page_, control, message);
            EXPECT_EQ(c.brush, window_brush) << message;
            EXPECT_COLOUR(c.background, GetSysColor(COLOR_WINDOW));
            EXPECT_COLOUR(c.text, GetSysColor(COLOR_WINDOWTEXT));
        }
    }
    EnableWindow(foreign, FALSE);
    EXPECT_COLOUR(colour_message(page_, foreign).text, GetSysColor(COLOR_GRAYTEXT));
    // The main window's own dialog colour message is answered the same way.
    EXPECT_EQ(colour_message(main_, main_, WM_CTLCOLORDLG).brush, window_brush);

    Canvas erased(40, 40);
    // Erasing fills the client area with COLOR_WINDOW and answers 1.
    EXPECT_EQ(SendMessageW(page_, WM_ERASEBKGND, reinterpret_cast<WPARAM>(erased.dc()), 0), 1);
    EXPECT_COLOUR(erased.at(20, 20), GetSysColor(COLOR_WINDOW));

    Canvas button_canvas(width_, height_);
    // No custom drawing in high contrast, so the canvas keeps its marker colour.
    EXPECT_NE(custom_draw(main_, next_, button_canvas, 0), CDRF_SKIPDEFAULT);
    EXPECT_COLOUR(button_canvas.at(width_ / 2, height_ / 2), RGB(255, 0, 255));

    // A settings change on the main window refreshes the subclassed page:
    // its background control is hidden, and shown again once high contrast
    // is off.
    SendMessageW(main_, WM_SETTINGCHANGE, SPI_SETHIGHCONTRAST, 0);
    EXPECT_FALSE(GetWindowLongW(background, GWL_STYLE) & WS_VISIBLE);
    g_contrast = Contrast::system;
    SendMessageW(main_, WM_THEMECHANGED, 0, 0);
    EXPECT_TRUE(GetWindowLongW(background, GWL_STYLE) & WS_VISIBLE);
    EXPECT_EQ(colour_message(page_, label).brush == window_brush, false);

    // When the settings cannot be read, high contrast is assumed.
    g_contrast = Contrast::query_fails;
    // A failed query counts as high contrast: the label gets system colours and the button is not
    // drawn.
    EXPECT_EQ(colour_message(page_, label).brush, window_brush);
    EXPECT_NE(custom_draw(main_, next_, button_canvas, 0), CDRF_SKIPDEFAULT);
}

TEST_F(ButtonPaint, GdiObjectsAreDeletedAtOnceAndFailuresFallBack)
{
    ASSERT_EQ(attach(page_), L"1");
    HWND background = create_bitmap(page_);
    HWND foreign = stat(page_, L"foreign", 10, 10, 100, 20);
    call_with("Surface", background);
    // Reset after setup, so only the calls below are counted.
    g_gdi_created = g_gdi_deleted = 0;
    for (int i = 0; i < 20; ++i) {
        colour_message(page_, foreign);
    }
    EXPECT_EQ(g_gdi_created, 0) << "static colouring uses the stock DC brush";

    for (HWND b : {next_, cancel_, back_}) {
        Canvas canvas(width_, height_);
        // With focus, so the focus path runs too. Next also creates and deletes its inner outline
        // pen.
        custom_draw(main_, b, canvas, CDIS_FOCUS);
    }
    EXPECT_GT(g_gdi_created, 0);
    // Every pen and brush made during drawing is deleted before draw_button returns.
    EXPECT_EQ(g_gdi_deleted, g_gdi_created);

    // Without a pen the button is left to its default drawing, and the
    // brush made for it is deleted again.
    g_pen_fails = true;
    g_gdi_created = g_gdi_deleted = 0;
    Canvas canvas(width_, height_);
    EXPECT_NE(custom_draw(main_, next_, canvas, 0), CDRF_SKIPDEFAULT);
    g_pen_fails = false;
    EXPECT_COLOUR(canvas.at(width_ / 2, height_ / 2), RGB(255, 0, 255));
    // The one brush was created and deleted, and the failed pen counted as nothing.
    EXPECT_EQ(g_gdi_created, 1);
    EXPECT_EQ(g_gdi_deleted, 1);
}

// The whole path: the button paints itself and asks its parent to draw.
TEST_F(ButtonPaint, ButtonPaintsThroughTheSubclass)
{
    Canvas canvas(width_, height_);
    // The button's painting sends NM_CUSTOMDRAW to main_, so this goes through the real
    // subclass_proc path.
    SendMessageW(next_, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(canvas.dc()), PRF_CLIENT);
    EXPECT_COLOUR(canvas.at(0, 0), rgb(colour::kPageBackground));
    EXPECT_COLOUR(canvas.at(px(6), height_ / 2), rgb(colour::kPrimaryFace));

    // After detaching, the same print no longer shows the brand face.
    installer_.call("DetachAll", main_);
    Canvas plain(width_, height_);
    SendMessageW(next_, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(plain.dc()), PRF_CLIENT);
    EXPECT_NE(describe(plain.at(px(6), height_ / 2)), describe(rgb(colour::kPrimaryFace)));
}

TEST_F(BrandTest, UnloadNotificationCleansUpEverything)
{
    ASSERT_EQ(attach(main_), L"1");
    ASSERT_EQ(attach(page_), L"1");
    // A rotation, a snapshot and a moved control are set up so the unload callback has all of
    // these to undo.
    HWND tips = create_label(page_, L"");
    HWND moved = stat(page_, L"moved", 10, 20, 200, 30);
    call_with("StartPageTimer", tips);
    ASSERT_EQ(installer_.call("BeginLayout", main_), L"1");
    SetWindowPos(moved, nullptr, 300, 300, 50, 10, SWP_NOZORDER | SWP_NOACTIVATE);

    ASSERT_NE(FakeInstaller::registered, nullptr);
    // kUnload removes the subclasses, destroys own controls, kills the tips timer and restores the
    // snapshot, which puts moved back at x 10.
    EXPECT_EQ(FakeInstaller::registered(nsis::kUnload), 0u);
    EXPECT_FALSE(subclassed(main_));
    EXPECT_FALSE(subclassed(page_));
    EXPECT_FALSE(IsWindow(tips));
    EXPECT_FALSE(KillTimer(page_, kTipsTimerId));
    EXPECT_EQ(rect_in_parent(moved).left, 10);
    // kGuiUnload afterwards still answers 0.
    EXPECT_EQ(FakeInstaller::registered(nsis::kGuiUnload), 0u);
}

TEST_F(BrandTest, CallsFromAnotherThreadAreIgnored)
{
    ASSERT_EQ(attach(page_), L"1");
    std::wstring attach_result, layout_result, label_result;
    // The windows belong to the test thread, so every export called from this thread refuses or
    // does nothing.
    std::thread other([&] {
        FakeInstaller installer;
        installer.push(main_);
        attach_result = installer.call("Attach", main_);
        layout_result = installer.call("BeginLayout", main_);
        installer.push(L"");
        installer.push(L"x");
        installer.push(page_);
        label_result = installer.call("CreateLabel", main_);
        installer.call("DetachPage", main_);
    });
    other.join();
    EXPECT_EQ(attach_result, L"0");
    EXPECT_EQ(layout_result, L"0");
    EXPECT_EQ(label_result, L"0");
    EXPECT_FALSE(subclassed(main_));
    EXPECT_TRUE(subclassed(page_)) << "detaching from another thread leaves the subclass";
}

TEST_F(BrandTest, DestroyedPageCleansUpAfterItself)
{
    ASSERT_EQ(attach(page_), L"1");
    // The own label serves both as the rotation label and as the background surface.
    HWND tips = create_label(page_, L"");
    call_with("StartPageTimer", tips);
    call_with("Surface", tips);
    // Destroying the page sends WM_NCDESTROY to its subclass, which removes the properties and
    // empties the page's slot.
    DestroyWindow(page_);
    // A new page attaches cleanly and the old rotation is gone.
    HWND next_page = make_page();
    EXPECT_EQ(attach(next_page), L"1");
    HWND new_tips = create_label(next_page, L"");
    EXPECT_NE(new_tips, nullptr);
    // A tick on the new page leaves the new label empty, which shows the old rotation did not
    // carry over.
    SendMessageW(next_page, WM_TIMER, kTipsTimerId, 0);
    EXPECT_EQ(text_of(new_tips), L"");
}

}  // namespace
}  // namespace qor::brand

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // InitGoogleTest has already removed its own flags. A --dpi value that is not a number gives 0
    // and fails the check below.
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--dpi=", 6) == 0) {
            qor::brand::g_expected_dpi = static_cast<unsigned>(std::atoi(argv[i] + 6));
        }
    }
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    qor::brand::register_classes();
    // Found by the normal DLL search order.
    qor::brand::g_plugin = LoadLibraryW(L"qor_brand.dll");
    if (qor::brand::g_plugin == nullptr) {
        std::fprintf(stderr, "qor_brand.dll not found\n");
        return 1;
    }
    void* real = nullptr;
    // Only the plug-in's own import slot is changed, so only the plug-in sees the faked high
    // contrast.
    if (!qor::brand::patch_import(qor::brand::g_plugin, "user32.dll", "SystemParametersInfoW",
                                  reinterpret_cast<void*>(&qor::brand::fake_system_parameters), &real)) {
        std::fprintf(stderr, "cannot redirect the plug-in's SystemParametersInfoW\n");
        return 1;
    }
    qor::brand::g_real_system_parameters = reinterpret_cast<qor::brand::SystemParametersFn>(real);
    void* brush = nullptr;
    void* pen = nullptr;
    void* del = nullptr;
    using qor::brand::patch_import;
    // The plug-in's brush, pen and delete imports go through the counting wrappers, and pen
    // creation can be made to fail.
    if (!patch_import(qor::brand::g_plugin, "gdi32.dll", "CreateSolidBrush",
                      reinterpret_cast<void*>(&qor::brand::counting_create_brush), &brush) ||
        !patch_import(qor::brand::g_plugin, "gdi32.dll", "CreatePen",
                      reinterpret_cast<void*>(&qor::brand::counting_create_pen), &pen) ||
        !patch_import(qor::brand::g_plugin, "gdi32.dll", "DeleteObject",
                      reinterpret_cast<void*>(&qor::brand::counting_delete_object), &del)) {
        std::fprintf(stderr, "cannot redirect the plug-in's GDI imports\n");
        return 1;
    }
    qor::brand::g_real_create_brush = reinterpret_cast<qor::brand::CreateBrushFn>(brush);
    qor::brand::g_real_create_pen = reinterpret_cast<qor::brand::CreatePenFn>(pen);
    qor::brand::g_real_delete_object = reinterpret_cast<qor::brand::DeleteObjectFn>(del);
    // A temporary top-level window gives the real DPI. A mismatch with --dpi stops the run, since
    // every scaled expectation depends on it.
    HWND probe = CreateWindowW(L"STATIC", L"", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    auto dpi_for = reinterpret_cast<UINT(WINAPI*)(HWND)>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    const UINT dpi = dpi_for != nullptr ? dpi_for(probe) : 0;
    DestroyWindow(probe);
    if (dpi != qor::brand::g_expected_dpi) {
        std::fprintf(stderr, "windows have %u DPI, expected %u\n", dpi, qor::brand::g_expected_dpi);
        return 1;
    }
    return RUN_ALL_TESTS();
}
