// Linux stand-in: the version of the installed WebKitGTK runtime, read from
// the library itself (loaded at run time, like the Windows loader), as
// "major.minor.micro". A library that cannot be loaded answers the same
// not-found status as a missing WebView2 loader.
#include "platform/runtime_version.hpp"

#include "core/verdict.hpp"

#include <dlfcn.h>

namespace qor::engine_probe {

namespace {

using VersionPart = unsigned int (*)();

constexpr std::int32_t kStatusProcNotFound = static_cast<std::int32_t>(0x8007007Fu);

}  // namespace

RuntimeVersionAnswer query_runtime_version()
{
    void* library = dlopen("libwebkit2gtk-4.1.so.0", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        return {kStatusNotFound, {}};
    }
    auto major = reinterpret_cast<VersionPart>(dlsym(library, "webkit_get_major_version"));
    auto minor = reinterpret_cast<VersionPart>(dlsym(library, "webkit_get_minor_version"));
    auto micro = reinterpret_cast<VersionPart>(dlsym(library, "webkit_get_micro_version"));
    if (major == nullptr || minor == nullptr || micro == nullptr) {
        return {kStatusProcNotFound, {}};
    }
    RuntimeVersionAnswer answer;
    answer.text = std::to_string(major()) + "." + std::to_string(minor()) + "." + std::to_string(micro());
    return answer;
}

}  // namespace qor::engine_probe
