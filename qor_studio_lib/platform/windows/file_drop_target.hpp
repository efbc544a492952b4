/*
 * Implements the OLE drop target for a window. Each drag callback reads the dragged file list, if
 * there is one, and converts the cursor's screen position to the window's client coordinates. It
 * then hands an event name and a JSON payload to the Report callback. DragEnter caches the file
 * list in paths_, because DragOver receives no data object but must give the same answer.
 * DragLeave and Drop clear that cache. The effect offered is copy when there are files and none
 * otherwise, so the source is never asked to move or link.
 */
#pragma once
// The main window's own drop target: files dragged over the window are
// reported to the page as events and never opened or navigated to.
#include <windows.h>
#include <oleidl.h>
#include <shellapi.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace qor::shell::windows {

// Event names seen by the page's bridge listeners.
inline constexpr const char* kDragEnter = "qor://drag-enter";
inline constexpr const char* kDragOver = "qor://drag-over";
inline constexpr const char* kDragDrop = "qor://drag-drop";
inline constexpr const char* kDragLeave = "qor://drag-leave";

// Reference-counted COM object: the creator holds the first reference and must give it back with
// Release once every registration is revoked.
class FileDropTarget final : public IDropTarget {
 public:
  using Report = std::function<void(const char* event, nlohmann::json payload)>;
  // The window handle is used only to convert screen positions. The report callback runs
  // synchronously inside each OLE callback.
  FileDropTarget(HWND window, Report report) : window_(window), report_(std::move(report)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDropTarget)) {
      *out = static_cast<IDropTarget*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  // Deletes itself when the count reaches zero, so instances must be created with new and never
  // live on the stack.
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD, POINTL at, DWORD* effect) override {
    // Cached so that DragOver, which gets no data object, can answer with the same effect.
    paths_ = files_of(data);
    report_(kDragEnter, {{"paths", paths_}, {"position", position(at)}});
    return answer(effect);
  }
  HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL at, DWORD* effect) override {
    report_(kDragOver, {{"position", position(at)}});
    return answer(effect);
  }
  HRESULT STDMETHODCALLTYPE DragLeave() override {
    paths_.clear();
    report_(kDragLeave, nlohmann::json::object());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD, POINTL at, DWORD* effect) override {
    // Read fresh from the drop's own data object rather than from the cache.
    const auto paths = files_of(data);
    paths_.clear();
    report_(kDragDrop, {{"paths", paths}, {"position", position(at)}});
    return answer(effect, paths);
  }

 private:
  // Files are taken as a copy; anything else is refused.
  HRESULT answer(DWORD* effect) const { return answer(effect, paths_); }
  static HRESULT answer(DWORD* effect, const std::vector<std::string>& paths) {
    // A null effect pointer is tolerated. For example, two files give DROPEFFECT_COPY whatever the
    // source offered, and zero files give DROPEFFECT_NONE.
    if (effect) *effect = paths.empty() ? DROPEFFECT_NONE : DROPEFFECT_COPY;
    return S_OK;
  }

  nlohmann::json position(POINTL at) const {
    // OLE gives screen coordinates. For example, with the client area at (100, 200) on screen, the
    // point (150, 260) becomes (50, 60).
    POINT p{at.x, at.y};
    ScreenToClient(window_, &p);
    return {{"x", p.x}, {"y", p.y}};
  }

  static std::vector<std::string> files_of(IDataObject* data) {
    std::vector<std::string> out;
    if (!data) return out;
    FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium{};
    // A source without CF_HDROP in an HGLOBAL yields an empty list, so the drag is refused.
    if (FAILED(data->GetData(&format, &medium))) return out;
    if (auto drop = static_cast<HDROP>(GlobalLock(medium.hGlobal))) {
      // Index 0xFFFFFFFF asks DragQueryFileW for the number of files instead of a name.
      const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
      for (UINT i = 0; i < count; ++i) {
        const UINT length = DragQueryFileW(drop, i, nullptr, 0);
        // The length excludes the terminator, so one extra slot is allocated for it and trimmed
        // after the copy.
        std::wstring name(length + 1, L'\0');
        DragQueryFileW(drop, i, name.data(), length + 1);
        name.resize(length);
        // Sizing call. With an explicit input length no terminator is counted, so n is exactly the
        // UTF-8 byte count.
        const int n = WideCharToMultiByte(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), nullptr, 0,
                                          nullptr, nullptr);
        std::string utf8(static_cast<std::size_t>(n), '\0');
        WideCharToMultiByte(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), utf8.data(), n, nullptr, nullptr);
        out.push_back(std::move(utf8));
      }
      GlobalUnlock(medium.hGlobal);
    }
    // Runs whether or not the lock succeeded, freeing the medium the source handed over.
    ReleaseStgMedium(&medium);
    return out;
  }

  // Starts at one: the reference held by the code that called new.
  std::atomic<ULONG> refs_{1};
  HWND window_;
  Report report_;
  // Files of the drag in progress, held between DragEnter and DragLeave or Drop.
  std::vector<std::string> paths_;
};

}  // namespace qor::shell::windows
