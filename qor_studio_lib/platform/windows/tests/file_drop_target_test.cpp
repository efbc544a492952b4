// The main window's drop target, driven as OLE drives it.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/windows/file_drop_target.hpp"

namespace {

using qor::shell::windows::FileDropTarget;

// Data being dragged: a file list (CF_HDROP), or something else.
class DraggedData final : public IDataObject {
 public:
  // An empty list stands for non-file data: GetData then refuses every format, as a text drag
  // would.
  explicit DraggedData(std::vector<std::wstring> files) : files_(std::move(files)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDataObject)) {
      *out = this;
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // Fixed counts, because the object lives on the test's stack and must never be deleted through
  // Release.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override {
    // Refusing here is what makes the drop target's file list come out empty.
    if (files_.empty() || format->cfFormat != CF_HDROP) return DV_E_FORMATETC;
    std::wstring list;
    // Builds the double-NUL list CF_HDROP expects: each name followed by a NUL, then one more NUL.
    // For example, {a, b} becomes a\0b\0\0.
    for (const auto& f : files_) list += f + L'\0';
    list += L'\0';
    // The header is followed directly by the names, in UTF-16 code units.
    const SIZE_T bytes = sizeof(DROPFILES) + list.size() * sizeof(wchar_t);
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
    auto* drop = static_cast<DROPFILES*>(GlobalLock(memory));
    // pFiles is the offset of the first name from the start of the block, and fWide marks the
    // names as UTF-16.
    drop->pFiles = sizeof(DROPFILES);
    drop->fWide = TRUE;
    memcpy(reinterpret_cast<char*>(drop) + sizeof(DROPFILES), list.data(), list.size() * sizeof(wchar_t));
    GlobalUnlock(memory);
    // The HGLOBAL passes to the caller; with pUnkForRelease null, the caller's ReleaseStgMedium
    // frees it.
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = memory;
    medium->pUnkForRelease = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }

 private:
  std::vector<std::wstring> files_;
};

// One call of the drop target's report callback, captured for checking.
struct Reported {
  std::string event;
  nlohmann::json payload;
};

class DropTargetTest : public ::testing::Test {
 protected:
  // A popup has no frame or caption, so its client area starts at its screen origin (100, 200).
  // Every position expectation relies on this.
  void SetUp() override {
    // Client area at (100, 200) on the screen.
    window_ = CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 100, 200, 300, 300, nullptr, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(window_, nullptr);
    // The fixture owns the target's initial reference.
    target_ = new FileDropTarget(window_, [this](const char* event, nlohmann::json payload) {
      reported_.push_back({event, std::move(payload)});
    });
  }
  void TearDown() override {
    // Gives back the initial reference, which deletes the target.
    target_->Release();
    DestroyWindow(window_);
  }

  HWND window_ = nullptr;
  FileDropTarget* target_ = nullptr;
  std::vector<Reported> reported_;
};

TEST_F(DropTargetTest, FilesAreReportedAndNeverOpened) {
  // Non-ASCII names check that paths survive the UTF-16 to UTF-8 conversion unchanged.
  DraggedData files({L"C:\\чертежи\\корпус.step", L"D:\\b.stl"});
  const nlohmann::json paths = {"C:\\чертежи\\корпус.step", "D:\\b.stl"};
  const nlohmann::json at = {{"x", 50}, {"y", 60}};
  // The source offers every effect, and the target must narrow it to copy alone.
  DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
  // The screen point (150, 260) minus the client origin (100, 200) gives the expected (50, 60).
  EXPECT_EQ(target_->DragEnter(&files, 0, POINTL{150, 260}, &effect), S_OK);
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY));
  // Reset to move: DragOver must still answer copy, from the list cached at DragEnter.
  effect = DROPEFFECT_MOVE;
  EXPECT_EQ(target_->DragOver(0, POINTL{151, 261}, &effect), S_OK);
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY));
  effect = DROPEFFECT_COPY;
  EXPECT_EQ(target_->Drop(&files, 0, POINTL{150, 260}, &effect), S_OK);
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY));

  ASSERT_EQ(reported_.size(), 3u);
  EXPECT_EQ(reported_[0].event, "qor://drag-enter");
  EXPECT_EQ(reported_[0].payload, (nlohmann::json{{"paths", paths}, {"position", at}}));
  EXPECT_EQ(reported_[1].event, "qor://drag-over");
  // The screen point (151, 261) minus (100, 200) gives (51, 61).
  EXPECT_EQ(reported_[1].payload, (nlohmann::json{{"position", {{"x", 51}, {"y", 61}}}}));
  EXPECT_EQ(reported_[2].event, "qor://drag-drop");
  EXPECT_EQ(reported_[2].payload, (nlohmann::json{{"paths", paths}, {"position", at}}));
}

TEST_F(DropTargetTest, SomethingOtherThanFilesIsRefusedAndLeavingIsReported) {
  // No files, so GetData fails and the drag is refused.
  DraggedData text({});
  DWORD effect = DROPEFFECT_COPY;
  EXPECT_EQ(target_->DragEnter(&text, 0, POINTL{100, 200}, &effect), S_OK);
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE));
  EXPECT_EQ(target_->DragLeave(), S_OK);
  ASSERT_EQ(reported_.size(), 2u);
  // An empty drag still reports, with an empty paths array rather than a missing key.
  EXPECT_EQ(reported_[0].payload["paths"], nlohmann::json::array());
  EXPECT_EQ(reported_[1].event, "qor://drag-leave");
  EXPECT_EQ(reported_[1].payload, nlohmann::json::object());
}

}  // namespace
