// Request resolution and content types, through serve_from() on a small table.
#include <gtest/gtest.h>

#include <string>

#include "bundle/app_scheme.hpp"
#include "bundle/asset_table.hpp"
#include "bundle/content_type.hpp"
#include "test_table.hpp"

namespace qor::bundle {
namespace {

using namespace std::string_literals;

// Every serve_from call in this file passes this policy. ContentTypeTest checks that it comes back
// verbatim in Content-Security-Policy on HTML responses and is absent on every other type.
constexpr std::string_view kPolicy = "default-src 'self'; script-src 'self' 'sha256-abc'";

// The `s` suffix keeps the embedded NUL bytes, which a plain C string would cut off, so the
// constant has its full length.
const std::string kPng = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR"s;

// The table is built on the first call and shared by both parameterised suites. It is a static
// local because the AssetTable from table() refers to its entries and data, which must outlive
// every serve_from call.
testing::TestTable& site() {
  static testing::TestTable table{
      {"/index.html", "<!doctype html><div id=root></div>"},
      {"/about.html", "about page"},
      {"/docs/index.html", "docs index"},
      {"/docs.json", "{}"},
      {"/assets/app.js", "console.log(1)"},
      {"/assets/a b.js", "spaced"},
      {"/Case.js", "upper case"},
      {"/pwa-icon.svg", kPng + "<svg/>"},  // never sniffed, even with a PNG signature
      {"/logo.png", kPng},
      {"/training/lesson-1.vtt", "WEBVTT\n\n00:00.000 --> 00:01.000\nПривет\n"},
      {"/manifest.webmanifest", R"({"name":"QOR Studio"})"},
      {"/empty.bin", ""},
  };
  return table;
}

// One path case: the request URI and the exact body expected. Every case also expects status 200,
// including those that fall back to the app shell.
struct ResolveCase {
  std::string uri;
  std::string body;
};

class ResolveTest : public ::testing::TestWithParam<ResolveCase> {};

TEST_P(ResolveTest, ServesTheExpectedFile) {
  const auto& c = GetParam();
  // Each case is a GET against the same table and policy, so any difference in outcome comes from
  // the URI alone.
  const Response r = serve_from(site().table(), {"GET", c.uri}, kPolicy);
  EXPECT_EQ(r.status, 200) << c.uri;
  EXPECT_EQ(r.body, c.body) << c.uri;
}

// This must match the "/index.html" content in site(). Every request that does not resolve to a
// file is compared against it.
const std::string kIndex = "<!doctype html><div id=root></div>";

// Reading the cases: query and fragment are ignored, and one trailing "/" is removed, so
// "app.js//" gets the shell. Escapes are decoded after the split, so "%2F" still reaches
// "/assets/app.js". A lone "%" or "%zz" stays literal and misses. A path with no file tries
// ".html" and then "/index.html". Matching is case-sensitive. "../index.html" and unknown paths
// also get the shell body.
INSTANTIATE_TEST_SUITE_P(
    Paths, ResolveTest,
    ::testing::Values(
        ResolveCase{"qor://localhost/", kIndex}, ResolveCase{"qor://localhost", kIndex},
        ResolveCase{"qor://localhost/index.html", kIndex},
        ResolveCase{"qor://localhost/assets/app.js", "console.log(1)"},
        ResolveCase{"qor://localhost/assets/app.js?v=2#top", "console.log(1)"},
        ResolveCase{"qor://localhost/assets/app.js/", "console.log(1)"},    // one trailing "/" removed
        ResolveCase{"qor://localhost/assets/app.js//", kIndex},             // only one
        ResolveCase{"qor://localhost/assets/a%20b.js", "spaced"},           // percent-decoded
        ResolveCase{"qor://localhost/assets%2Fapp.js", "console.log(1)"},   // decoded after the split
        ResolveCase{"qor://localhost/assets/%61pp.js", "console.log(1)"},
        ResolveCase{"qor://localhost/assets/app.js%", kIndex},              // broken escapes stay literal
        ResolveCase{"qor://localhost/%zz", kIndex},
        ResolveCase{"qor://localhost/about", "about page"},                 // + ".html"
        ResolveCase{"qor://localhost/about/", "about page"},
        ResolveCase{"qor://localhost/docs", "docs index"},                  // + "/index.html"
        ResolveCase{"qor://localhost/docs/", "docs index"},
        ResolveCase{"qor://localhost/docs.json", "{}"},
        ResolveCase{"qor://localhost/case.js", kIndex},                     // exact case only
        ResolveCase{"qor://localhost/Case.js", "upper case"},
        ResolveCase{"qor://localhost/app/mobile", kIndex},                  // unknown: the app shell
        ResolveCase{"qor://localhost/../index.html", kIndex},
        ResolveCase{"qor://localhost/empty.bin", ""}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

struct TypeCase {
  std::string uri;
  std::string type;
  bool policy;  // carries the page policy
};

class ContentTypeTest : public ::testing::TestWithParam<TypeCase> {};

TEST_P(ContentTypeTest, SetsTypeAndPagePolicy) {
  const auto& c = GetParam();
  // Same table and policy as the path suite, so the URIs below resolve as they do there.
  const Response r = serve_from(site().table(), {"GET", c.uri}, kPolicy);
  ASSERT_EQ(r.status, 200);
  // The lookup uses lowercase "content-type". The test therefore relies on find_header matching
  // header names regardless of case.
  const std::string* type = find_header(r, "content-type");
  ASSERT_NE(type, nullptr);
  EXPECT_EQ(*type, c.type) << c.uri;
  const std::string* policy = find_header(r, "Content-Security-Policy");
  // Only responses expected as text/html carry the page policy. A JSON, script or image response
  // must have no policy header at all.
  EXPECT_EQ(policy != nullptr, c.policy) << c.uri;
  if (policy) {
    EXPECT_EQ(*policy, kPolicy);
  }
}

// The type follows the file actually served. "/app/mobile" gets the shell, so it is text/html. The
// .vtt and .webmanifest files have no entry in the extension table, so they also fall to text/html
// with the policy. "/empty.bin" is typed by its extension even though it has no bytes.
INSTANTIATE_TEST_SUITE_P(
    Files, ContentTypeTest,
    ::testing::Values(TypeCase{"qor://localhost/", "text/html", true},
                      TypeCase{"qor://localhost/app/mobile", "text/html", true},  // decided by the file served
                      TypeCase{"qor://localhost/about", "text/html", true},
                      TypeCase{"qor://localhost/assets/app.js", "text/javascript", false},
                      TypeCase{"qor://localhost/docs.json", "application/json", false},
                      TypeCase{"qor://localhost/logo.png", "image/png", false},
                      TypeCase{"qor://localhost/pwa-icon.svg", "image/svg+xml", false},
                      TypeCase{"qor://localhost/training/lesson-1.vtt", "text/html", true},
                      TypeCase{"qor://localhost/manifest.webmanifest", "text/html", true},
                      TypeCase{"qor://localhost/empty.bin", "application/octet-stream", false}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// Sniffing wins over the extension; the extension decides otherwise.
TEST(ContentType, SniffingThenExtensionTable) {
  const std::string ftyp_mp4 = "\0\0\0\x20" "ftypisom\0\0\x02\0"s;
  const std::string ftyp_avif = "\0\0\0\x1c" "ftypavif"s;
  const std::string webm = "\x1A\x45\xDF\xA3\x9F\x42\x86\x81\x01\x42\xF7\x81\x01\x42\x82\x84webm"s;
  const std::string mkv = "\x1A\x45\xDF\xA3\x9F\x42\x86\x81\x01\x42\x82\x88matroska"s;
  const std::string bmp = "BM\x46\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0\x01\0\0\0\x01\0\0\0"s;
  struct Case {
    std::string path;
    std::string bytes;
    std::string type;
  };
  // A recognised signature overrides the extension ("/a.js" holding PNG bytes gives image/png). An
  // unknown RIFF form, or "BM" without the rest of a header, falls back to the extension. ".ico"
  // is typed without checking its bytes. Extension lookup is case-sensitive, and a missing or
  // unknown extension gives text/html. ".svg" is never sniffed.
  const Case cases[] = {
      {"/a.js", kPng, "image/png"},
      {"/a", "\xFF\xD8\xFF\xE0"s, "image/jpeg"},
      {"/a", "GIF89a...", "image/gif"},
      {"/a", "RIFF\x10\0\0\0WEBPVP8 "s, "image/webp"},
      {"/a", "RIFF\x10\0\0\0WAVEfmt "s, "audio/x-wav"},
      {"/a.js", "RIFF\x10\0\0\0ABCD"s, "text/javascript"},  // unknown RIFF form
      {"/a", bmp, "image/bmp"},
      {"/a.txt", "BMW is a car maker", "text/plain"},      // "BM" alone is not a bitmap
      {"/v.mp4", ftyp_mp4, "video/mp4"},
      {"/v", ftyp_mp4, "video/mp4"},
      {"/i", ftyp_avif, "image/avif"},
      {"/v", webm, "video/webm"},
      {"/v", mkv, "video/x-matroska"},
      {"/k.wasm", "\0asm\1\0\0\0"s, "application/wasm"},
      {"/f.woff2", "wOF2\0\1\0\0"s, "font/woff2"},
      {"/f.woff", "wOFF\0\1\0\0"s, "font/woff"},
      {"/f.ttf", "\0\1\0\0\0\x10"s, "font/ttf"},
      {"/d.pdf", "%PDF-1.7\n", "application/pdf"},
      {"/favicon.ico", "\0\0\1\0\1\0"s, "image/vnd.microsoft.icon"},
      {"/x.ico", "not an icon", "image/vnd.microsoft.icon"},
      {"/a.mjs", "export {}", "text/javascript"},
      {"/a.css", "", "text/css"},
      {"/a.less", "", "text/css"},
      {"/a.sass", "", "text/css"},
      {"/a.styl", "", "text/css"},
      {"/a.html", "", "text/html"},
      {"/a.jsonld", "{}", "application/ld+json"},
      {"/a.csv", "a,b", "text/csv"},
      {"/a.rtf", "{\\rtf1}", "application/rtf"},
      {"/a.txt", "plain", "text/plain"},
      {"/a.bin", "\x01\x02"s, "application/octet-stream"},
      {"/a.JS", "", "text/html"},  // the table is case-sensitive
      {"/a.vtt", "WEBVTT", "text/html"},
      {"/manifest.webmanifest", "{}", "text/html"},
      {"/dir.v2/file", "", "text/html"},  // text after the last "." is "v2/file"
      {"/noextension", "", "text/html"},
      {"/icon.svg", "\0asm"s, "image/svg+xml"},
  };
  // PrintToString shows the bytes with escapes, so a failing binary case stays readable in the
  // log.
  for (const Case& c : cases) {
    EXPECT_EQ(content_type_for(c.path, c.bytes), c.type) << c.path << " " << ::testing::PrintToString(c.bytes);
  }
}

TEST(Serve, DamagedOrMissingEntries) {
  // The map orders "/index.html" before "/z.js", so the compressed "/z.js" stream is the last
  // thing in raw_data().
  testing::TestTable damaged{{"/index.html", "<!doctype html>"}, {"/z.js", std::string(1000, 'z')}};
  // Flipping bits in that final byte damages only the "/z.js" stream. That request must fail with
  // 500, while "/" still decodes and returns 200.
  damaged.raw_data().back() ^= 0x55;  // last bytes of the "/z.js" stream
  const Response bad = serve_from(damaged.table(), {"GET", "qor://localhost/z.js"}, kPolicy);
  EXPECT_EQ(bad.status, 500);
  EXPECT_EQ(serve_from(damaged.table(), {"GET", "qor://localhost/"}, kPolicy).status, 200);

  // This table has no "/index.html", so there is no shell to fall back to. An unknown path then
  // gives 404, and that response carries no page policy.
  testing::TestTable no_index{{"/a.js", "a"}};
  const Response missing = serve_from(no_index.table(), {"GET", "qor://localhost/b.js"}, kPolicy);
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(find_header(missing, "Content-Security-Policy"), nullptr);
}

}  // namespace
}  // namespace qor::bundle
