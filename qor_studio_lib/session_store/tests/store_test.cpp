/*
 * Platform-neutral tests of the remembered-session store, run through the same command functions
 * the UI calls. They cover round trips, size limits, a write stopped before its rename, concurrent
 * writers with a reader, a directory or link at the store path, damaged or non-UTF-8 stored files,
 * refused callers, the QA slot that stands in for the file while a profile is present, and strict
 * UTF-8 checking. Each test starts from StoreTest's empty private folder. Most compare the stored
 * bytes before and after a refused operation to show the file was left untouched.
 */
#include <atomic>
#include <string>
#include <thread>

#include "session_store/platform.hpp"
#include "session_store/secure_memory.hpp"
#include "store_fixture.hpp"

namespace {

using namespace store_test;
using qor::commands::Caller;

const std::string kMaterial = R"({"username":"ivanova","refresh":"r-1","auto":true})";

TEST_F(StoreTest, RoundTripOverwriteAndClear) {
  // An absent file is success with a null value, not an error.
  expect_null(read());  // nothing written yet
  expect_null(write(kMaterial));
  expect_material(read(), kMaterial);
  // A successful write renames the temporary file away.
  EXPECT_FALSE(fs::exists(temp));

  // The file holds protected bytes, not the material.
  const auto stored = file_bytes(path);
  ASSERT_FALSE(stored.empty());
  // No plaintext field of the material may appear anywhere in the stored bytes.
  EXPECT_EQ(std::string(stored.begin(), stored.end()).find("ivanova"), std::string::npos);

  // Multi-byte UTF-8 material must survive the round trip byte for byte.
  const std::string russian = R"({"username":"Пётр Иванов","refresh":"ключ","auto":false})";
  expect_null(write(russian));
  expect_material(read(), russian);

  expect_null(clear());
  EXPECT_FALSE(fs::exists(path));
  expect_null(read());
  expect_null(clear());  // clearing twice succeeds
}

TEST_F(StoreTest, MaterialSizeLimits) {
  expect_null(write(kMaterial));
  const auto before = file_bytes(path);

  expect_error(write(""), s::kStore);
  // The limit is inclusive: 32768 bytes are accepted, 32769 refused.
  const std::string largest(s::kMaxMaterialBytes, 'a');
  const std::string too_large(s::kMaxMaterialBytes + 1, 'b');
  expect_error(write(too_large), s::kStore);
  EXPECT_EQ(file_bytes(path), before);  // refused writes leave the old file as it was
  expect_material(read(), kMaterial);

  // 32768 bytes plus the protection overhead must stay within kMaxStoredBytes (32768 + 4096 =
  // 36864), or the store would write a file it cannot read.
  expect_null(write(largest));
  expect_material(read(), largest);  // the largest material can be read back
}

TEST_F(StoreTest, AWriteInterruptedBeforeTheRenameKeepsTheOldMaterial) {
  expect_null(write(kMaterial));
  const auto before = file_bytes(path);
  // Returning false stops the write after the temporary file is complete, just as a crash before
  // the rename would.
  s::testing::set_before_replace_hook([] { return false; });
  expect_error(write(R"({"username":"new"})"), s::kStore);
  EXPECT_TRUE(fs::exists(temp));  // the temporary file is left behind
  EXPECT_EQ(file_bytes(path), before);
  expect_material(read(), kMaterial);

  s::testing::set_before_replace_hook(nullptr);
  expect_null(clear());  // clear leaves the temporary file
  EXPECT_TRUE(fs::exists(temp));
  expect_null(write("second"));  // the next write truncates it and renames
  EXPECT_FALSE(fs::exists(temp));
  expect_material(read(), "second");
}

TEST_F(StoreTest, WritersAtOnceNeverInstallAHalfWrittenFile) {
  // Two writers (threads here, programs in use: the lock holds for both) of
  // different lengths, and a reader. Each write succeeds, each read sees one
  // complete material, and the last rename wins.
  constexpr int kWrites = 40;
  // Writer a's text is about 3000 bytes and b's 20, so a torn file shows as a mismatch; for
  // example material('b', 7) is "b:7:" followed by 20 b's.
  const auto material = [](char writer, int n) {
    return std::string(1, writer) + ":" + std::to_string(n) + ":" + std::string(writer == 'a' ? 3000 : 20, writer);
  };
  std::atomic<bool> writing{true};
  std::atomic<int> failed_writes{0}, bad_reads{0}, reads{0};
  auto writer = [&](char id) {
    for (int n = 0; n < kWrites; ++n) {
      if (!write(material(id, n)).ok) ++failed_writes;
    }
  };
  std::thread reader([&] {
    while (writing) {
      const auto r = read();
      ++reads;
      if (!r.ok) {
        ++bad_reads;
        continue;
      }
      // Null appears only before the first rename has landed.
      if (r.value.is_null()) continue;
      const auto text = r.value.get<std::string>();
      // substr(2) skips the letter and colon, and stoi stops at the next colon, recovering n so
      // the expected text can be rebuilt and compared.
      const int n = std::stoi(text.substr(2));
      if (text != material(text[0], n)) ++bad_reads;
    }
  });
  std::thread a(writer, 'a'), b(writer, 'b');
  a.join();
  b.join();
  // The reader stops only after both writers have joined, so it overlaps every write.
  writing = false;
  reader.join();
  EXPECT_EQ(failed_writes, 0);
  EXPECT_EQ(bad_reads, 0) << "of " << reads << " reads";
  const auto last = read();
  ASSERT_TRUE(last.ok);
  const auto text = last.value.get<std::string>();
  // Either writer's last rename may land last, so both endings are accepted.
  EXPECT_TRUE(text == material('a', kWrites - 1) || text == material('b', kWrites - 1)) << text.substr(0, 12);
}

TEST_F(StoreTest, ADirectoryAtThePathIsAStoreFailure) {
  // A folder at the store path makes every operation fail and is never removed by clear.
  fs::create_directories(path);
  expect_error(read(), s::kStore);
  expect_error(write(kMaterial), s::kStore);
  expect_error(clear(), s::kStore);
  EXPECT_TRUE(fs::is_directory(path));
}

TEST_F(StoreTest, ALinkAtThePathIsNotFollowed) {
  // A link to a perfectly good store file still reads as "store".
  expect_null(write(kMaterial));
  const fs::path target = path.parent_path() / "elsewhere.dpapi";
  fs::rename(path, target);
#ifdef _WIN32
  // Windows may refuse links (no developer mode), and wine accepts the call
  // and creates nothing; the link rule itself is covered by a table test there.
  if (!make_file_link(target, path)) GTEST_SKIP() << "this Windows system creates no symbolic links";
#else
  ASSERT_TRUE(make_file_link(target, path));
#endif
  // Confirms a link was really made before the assertions depend on it.
  ASSERT_EQ(qor::session_store::platform::query_entry(path).kind, qor::session_store::platform::EntryKind::Link);
  expect_error(read(), s::kStore);
  // Clear unlinks the entry itself, so the link goes and its target stays.
  expect_null(clear());  // removes the link, not its target
  EXPECT_EQ(qor::session_store::platform::query_entry(path).kind, qor::session_store::platform::EntryKind::Missing);
  EXPECT_TRUE(fs::exists(target));
}

TEST_F(StoreTest, DamagedFilesReadAsStore) {
  expect_null(write(kMaterial));
  const auto good = file_bytes(path);
  ASSERT_GT(good.size(), 8u);

  std::vector<std::vector<char>> damaged;
  // One bit is flipped at the first, middle and last byte, so damage anywhere in the protected
  // form must be caught.
  for (std::size_t at : {std::size_t{0}, good.size() / 2, good.size() - 1}) {
    auto flipped = good;
    flipped[at] = static_cast<char>(flipped[at] ^ 0x01);
    damaged.push_back(flipped);
  }
  damaged.emplace_back(good.begin(), good.end() - 1);  // truncated
  damaged.emplace_back();                             // empty
  damaged.emplace_back(std::vector<char>(200, 'x'));  // not protected at all
  auto longer = good;
  // One byte over kMaxStoredBytes exercises the size limit rather than the decryption.
  longer.resize(s::kMaxStoredBytes + 1, 0);  // too large to be opened
  damaged.push_back(longer);

  for (std::size_t i = 0; i < damaged.size(); ++i) {
    put_file(path, damaged[i]);
    expect_error(read(), s::kStore);
  }
  put_file(path, good);
  expect_material(read(), kMaterial);
}

TEST_F(StoreTest, ProtectedTextThatIsNotUtf8ReadsAsStore) {
  ASSERT_TRUE(qor::session_store::platform::create_folders(path.parent_path()));
  // 0x28 cannot continue the sequence 0xC3 starts, so the text is invalid UTF-8 even though it
  // unprotects correctly.
  const unsigned char not_utf8[] = {'{', 0xC3, 0x28, '}'};
  // protect is called directly to store text that write would refuse; the folder must exist first
  // because protect keeps its key there on Linux.
  const auto bytes = qor::session_store::platform::protect(not_utf8, path.parent_path());
  ASSERT_TRUE(bytes.has_value());
  put_file(path, std::vector<char>(bytes->begin(), bytes->end()));
  expect_error(read(), s::kStore);
}

TEST_F(StoreTest, OnlyTheMainWindowOfTheAppReachesTheStore) {
  expect_null(write(kMaterial));
  const auto before = file_bytes(path);
  // Each caller differs from kMain in one respect: label case, another label, a foreign origin or
  // no origin at all.
  for (const Caller& caller : {Caller{"Main", "qor://localhost/"}, Caller{"second", "qor://localhost/"},
                               Caller{"main", "https://app.example/"}, Caller{"main", std::nullopt}}) {
    expect_error(qor::commands::remembered_session_read(caller), s::kStore);
    expect_error(qor::commands::remembered_session_write(caller, "other"), s::kStore);
    expect_error(qor::commands::remembered_session_clear(caller), s::kStore);
  }
  EXPECT_EQ(file_bytes(path), before);
  expect_material(read(), kMaterial);
}

TEST_F(StoreTest, AQaProfileUsesTheSlotAndNeverTheFile) {
  expect_null(write(kMaterial));
  const auto before = file_bytes(path);
  // With a profile set, commands route to the in-memory slot; the file must stay byte for byte the
  // same and no profile folder may appear.
  qor::qa::testing::set_profile_directory(root / "qa");

  EXPECT_EQ(s::resolve_store_path().error, s::kOwnerStoreForbidden);
  expect_null(read());  // the slot starts empty, whatever the file holds
  expect_error(qor::commands::remembered_session_read(Caller{"other", "qor://localhost/"}), s::kStore);
  expect_null(write("slot"));
  expect_material(read(), "slot");
  // The slot applies the same limits but reports them as qa_session.
  expect_error(write(""), s::kQaSession);
  expect_error(write(std::string(s::kMaxMaterialBytes + 1, 'x')), s::kQaSession);
  expect_material(read(), "slot");
  expect_null(write(std::string(s::kMaxMaterialBytes, 'y')));
  expect_null(clear());
  expect_null(read());
  expect_null(clear());

  EXPECT_EQ(file_bytes(path), before);
  EXPECT_FALSE(fs::exists(root / "qa"));
  qor::qa::testing::set_profile_directory(std::nullopt);
  // Removing the profile routes back to the file, which still holds the earlier material.
  expect_material(read(), kMaterial);
}

TEST_F(StoreTest, AFailureWhileTheSlotIsHeldMakesItUnusable) {
  qor::qa::testing::set_profile_directory(root / "qa");
  expect_null(write("kept"));
  // The fault runs inside the slot's lock before the operation, so its throw poisons the slot.
  s::testing::set_qa_slot_fault([] { throw std::runtime_error("failed while held"); });
  expect_error(read(), s::kQaSession);
  s::testing::set_qa_slot_fault(nullptr);
  // Clearing the fault does not revive the slot; only reset_qa_slot does, which TearDown calls.
  expect_error(read(), s::kQaSession);
  expect_error(write("again"), s::kQaSession);
  expect_error(clear(), s::kQaSession);
}

TEST(Utf8, StrictDecoding) {
  struct Case {
    std::string text;
    bool ok;
  };
  // Valid cases include the largest values of the three- and four-byte ranges; invalid ones cover
  // truncation, a bad continuation, overlong forms, a surrogate, a value above U+10FFFF, a
  // five-byte form and a stray continuation byte.
  const std::vector<Case> cases = {
      {"plain", true},          {"Пётр", true},          {"\xE2\x82\xAC", true},       {"\xF0\x9F\x98\x80", true},
      {"\xC3", false},          {"\xC3\x28", false},      {"\xC0\xAF", false},          {"\xE0\x80\xAF", false},
      {"\xED\xA0\x80", false},  {"\xF4\x90\x80\x80", false}, {"\xF8\x88\x80\x80\x80", false}, {"\x80", false},
      {"\xEF\xBF\xBF", true},   {"\xF4\x8F\xBF\xBF", true},
  };
  for (const auto& c : cases) EXPECT_EQ(qor::session_store::is_valid_utf8(c.text), c.ok) << c.text;
}

}  // namespace
