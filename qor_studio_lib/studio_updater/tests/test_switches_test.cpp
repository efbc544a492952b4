/*
 * Checks how apply_test_switches turns command-line switches into Settings: accepted switches fill
 * the endpoint, service origin and transport members and leave insecure transport off, and each
 * unusable value yields an error text.
 */
#include <gtest/gtest.h>

#include <vector>

#include "studio_updater/test_switches.hpp"

using namespace studio_updater;

namespace {
// Prepends a program name so the switches start at argv[1], as on a real command line; args is
// taken by value, so the insert leaves the caller's list alone.
std::optional<std::string> apply(Settings& s, std::vector<const char*> args) {
  args.insert(args.begin(), "qor_studio");
  return apply_test_switches(s, static_cast<int>(args.size()), args.data());
}
}  // namespace

TEST(TestSwitches, SetTheTestMembersAndLeaveOtherArgumentsAlone) {
  Settings s = default_settings();
  const auto error = apply(s, {"--service-origin=http://127.0.0.1:9", "--update-endpoint=https://updates.test/m.json",
                               "--update-service-origin=https://updates.test", "--update-ca-file=/tmp/ca.pem",
                               "--update-connect-to=updates.test:443:127.0.0.1:8443",
                               "--update-connect-to=other.test:443:127.0.0.1:9443"});
  ASSERT_FALSE(error) << *error;
  EXPECT_EQ(s.endpoint, "https://updates.test/m.json");
  EXPECT_EQ(s.service_origin, "https://updates.test");
  EXPECT_EQ(s.transport.ca_file, "/tmp/ca.pem");
  // Repeated --update-connect-to switches add up in order; a later one does not replace an earlier
  // one.
  EXPECT_EQ(s.transport.connect_to,
            (std::vector<std::string>{"updates.test:443:127.0.0.1:8443", "other.test:443:127.0.0.1:9443"}));
  EXPECT_FALSE(s.allow_insecure_transport);
}

TEST(TestSwitches, RefuseUnusableValues) {
  for (const char* arg : {"--update-endpoint=http://updates.test/m.json", "--update-endpoint=https://updates.test",
                          "--update-service-origin=https://updates.test/path", "--update-service-origin=http://a.test",
                          "--update-ca-file=", "--update-connect-to=updates.test:443",
                          "--update-connect-to=a:1:b:2:c"}) {
    // Fresh Settings for each value, so one refused switch cannot affect the next; a non-empty
    // optional means the value was refused.
    Settings s;
    EXPECT_TRUE(apply(s, {arg})) << arg;
  }
}
