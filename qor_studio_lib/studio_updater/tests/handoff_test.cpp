/*
 * Tests the hand-over pieces without starting anything: installer recognition by leading bytes,
 * command-line quoting, and NSIS arguments per install mode. It also takes installers out of ZIP
 * archives that python3 builds, and runs hand_over itself through a recording launcher, with
 * TMPDIR pointed at a scratch folder.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "studio_updater/handoff.hpp"
#include "studio_updater/zip_member.hpp"
#include "test_support.hpp"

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
  // Recognition needs the whole signature. A lone "M", a reversed "ZM", a cut-off four-byte prefix
  // and an empty span all give unknown.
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
  // A trailing backslash stays single when no quotes are added, but doubles before an added
  // closing quote, as in "C:\my dir\". A backslash before a quote becomes three, and a tab forces
  // quoting just as a space does.
  for (const auto& c : cases) EXPECT_EQ(escape_argument(c.in), c.out) << c.in;
}

TEST(HandOff, InstallerArgumentsPerMode) {
  Settings s = default_settings();
  // Passive mode gives "/P /R", quiet gives "/S /R" and basic UI gives no mode arguments. Program
  // arguments are escaped, and configured installer arguments come last.
  EXPECT_EQ(nsis_arguments(s), "/P /R /UPDATE /ARGS");
  s.install_mode = InstallMode::quiet;
  s.program_args = {"--flag", "a b"};
  EXPECT_EQ(nsis_arguments(s), "/S /R /UPDATE /ARGS --flag \"a b\"");
  s.install_mode = InstallMode::basic_ui;
  s.installer_args = {"/D=x"};
  EXPECT_EQ(nsis_arguments(s), "/UPDATE /ARGS --flag \"a b\" /D=x");
}

namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds a ZIP archive with Python's zipfile: members (name, bytes), deflated or stored.
Bytes make_zip(const qor::update::testing::TempDir& dir, const std::vector<std::pair<std::string, Bytes>>& members,
               bool deflate) {
  // A python3 subprocess writes the archive. An empty result means that step failed, which callers
  // catch with ASSERT_FALSE(zip.empty()).
  std::string script = "import zipfile,sys\nz=zipfile.ZipFile(sys.argv[1],'w',zipfile.";
  script += deflate ? "ZIP_DEFLATED" : "ZIP_STORED";
  script += ")\n";
  for (std::size_t i = 0; i < members.size(); ++i) {
    const auto part = dir.path() / ("m" + std::to_string(i));
    std::ofstream(part, std::ios::binary)
        .write(reinterpret_cast<const char*>(members[i].second.data()),
               static_cast<std::streamsize>(members[i].second.size()));
    script += "z.write(r'" + part.string() + "', '" + members[i].first + "')\n";
  }
  script += "z.close()\n";
  const auto py = dir.path() / "zip.py";
  std::ofstream(py) << script;
  const auto out = dir.path() / "out.zip";
  if (std::system(("python3 '" + py.string() + "' '" + out.string() + "'").c_str()) != 0) return {};
  std::ifstream in(out, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes exe(std::size_t size) {
  // Seeded pseudo-random bytes with an "MZ" start, which installer_kind reads as nsis.
  auto b = qor::update::testing::pseudo_random_bytes(size, 5);
  b[0] = 'M';
  b[1] = 'Z';
  return b;
}

}  // namespace

TEST(HandOff, TakesTheInstallerOutOfAZip) {
  qor::update::testing::TempDir dir;
  const Bytes installer = exe(300000);
  const Bytes text = {'h', 'i'};
  for (bool deflate : {true, false}) {
    auto zip = make_zip(dir, {{"readme.txt", text}, {"setup/QOR-update.EXE", installer}}, deflate);
    ASSERT_FALSE(zip.empty());
    EXPECT_EQ(installer_kind(zip), InstallerKind::zip);
    auto member = installer_from_zip(zip);
    ASSERT_TRUE(member);
    EXPECT_EQ(member->name, "setup/QOR-update.EXE");
    EXPECT_EQ(member->bytes, installer);

    // Halving the archive drops its end, where the ZIP central directory sits, so extraction must
    // fail rather than return part of a member.
    zip.resize(zip.size() / 2);
    EXPECT_FALSE(installer_from_zip(zip));
  }
  EXPECT_FALSE(installer_from_zip(make_zip(dir, {{"readme.txt", text}}, true)));
  // A corrupted installer member fails its CRC.
  auto stored = make_zip(dir, {{"a.exe", installer}}, false);
  // The 30-byte fixed local header plus the five-byte name "a.exe" puts this flip 1000 bytes into
  // the stored installer data, so only the CRC can catch it.
  stored[30 + 5 + 1000] ^= 1;
  EXPECT_FALSE(installer_from_zip(stored));
}

namespace {
class Recorder final : public InstallerLauncher {
 public:
  void open(const std::filesystem::path& f, const std::string& a) override {
    file = f;
    arguments = a;
    // Only an opened .exe file is read back; any other file reads `target` instead.
    std::ifstream in(f.extension() == ".exe" ? f : target, std::ios::binary);
    contents.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  void exit_process(int status) override { exit_status = status; }
  std::filesystem::path file, target;
  std::string arguments;
  Bytes contents;
  int exit_status = -1;
};
}  // namespace

TEST(HandOff, StartsTheUnpackedOrMsiInstaller) {
  qor::update::testing::TempDir dir;
  // TMPDIR points the temporary folder that hand_over writes into at this test's scratch folder.
  setenv("TMPDIR", dir.path().c_str(), 1);
  auto recorder = std::make_shared<Recorder>();
  set_installer_launcher(recorder);
  qor::update::Release release;
  release.version = "1.2.3";
  Settings settings = default_settings();

  const Bytes installer = exe(4096);
  // The single executable member is unpacked and opened as product-version-installer.exe. A
  // nullopt result means the installer was handed over.
  EXPECT_FALSE(hand_over(release, make_zip(dir, {{"q.exe", installer}}, true), settings));
  EXPECT_EQ(recorder->file.filename(), "QOR STUDIO-1.2.3-installer.exe");
  EXPECT_EQ(recorder->contents, installer);
  EXPECT_EQ(recorder->arguments, "/P /R /UPDATE /ARGS");
  EXPECT_EQ(recorder->exit_status, 0);

  Bytes msi = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1, 1, 2, 3};
  // SYSTEMROOT is set before the MSI case, whose opened file is msiexec.exe. Its arguments carry
  // "/i", the saved .msi name and the passive-mode options.
  setenv("SYSTEMROOT", "C:\\Windows", 1);
  EXPECT_FALSE(hand_over(release, msi, settings));
  EXPECT_EQ(recorder->file.filename(), "msiexec.exe");
  EXPECT_NE(recorder->arguments.find("/i "), std::string::npos);
  EXPECT_NE(recorder->arguments.find("QOR STUDIO-1.2.3-installer.msi"), std::string::npos);
  EXPECT_NE(recorder->arguments.find(" /passive /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"\""),
            std::string::npos);

  recorder->exit_status = -1;
  // Unknown bytes, and a zip without an executable member, give the same reason, and the launcher
  // is never called, as the untouched exit status shows.
  EXPECT_EQ(hand_over(release, Bytes{'#', '!'}, settings), "invalid updater binary format");
  EXPECT_EQ(hand_over(release, make_zip(dir, {{"a.txt", installer}}, true), settings),
            "invalid updater binary format");
  EXPECT_EQ(recorder->exit_status, -1);  // nothing was started

  // Restores the platform launcher and the environment so that later tests start nothing.
  set_installer_launcher(nullptr);
  unsetenv("SYSTEMROOT");
  unsetenv("TMPDIR");
}
