/*
 * Unit tests for the verdict helpers: UTF-16 to UTF-8 conversion, reading a version string with a
 * bound on its length, judging a status and version into availability and a printed version, and
 * the exact JSON line and exit status built from a verdict. The tables cover surrogate handling,
 * the 512-unit terminator limit, success codes other than zero, and versions whose text must not
 * be printed.
 */
#include "core/verdict.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace qor::engine_probe {
namespace {

TEST(Utf16ToUtf8, ConvertsAndReplacesUnpairedSurrogates)
{
    struct Case {
        std::u16string in;
        std::string out;
    };
    const std::vector<Case> cases = {
        {u"", ""},
        {u"120.0.2210.91", "120.0.2210.91"},
        {u"\u00e9\u0416", "\xC3\xA9\xD0\x96"},                       // two-byte forms
        {u"\u20ac", "\xE2\x82\xAC"},                                  // three-byte form
        {u"\xD83D\xDE00", "\xF0\x9F\x98\x80"},                        // a proper pair
        {u"1\xD800", "1\xEF\xBF\xBD"},                                // high surrogate at the end
        {u"\xD800x", "\xEF\xBF\xBDx"},                                // high followed by a non-surrogate
        {u"\xDC00", "\xEF\xBF\xBD"},                                  // lone low surrogate
        {u"\xDC00\xD800", "\xEF\xBF\xBD\xEF\xBF\xBD"},                // reversed pair
        {u"\xD800\xD83D\xDE00", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},      // high, then a proper pair
        {std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& c : cases) {
        // Only the input's length goes into the failure message; the UTF-16 input itself is not
        // streamed.
        EXPECT_EQ(utf16_to_utf8(c.in), c.out) << "case with " << c.in.size() << " units";
    }
}

TEST(VersionText, TerminatorMustLieWithinTheFirst512Units)
{
    // 511 digits and a terminator: the terminator is unit 512, still inside.
    std::u16string inside(511, u'1');
    // The pushed terminator sits at index 511, the 512th unit, so the text is accepted; c_str()
    // adds another terminator after it that is never reached.
    inside.push_back(u'\0');
    EXPECT_EQ(version_text(inside.c_str()), std::string(511, '1'));

    // 512 digits and only then a terminator: none among the first 512.
    std::u16string outside(512, u'1');
    // Here the only terminator is the one c_str() adds at index 512, the 513th unit, so the text
    // is rejected as empty rather than cut short.
    EXPECT_EQ(version_text(outside.c_str()), "");

    EXPECT_EQ(version_text(u""), "");
    // An unpaired surrogate does not make the text empty: it becomes U+FFFD, and judge later
    // refuses to print such a version.
    EXPECT_EQ(version_text(u"1.2\xD800"), "1.2\xEF\xBF\xBD");
    EXPECT_EQ(version_text(nullptr), "");
}

TEST(Judge, DecidesAvailabilityAndPrintedVersion)
{
    struct Case {
        std::int32_t status;
        std::string text;
        bool available;
        std::string printed;
    };
    // The HRESULT bit pattern converted to the signed 32-bit form the status field holds, so it is
    // negative.
    const std::int32_t e_fail = static_cast<std::int32_t>(0x80004005u);
    // Availability needs a non-negative status and an accepted version other than 0.0.0.0. A
    // failing status or the zero version still prints its text, while text rejected by format (a
    // suffix, a leading space, a replacement character or a quote) prints as empty.
    const std::vector<Case> cases = {
        {0, "120.0.2210.91", true, "120.0.2210.91"},
        {1, "120.0.2210.91", true, "120.0.2210.91"},        // S_FALSE is still success
        {kStatusNotFound, "", false, ""},
        {e_fail, "120.0.2210.91", false, "120.0.2210.91"},  // failure keeps the version
        {0, "", false, ""},
        {0, "0.0.0.0", false, "0.0.0.0"},
        {0, "0.0.0.1", true, "0.0.0.1"},
        {0, "120.0.2210.91-beta", false, ""},
        {0, " 120.0", false, ""},
        {0, "1.2\xEF\xBF\xBD", false, ""},
        {0, "1\"},{\"x", false, ""},                          // nothing can break out of the JSON string
    };
    for (const auto& c : cases) {
        const Verdict v = judge(c.status, c.text);
        EXPECT_EQ(v.available, c.available) << c.status << " '" << c.text << "'";
        EXPECT_EQ(v.version, c.printed) << c.status << " '" << c.text << "'";
        EXPECT_EQ(v.status, c.status);
        // Exit status is 0 exactly when the verdict is available and 2 otherwise, checked for
        // every case in the table.
        EXPECT_EQ(exit_status(v), c.available ? 0 : 2);
    }
}

TEST(VerdictLine, IsExactBytes)
{
    EXPECT_EQ(verdict_line(judge(0, "120.0.2210.91")),
              "{\"available\":true,\"hresult\":0,\"version\":\"120.0.2210.91\"}\n");
    EXPECT_EQ(verdict_line(judge(kStatusNotFound, "")),
              "{\"available\":false,\"hresult\":-2147024894,\"version\":\"\"}\n");
    // The extremes check that hresult prints the full signed range; INT32_MAX counts as success
    // because it is non-negative.
    EXPECT_EQ(verdict_line(judge(INT32_MIN, "0.0.0.0")),
              "{\"available\":false,\"hresult\":-2147483648,\"version\":\"0.0.0.0\"}\n");
    EXPECT_EQ(verdict_line(judge(INT32_MAX, "1")),
              "{\"available\":true,\"hresult\":2147483647,\"version\":\"1\"}\n");
}

}  // namespace
}  // namespace qor::engine_probe
