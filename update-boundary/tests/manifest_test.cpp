/*
 * Tests manifest decoding and release selection without any network. offer() runs decode_manifest
 * and then select_release against a fixed current version of 0.1.32, and turns a decode error into
 * a Failure, so each case gives one of NothingNewer, Release or Failure. platform_manifest builds
 * the platform form with notes, pub_date, a top-level bytes and two platform entries. The tests
 * cover the platform and flat forms, the leading v, what is ignored when nothing is newer,
 * refusals of malformed fields, the RFC 3339 rules and how bytes is read.
 */
#include <gtest/gtest.h>

#include "qor/update/manifest.hpp"

using namespace qor::update;
using nlohmann::json;

namespace {

// Dereferenced without a check; Semver.ParsesAndNormalises accepts this same text.
const Version kCurrent = *parse_version("0.1.32");

std::variant<NothingNewer, Release, Failure> offer(const json& document) {
  auto decoded = decode_manifest(document);
  // decode_manifest reports an error as the std::string alternative and a success as Manifest.
  if (auto* error = std::get_if<std::string>(&decoded)) return Failure{*error};
  return select_release(std::get<Manifest>(decoded), kCurrent);
}

std::string failure_of(const json& document) {
  auto r = offer(document);
  auto* f = std::get_if<Failure>(&r);
  // Returns "<no failure>" when the document is accepted, so a comparison with an expected message
  // fails readably instead of dereferencing null.
  return f ? f->message : std::string("<no failure>");
}

// The linux-x86_64 entry is there to be ignored; only windows-x86_64 is taken.
json platform_manifest(const char* version) {
  return json{{"version", version},
              {"notes", "fixes"},
              {"pub_date", "2026-12-01T10:00:00Z"},
              {"bytes", 1234},
              {"platforms",
               {{"windows-x86_64",
                 {{"url", "https://app.qorstudio.ru/downloads/windows/q-0.1.33-update.nsis.exe"},
                  {"signature", "c2ln"}}},
                {"linux-x86_64", {{"url", "https://example.test/x"}, {"signature", "x"}}}}}};
}

}  // namespace

TEST(Manifest, OffersANewerReleaseWithTheWindowsEntryAndKeepsTheRawManifest) {
  auto r = offer(platform_manifest("v0.1.33"));
  ASSERT_TRUE(std::holds_alternative<Release>(r));
  const auto& release = std::get<Release>(r);
  EXPECT_EQ(release.version, "0.1.33");  // leading "v" removed
  EXPECT_EQ(release.url, "https://app.qorstudio.ru/downloads/windows/q-0.1.33-update.nsis.exe");
  EXPECT_EQ(release.signature, "c2ln");
  EXPECT_EQ(release.notes, "fixes");
  EXPECT_EQ(release.pub_date, "2026-12-01T10:00:00Z");
  // raw keeps fields that are not decoded into the release, such as bytes.
  EXPECT_EQ(release.raw.at("bytes"), 1234);

  // The flat form and the `name` alias.
  json flat = {{"name", "vv1.0.0"}, {"url", "https://h.test/x"}, {"signature", "s"}};
  auto f = offer(flat);
  ASSERT_TRUE(std::holds_alternative<Release>(f));
  // "vv1.0.0" given as name gives "1.0.0", so more than one leading v is removed.
  EXPECT_EQ(std::get<Release>(f).version, "1.0.0");
  EXPECT_EQ(std::get<Release>(f).url, "https://h.test/x");
}

TEST(Manifest, NothingNewerForTheRunningOrAnOlderVersionWhateverElseItHolds) {
  // The same version, an older one, and pre-release or build forms of the current one all count as
  // not newer.
  for (const char* v : {"0.1.32", "0.1.31", "0.1.32-rc.1", "0.1.32+build.9"}) {
    json m = platform_manifest(v);
    m["platforms"].erase("windows-x86_64");
    m["bytes"] = -5;
    // Removing the Windows entry and making bytes negative does not matter here, since neither is
    // checked when nothing is newer.
    EXPECT_TRUE(std::holds_alternative<NothingNewer>(offer(m))) << v;
  }
}

