// Test support for wine: wine's comctl32 provides the version 6 controls
// (class redirection through the manifest, custom draw, subclassing) but its
// DllGetVersion always answers 5.81. This patches the loaded library's
// DllGetVersion so that it answers 6.0, as the Windows library does. x86-64
// only; used by the plug-in tests and the test installer, never shipped.
#pragma once

#include <windows.h>
#include <shlwapi.h>

#include <cstring>

namespace qor::brand::testing {

inline HRESULT CALLBACK answer_version_6(DLLVERSIONINFO* info)
{
    if (info == nullptr || info->cbSize < sizeof(DLLVERSIONINFO)) {
        return E_INVALIDARG;
    }
    info->dwMajorVersion = 6;
    info->dwMinorVersion = 0;
    info->dwBuildNumber = 0;
    info->dwPlatformID = DLLVER_PLATFORM_NT;
    return S_OK;
}

inline bool make_common_controls_report_v6()
{
#if defined(__x86_64__)
    HMODULE comctl = GetModuleHandleW(L"comctl32.dll");
    if (comctl == nullptr) {
        return false;
    }
    auto* target = reinterpret_cast<unsigned char*>(GetProcAddress(comctl, "DllGetVersion"));
    if (target == nullptr) {
        return false;
    }
    // mov rax, imm64; jmp rax
    unsigned char code[12] = {0x48, 0xB8, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xE0};
    const auto address = reinterpret_cast<unsigned long long>(&answer_version_6);
    std::memcpy(code + 2, &address, sizeof(address));
    DWORD old = 0;
    if (!VirtualProtect(target, sizeof(code), PAGE_EXECUTE_READWRITE, &old)) {
        return false;
    }
    std::memcpy(target, code, sizeof(code));
    VirtualProtect(target, sizeof(code), old, &old);
    FlushInstructionCache(GetCurrentProcess(), target, sizeof(code));
    return true;
#else
    return false;
#endif
}

}  // namespace qor::brand::testing
