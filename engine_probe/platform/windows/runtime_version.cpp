// Windows: asks the WebView2 loader (WebView2Loader.dll, loaded at run time
// from the program's own folder or the system folder) for the version of the
// installed runtime, with no explicit runtime folder.
#include "platform/runtime_version.hpp"

#include "core/verdict.hpp"

#include <windows.h>
#include <objbase.h>

namespace qor::engine_probe {

namespace {

// The loader's exported version query (STDAPI).
using GetVersionString = HRESULT(STDAPICALLTYPE*)(PCWSTR browser_executable_folder, LPWSTR* version_info);

constexpr char kVersionQueryName[] = "GetAvailableCoreWebView2BrowserVersionString";

}  // namespace

RuntimeVersionAnswer query_runtime_version()
{
    // Only the program's folder and System32 are searched, never the current
    // directory, so that a stray DLL in the installer's working folder is not
    // picked up.
    HMODULE loader = LoadLibraryExW(L"WebView2Loader.dll", nullptr,
                                    LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (loader == nullptr) {
        return {kStatusNotFound, {}};
    }
    auto query = reinterpret_cast<GetVersionString>(
        reinterpret_cast<void*>(GetProcAddress(loader, kVersionQueryName)));
    if (query == nullptr) {
        return {static_cast<std::int32_t>(HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND)), {}};
    }

    LPWSTR version = nullptr;
    const HRESULT status = query(nullptr, &version);
    RuntimeVersionAnswer answer;
    answer.status = static_cast<std::int32_t>(status);
    if (version != nullptr) {
        static_assert(sizeof(wchar_t) == sizeof(char16_t));
        answer.text = version_text(reinterpret_cast<const char16_t*>(version));
        CoTaskMemFree(version);
    }
    return answer;
}

}  // namespace qor::engine_probe