TEST(Manifest, RefusesMalformedManifests) {
  json no_windows = platform_manifest("0.2.0");
  no_windows["platforms"].erase("windows-x86_64");
  // A missing platform entry is refused with a message that names the key.
  EXPECT_NE(failure_of(no_windows).find("windows-x86_64"), std::string::npos);

  EXPECT_EQ(failure_of(json{{"version", "1.0.0"}, {"signature", "s"}}),
            "the `url` field was not set on the updater response");
  EXPECT_EQ(failure_of(json{{"version", "1.0.0"}, {"url", "https://h.test/x"}}),
            "the `signature` field was not set on the updater response");

  json bad_date = platform_manifest("1.0.0");
  bad_date["pub_date"] = "2026-02-30T10:00:00Z";
  // rfind with position 0 checks only the prefix; a nonexistent day of the month is refused.
  EXPECT_EQ(failure_of(bad_date).rfind("invalid value for `pub_date`: ", 0), 0u);
  json no_date = platform_manifest("1.0.0");
  no_date.erase("pub_date");
  // pub_date is optional: without it the release is still offered.
  EXPECT_TRUE(std::holds_alternative<Release>(offer(no_date)));

  // In order: a top-level array, a two-part version, a numeric version, no version, both version
  // and name, a url that is not a URL, a platform entry with no signature, and numeric notes.
  const json invalid[] = {
      json::array(),
      json{{"version", "1.0"}, {"url", "https://h.test/x"}, {"signature", "s"}},
      json{{"version", 1}, {"url", "https://h.test/x"}, {"signature", "s"}},
      json{{"url", "https://h.test/x"}, {"signature", "s"}},
      json{{"version", "1.0.0"}, {"name", "1.0.0"}, {"url", "https://h.test/x"}, {"signature", "s"}},
      json{{"version", "1.0.0"}, {"url", "not a url"}, {"signature", "s"}},
      json{{"version", "1.0.0"}, {"platforms", {{"windows-x86_64", {{"url", "https://h.test/x"}}}}}},
      json{{"version", "1.0.0"}, {"notes", 5}, {"url", "https://h.test/x"}, {"signature", "s"}},
  };
  // Each of these must fail in decode_manifest itself, before any version comparison.
  for (const auto& m : invalid) EXPECT_TRUE(std::holds_alternative<std::string>(decode_manifest(m))) << m.dump();
}

TEST(Manifest, Rfc3339DateTimes) {
  for (const char* ok : {"2026-12-01T10:00:00Z", "2024-02-29t23:59:59.123456z", "2026-01-01T00:00:00+03:00",
                         "2026-01-01T00:00:00-11:30"}) {
    // An empty string means valid; lowercase t and z, fractional seconds and numeric offsets are
    // accepted.
    EXPECT_EQ(rfc3339_error(ok), "") << ok;
  }
  // Refused: a date alone, a space separator, a leap day in a non-leap year, month 13, hour 24, no
  // zone, a bare dot, an offset without a colon, trailing text, and a word.
  for (const char* bad : {"2026-12-01", "2026-12-01 10:00:00Z", "2025-02-29T10:00:00Z", "2026-13-01T10:00:00Z",
                          "2026-12-01T24:00:00Z", "2026-12-01T10:00:00", "2026-12-01T10:00:00.Z",
                          "2026-12-01T10:00:00+0300", "2026-12-01T10:00:00Zjunk", "yesterday"}) {
    EXPECT_NE(rfc3339_error(bad), "") << bad;
  }
}

TEST(Manifest, DeclaredSize) {
  using Kind = DeclaredSize::Kind;
  // 134217728 (128 MiB) is the largest accepted value; 0 and anything above it are out_of_range,
  // while negative, fractional, string and null values count as missing.
  const struct {
    json bytes;
    Kind kind;
  } cases[] = {
      {1, Kind::ok},
      {134217728, Kind::ok},
      {134217729, Kind::out_of_range},
      {0, Kind::out_of_range},
      {std::uint64_t{18446744073709551615ull}, Kind::out_of_range},
      {-1, Kind::missing},
      {1.5, Kind::missing},
      {"100", Kind::missing},
      {nullptr, Kind::missing},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(declared_size(json{{"bytes", c.bytes}}).kind, c.kind) << c.bytes.dump();
  }
  EXPECT_EQ(declared_size(json{{"bytes", 134217728}}).value, 134217728u);
  EXPECT_EQ(declared_size(json{{"version", "1.0.0"}}).kind, Kind::missing);
  // `bytes` belongs to the top level, not to the platform entry.
  EXPECT_EQ(declared_size(json{{"platforms", {{"windows-x86_64", {{"bytes", 5}}}}}}).kind, Kind::missing);
  // A non-object document also counts as missing rather than as an error.
  EXPECT_EQ(declared_size(json::array()).kind, Kind::missing);
}
