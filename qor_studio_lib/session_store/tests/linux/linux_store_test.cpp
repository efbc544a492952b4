/*
 * Linux-only checks of the file store, built on the shared StoreTest fixture. They cover how the
 * store path is resolved from XDG_DATA_HOME and HOME, and the modes left on the key, the store
 * file, the lock file and the folder. They also cover how reads and writes react to a key that is
 * missing, belongs to other bytes, can be reached by others or is a link. Each test drives the
 * store through the fixture's command helpers and inspects the files directly.
 */
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "../store_fixture.hpp"

namespace {

using namespace store_test;

const std::string kMaterial = R"({"username":"ivanova","refresh":"r-1","auto":true})";

class LinuxStoreTest : public StoreTest {
 protected:
  // The protection code keeps its key beside the store file, in the store's own folder.
  fs::path key() const { return path.parent_path() / "remembered-session.key"; }
  // lstat reports a link's own mode rather than its target's; masking with 07777 drops the
  // file-type bits, so a regular file created 0600 yields exactly 0600.
  static unsigned mode_of(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
  }
};

// Puts a variable back on scope exit, or unsets it when it was unset before, so one test's HOME or
// XDG_DATA_HOME does not reach the next.
class EnvGuard {
 public:
  explicit EnvGuard(const char* name) : name_(name) {
    if (const char* v = std::getenv(name)) old_ = v;
  }
  ~EnvGuard() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST_F(LinuxStoreTest, TheStoreLivesInTheXdgDataFolder) {
  EnvGuard xdg("XDG_DATA_HOME"), home("HOME");
  // nullopt drops the fixture's root/data override, so resolve_store_path consults the environment
  // again.
  s::testing::set_local_data_folder(std::nullopt);
  ::setenv("XDG_DATA_HOME", (root / "xdg").c_str(), 1);
  ::setenv("HOME", (root / "home").c_str(), 1);
  EXPECT_EQ(s::resolve_store_path().path, root / "xdg" / "ru.qorstudio.desktop" / "remembered-session.dpapi");
  // absolute_env accepts only a value starting with '/', so both an empty and a relative
  // XDG_DATA_HOME fall back to HOME/.local/share.
  for (const char* ignored : {"", "relative/data"}) {
    ::setenv("XDG_DATA_HOME", ignored, 1);
    EXPECT_EQ(s::resolve_store_path().path,
              root / "home" / ".local" / "share" / "ru.qorstudio.desktop" / "remembered-session.dpapi");
  }
  ::unsetenv("XDG_DATA_HOME");
  // root/home does not exist yet, so this write must create every folder on the way to the store
  // file.
  expect_null(write(kMaterial));
  expect_material(read(), kMaterial);
  EXPECT_TRUE(fs::is_regular_file(root / "home/.local/share/ru.qorstudio.desktop/remembered-session.dpapi"));
}

TEST_F(LinuxStoreTest, KeyAndFilesArePrivateToTheUser) {
  expect_null(write(kMaterial));
  EXPECT_EQ(mode_of(key()), 0600u);
  EXPECT_EQ(mode_of(path), 0600u);
  EXPECT_EQ(mode_of(path.parent_path()), 0700u);
  // The key file holds the raw key only, so its size equals libsodium's key length for this
  // cipher.
  EXPECT_EQ(fs::file_size(key()), crypto_aead_xchacha20poly1305_ietf_KEYBYTES);
  EXPECT_EQ(mode_of(path.parent_path() / "remembered-session.lock"), 0600u);
  // Only the key, the store file and the (empty) lock file are left in the folder.
  std::vector<std::string> names;
  // A successful write leaves no temporary file behind, so exactly these three names remain.
  for (const auto& e : fs::directory_iterator(path.parent_path())) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"remembered-session.dpapi", "remembered-session.key", "remembered-session.lock"}));
}

TEST_F(LinuxStoreTest, AFileProtectedUnderAnotherKeyReadsAsStore) {
  expect_null(write(kMaterial));
  const auto first_key = file_bytes(key());
  // Another user's (or machine's) key: same place, same mode, other bytes.
  fs::remove(key());
  expect_error(read(), s::kStore);  // no key at all
  expect_null(write("other"));      // a new key is made
  EXPECT_NE(file_bytes(key()), first_key);
  const auto other = file_bytes(path);
  // The old key now sits beside a file protected under the new key; chmod keeps its mode at 0600
  // so the refusal comes from the wrong key alone, not from the mode check.
  put_file(key(), first_key);
  ::chmod(key().c_str(), 0600);
  expect_error(read(), s::kStore);
  put_file(path, other);
  expect_error(read(), s::kStore);
}

TEST_F(LinuxStoreTest, AKeyFileOthersCanReachIsRefused) {
  expect_null(write(kMaterial));
  // Each mode gives the group or others read or write; reading and writing must both refuse while
  // any such bit is set.
  for (unsigned mode : {0640u, 0604u, 0620u, 0602u, 0644u}) {
    ASSERT_EQ(::chmod(key().c_str(), mode), 0);
    expect_error(read(), s::kStore);
    expect_error(write("new"), s::kStore);
  }
  // The refused writes changed nothing, so the original material reads again at 0600.
  ASSERT_EQ(::chmod(key().c_str(), 0600), 0);
  expect_material(read(), kMaterial);

  // A link in place of the key file is not followed either.
  const auto moved = path.parent_path() / "key-elsewhere";
  // The real key keeps its bytes and mode; only the link at its place is wrong.
  fs::rename(key(), moved);
  fs::create_symlink(moved, key());
  expect_error(read(), s::kStore);
  expect_error(write("new"), s::kStore);
}

}  // namespace
