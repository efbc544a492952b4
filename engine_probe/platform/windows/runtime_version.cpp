// Windows: asks the WebView2 loader (WebView2Loader.dll, loaded at run time
// from the program's own folder or the system folder) for the version of the
// installed runtime, with no explicit runtime folder. Without a loader, the
// runtime's own registration is read instead: the version value "pv" of its
// client key, per machine, then per user.
#include "platform/runtime_version.hpp"

#include "core/verdict.hpp"

#include <windows.h>
#include <objbase.h>

#include <string>
#include <utility>

namespace qor::engine_probe {

namespace {

// The loader's exported version query (STDAPI).
using GetVersionString = HRESULT(STDAPICALLTYPE*)(PCWSTR browser_executable_folder, LPWSTR* version_info);

constexpr char kVersionQueryName[] = "GetAvailableCoreWebView2BrowserVersionString";

// The runtime's client key, as its installer registers it.
constexpr wchar_t kClientKey[] =
    L"SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

// The "pv" value under the client key in one registry view; empty when the
// key or value is missing, is not a string, or is longer than a version can be.
std::u16string registered_version(HKEY root, DWORD view)
{
    wchar_t buffer[kVersionUnitLimit] = {};
    DWORD bytes = sizeof buffer;
    const LSTATUS status = RegGetValueW(root, kClientKey, L"pv", RRF_RT_REG_SZ | view, nullptr, buffer, &bytes);
    if (status != ERROR_SUCCESS) {
        return {};
    }
    static_assert(sizeof(wchar_t) == sizeof(char16_t));
    return std::u16string(reinterpret_cast<const char16_t*>(buffer));
}

// The installed runtime's version from the registry: the per-machine
// registration (the 32-bit view on 64-bit Windows, then the native view),
// then the per-user one. Empty and "0.0.0.0" count as not installed.
RuntimeVersionAnswer registry_answer()
{
    const std::pair<HKEY, DWORD> places[] = {
        {HKEY_LOCAL_MACHINE, RRF_SUBKEY_WOW6432KEY},
        {HKEY_LOCAL_MACHINE, RRF_SUBKEY_WOW6464KEY},
        {HKEY_CURRENT_USER, 0},
    };
    for (const auto& [root, view] : places) {
        const std::u16string units = registered_version(root, view);
        const std::string text = version_text(units.c_str());
        if (!text.empty() && text != "0.0.0.0") {
            return {0, text};
        }
    }
    return {kStatusNotFound, {}};
}

}  // namespace

RuntimeVersionAnswer query_runtime_version()
{
    // Only the program's folder and System32 are searched, never the current
    // directory, so that a stray DLL in the installer's working folder is not
    // picked up.
    HMODULE loader = LoadLibraryExW(L"WebView2Loader.dll", nullptr,
                                    LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (loader == nullptr) {
        return registry_answer();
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
