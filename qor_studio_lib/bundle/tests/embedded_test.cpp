// The table packed from the build: well formed, complete, and carrying the
// same worker script as the program's pinned copy.
#include <gtest/gtest.h>

#include <string>

#include "bundle/app_scheme.hpp"
#include "bundle/asset_table.hpp"
#include "bundle/worker_filter.hpp"

namespace qor::bundle {
namespace {

// Strictly ascending keys are what AssetTable::find's binary search relies on. Equal neighbours
// fail EXPECT_LT, so duplicate keys are caught too. Checking that find returns &entry confirms
// each lookup lands on that very element.
TEST(EmbeddedBundle, SortedKeysThatAllDecompress) {
  const AssetTable& table = embedded_assets();
  ASSERT_FALSE(table.entries().empty());
  std::string_view previous;
  std::string body;
  for (const Entry& entry : table.entries()) {
    EXPECT_TRUE(entry.key.starts_with("/")) << entry.key;
    EXPECT_LT(previous, entry.key) << "keys must be strictly ascending";
    previous = entry.key;
    EXPECT_EQ(table.find(entry.key), &entry);
    // The same `body` is reused for every entry, because decompress resizes it each time.
    EXPECT_TRUE(table.decompress(entry, body)) << entry.key;
    EXPECT_EQ(body.size(), entry.size) << entry.key;
  }
  EXPECT_NE(table.find("/index.html"), nullptr);
}

TEST(EmbeddedBundle, WorkerIsThePinnedCopy) {
  const AssetTable& table = embedded_assets();
  const Entry* worker = table.find(kWorkerPath);
  ASSERT_NE(worker, nullptr) << "the bundle has no " << kWorkerPath;
  std::string body;
  ASSERT_TRUE(table.decompress(*worker, body));
  // EXPECT_TRUE over == reports only the custom message on a mismatch, not the whole script twice.
  EXPECT_TRUE(body == pinned_worker())
      << "the bundle's worker.js and the pinned copy in pinned_worker.cpp differ; change both together";
  EXPECT_TRUE(pinned_worker().starts_with(
      "/* Fixed code only. The parent supplies bytes, never URLs, tokens or callbacks. */\n"));

  // This goes through serve and the real embedded table, so the packed worker must also pass the
  // filter and carry the worker policy.
  const Response r = serve({"GET", "qor://localhost/cad-preview/occt-0.0.23/worker.js"}, "default-src 'self'");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(*find_header(r, "Content-Security-Policy"), worker_policy());
}

#if QOR_BUNDLE_FROM_UI
// The UI build places the kernel next to the worker.
TEST(EmbeddedBundle, KernelFilesBesideTheWorker) {
  const AssetTable& table = embedded_assets();
  for (const char* name : {"occt-import-js.js", "occt-import-js.wasm", "license.occt-import-js.txt",
                           "license.occt.txt"}) {
    EXPECT_NE(table.find(std::string("/cad-preview/occt-0.0.23/") + name), nullptr) << name;
  }
  // The path does not end in ".svg", so sniffing runs, and the kernel's leading wasm signature
  // decides its type.
  const Response wasm = serve({"GET", "qor://localhost/cad-preview/occt-0.0.23/occt-import-js.wasm"}, "");
  EXPECT_EQ(*find_header(wasm, "Content-Type"), "application/wasm");
}
#endif

}  // namespace
}  // namespace qor::bundle
