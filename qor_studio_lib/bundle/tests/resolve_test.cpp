#include <gtest/gtest.h>

#include "bundle/app_scheme.hpp"
#include "bundle/asset_table.hpp"
#include "test_table.hpp"

namespace qor::bundle {
namespace {

TEST(Resolve, ServesIndex) {
  testing::TestTable files({{"/index.html", "<!doctype html>"}});
  const Response r = serve_from(files.table(), {"GET", "qor://localhost/"}, "default-src 'self'");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "<!doctype html>");
}

}  // namespace
}  // namespace qor::bundle
