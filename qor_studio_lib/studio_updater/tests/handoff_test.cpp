#include <gtest/gtest.h>

#include "studio_updater/handoff.hpp"

using namespace studio_updater;

TEST(HandOff, RecognisesInstallersByTheirFirstBytes) {
  const struct {
    std::vector<std::uint8_t> bytes;
    InstallerKind kind;
  } cases[] = {
      {{'M', 'Z', 0x90, 0}, InstallerKind::nsis},
      {{0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1, 0}, InstallerKind::msi},
      {{'P', 'K', 3, 4, 0}, InstallerKind::zip},
      {{'M'}, InstallerKind::unknown},
      {{'Z', 'M'}, InstallerKind::unknown},
      {{0xD0, 0xCF, 0x11, 0xE0}, InstallerKind::unknown},
      {{}, InstallerKind::unknown},
  };
  for (const auto& c : cases) EXPECT_EQ(installer_kind(c.bytes), c.kind);
}

TEST(HandOff, EscapesArgumentsForACommandLine) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"plain", "plain"},
      {"", "\"\""},
      {"two words", "\"two words\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"C:\\dir\\", "C:\\dir\\"},
      {"C:\\my dir\\", "\"C:\\my dir\\\\\""},
      {"a\\\"b", "\"a\\\\\\\"b\""},
      {"tab\there", "\"tab\there\""},
  };
  for (const auto& c : cases) EXPECT_EQ(escape_argument(c.in), c.out) << c.in;
}

TEST(HandOff, InstallerArgumentsPerMode) {
  Settings s = default_settings();
  EXPECT_EQ(nsis_arguments(s), "/P /R /UPDATE /ARGS");
  s.install_mode = InstallMode::quiet;
  s.program_args = {"--flag", "a b"};
  EXPECT_EQ(nsis_arguments(s), "/S /R /UPDATE /ARGS --flag \"a b\"");
  s.install_mode = InstallMode::basic_ui;
  s.installer_args = {"/D=x"};
  EXPECT_EQ(nsis_arguments(s), "/UPDATE /ARGS --flag \"a b\" /D=x");
}
