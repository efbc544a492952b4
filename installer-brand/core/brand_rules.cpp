/*
 * Implements the plug-in's rules that need no window system: bounded reading of installer stack
 * text, decimal parsing into 32 bits, MulDiv-style DPI scaling, colour choice from button state
 * and page band, and which buttons and styles are drawn. Scaling supplies the finish-band bounds,
 * and the hint table is read by index through the header's hint_for_tick.
 */
#include "core/brand_rules.hpp"

#include <cstdint>

namespace qor::brand {

// Never reads past string_size units, so an unterminated buffer is rejected without overrunning
// it; null text or a non-positive size gives false.
bool terminated_within(const char16_t* text, int string_size)
{
    if (text == nullptr || string_size <= 0) {
        return false;
    }
    for (int i = 0; i < string_size; ++i) {
        if (text[i] == u'\0') {
            return true;
        }
    }
    return false;
}

std::uint32_t parse_stack_number(const char16_t* text, int string_size)
{
    // Once the terminator is known to lie within bounds, the digit loop can run to it without its
    // own length check; an empty string reads as 0.
    if (!terminated_within(text, string_size) || text[0] == u'\0') {
        return 0;
    }
    // 64 bits hold one more digit of any value up to UINT32_MAX without wrapping: at most
    // 4294967295 * 10 + 9.
    std::uint64_t value = 0;
    for (const char16_t* p = text; *p != u'\0'; ++p) {
        if (*p < u'0' || *p > u'9') {
            return 0;
        }
        value = value * 10 + static_cast<std::uint64_t>(*p - u'0');
        // Overflow reads as 0 like any bad input: "4294967295" gives UINT32_MAX, "4294967296"
        // gives 0.
        if (value > UINT32_MAX) {
            return 0;
        }
    }
    return static_cast<std::uint32_t>(value);
}

int scale(int n, unsigned dpi)
{
    // 0 DPI is taken as 96, which returns n unchanged.
    if (dpi == 0) {
        dpi = 96;
    }
    // MulDiv(n, dpi, 96): rounds half away from zero.
    const std::int64_t product = static_cast<std::int64_t>(n) * dpi;
    const std::int64_t half = 48;
    // Example: n = 3 at 120 DPI gives 360, and (360 + 48) / 96 = 4 (3.75 rounds up); n = -3 gives
    // (-360 - 48) / 96 = -4, because integer division truncates toward zero.
    return static_cast<int>(product >= 0 ? (product + half) / 96 : (product - half) / 96);
}

ButtonColours button_colours(const ButtonState& state)
{
    using namespace colour;
    if (!state.enabled) {
        return {kDisabledFace, kDisabledText, kDisabledBorder};
    }
    if (state.primary) {
        // Pressed wins over hot; the primary button's border takes the face colour, so no separate
        // edge shows.
        const Rgb face = state.pressed ? kPrimaryPressedFace : state.hot ? kPrimaryHotFace : kPrimaryFace;
        return {face, kPrimaryText, face};
    }
    const Rgb face = state.pressed ? kSecondaryPressedFace : state.hot ? kSecondaryHotFace : kSecondaryFace;
    return {face, kSecondaryText, kSecondaryBorder};
}

bool in_finish_band(bool finish_page, int top, int bottom, unsigned dpi)
{
    // Both bounds scale with DPI: at 144 DPI the control needs top at least 435 and bottom at most
    // 645.
    return finish_page && top >= scale(290, dpi) && bottom <= scale(430, dpi);
}

StaticColours static_colours(bool in_band)
{
    if (in_band) {
        return {colour::kFinishBackground, colour::kFinishText};
    }
    return {colour::kPageBackground, colour::kPageText};
}

bool is_drawn_button_id(int id)
{
    return id == 1 || id == 2 || id == 3 || id == 1210 || id == 1027;
}

bool is_push_button_type(std::uint32_t style)
{
    // The low four bits hold the button type; only types 0 and 1 pass, and any other type in those
    // bits is not drawn.
    const std::uint32_t type = style & 0xF;
    return type == 0 || type == 1;
}

// Array order is rotation order; with fewer initialisers than kHintCount the missing entries would
// be null pointers.
const std::array<const char16_t*, kHintCount> kHints = {
    u"Меняйте личный код явки, если он стал известен другим сотрудникам.",
    u"Отмечайте только собственное присутствие. Проверьте выбранную смену перед подтверждением.",
    u"Отметка присутствия и выполненный объём работ — разные факты. Не подменяйте один другим.",
    u"Начинайте обсуждение с номера заказа и конкретного вопроса: коллегам будет проще восстановить контекст.",
    u"Перед отправкой сообщения проверьте получателя и контекст заказа.",
    u"Перед фиксацией себестоимости сверяйте исходные количества и период расчёта.",
    u"Сначала проверьте календарь месяца: он влияет на последующий расчёт стоимости рабочего часа.",
    u"Рассчитывайте часовую стоимость после проверки календаря, а не до неё.",
    u"Перед фиксацией ставки сверяйте категорию сотрудников и расчётный период.",
    u"Обновляйте канбан перед разбором очереди, чтобы решения опирались на актуальные сведения.",
    u"Проверяйте выбранную организацию группы перед работой с её данными.",
    u"Отдельную организацию создавайте для самостоятельного учёта, а не вместо площадки предприятия.",
    u"Перед созданием организации в группе согласуйте её название и место в структуре.",
    u"В предложении улучшения сформулируйте наблюдаемую проблему и ожидаемый результат.",
    u"Перед уведомлением проверьте получателя: информация должна попасть ответственному за решение.",
    u"Разбирайте табло смены по отклонениям и конкретным действиям, а не только по итоговым числам.",
    u"Закрепляйте ответственность за решение проблемы, чтобы уведомление превращалось в действие.",
    u"Перед новым обеспечением проверьте остаточную потребность, чтобы не создавать лишние закупки.",
    u"Проверяйте карантин и блокировки перед использованием материала в производстве.",
    u"Ставьте проблемную позицию на контроль вместе с понятным следующим действием.",
};

}  // namespace qor::brand
