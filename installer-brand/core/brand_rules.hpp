// The plug-in's rules that need no window system: reading numbers from
// installer stack text, DPI scaling, the colour scheme, the finish band,
// which buttons are drawn and the hint texts. Portable, unit-tested natively.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace qor::brand {

// Window property names and identifiers shared by the exports and the painting.
inline constexpr char16_t kPropOwnControl[] = u"QorBrand.OwnControl";
inline constexpr char16_t kPropOwnBackground[] = u"QorBrand.OwnBackground";
inline constexpr char16_t kPropFinishPaint[] = u"QorBrand.FinishPaint";
inline constexpr unsigned kSubclassId = 52913;
inline constexpr unsigned kTipsTimerId = 52915;
inline constexpr unsigned kTipsIntervalMs = 8000;
inline constexpr int kRequiredPluginApiVersion = 0x00010000;
inline constexpr unsigned kRequiredCommonControlsMajor = 6;

// A number on the installer stack: one or more digits 0-9 and nothing else,
// its terminator within `string_size` units, and no overflow of 32 bits.
// Anything else reads as 0.
std::uint32_t parse_stack_number(const char16_t* text, int string_size);

// True when `text` has its terminator within `string_size` units.
bool terminated_within(const char16_t* text, int string_size);

// n pixels at 96 DPI at the given DPI (MulDiv rounding; 0 DPI means 96).
int scale(int n, unsigned dpi);

struct Rgb {
    std::uint8_t r, g, b;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

namespace colour {
inline constexpr Rgb kPageBackground{21, 23, 27};
inline constexpr Rgb kPageText{243, 240, 232};
inline constexpr Rgb kFinishBackground{235, 231, 220};
inline constexpr Rgb kFinishText{28, 29, 30};
inline constexpr Rgb kSecondaryFace{21, 23, 27};
inline constexpr Rgb kSecondaryText{211, 210, 203};
inline constexpr Rgb kSecondaryBorder{75, 79, 84};
inline constexpr Rgb kSecondaryPressedFace{40, 44, 49};
inline constexpr Rgb kSecondaryHotFace{34, 37, 42};
inline constexpr Rgb kPrimaryFace{235, 191, 83};
inline constexpr Rgb kPrimaryHotFace{240, 193, 74};
inline constexpr Rgb kPrimaryPressedFace{212, 160, 23};
inline constexpr Rgb kPrimaryText{23, 25, 27};
inline constexpr Rgb kDisabledFace{44, 47, 51};
inline constexpr Rgb kDisabledText{160, 164, 165};
inline constexpr Rgb kDisabledBorder{75, 79, 84};
}  // namespace colour

struct ButtonState {
    bool enabled = true;
    bool primary = false;
    bool pressed = false;
    bool hot = false;
};

struct ButtonColours {
    Rgb face, text, border;
    friend bool operator==(const ButtonColours&, const ButtonColours&) = default;
};

ButtonColours button_colours(const ButtonState& state);

// Static-control colours on a branded page.
struct StaticColours {
    Rgb background, text;
};

// A control (top and bottom in the page's client coordinates) lies in the
// finish band when the page is a finish page and the control lies entirely
// within 290..430 pixels at 96 DPI, scaled to `dpi`.
bool in_finish_band(bool finish_page, int top, int bottom, unsigned dpi);
StaticColours static_colours(bool in_band);

// Push buttons the plug-in draws itself: identifiers of the wizard's buttons
// and the push-button types (push, default push).
bool is_drawn_button_id(int id);
bool is_push_button_type(std::uint32_t style);
inline constexpr int kPrimaryButtonId = 1;

// Hints shown on the tips label, in rotation order.
inline constexpr std::size_t kHintCount = 20;
extern const std::array<const char16_t*, kHintCount> kHints;
inline const char16_t* hint_for_tick(std::uint32_t counter) { return kHints[counter % kHintCount]; }

inline constexpr char16_t kCompletionHeading[] = u"Завершение установки";

}  // namespace qor::brand
