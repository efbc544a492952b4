// Test-only installer plug-in: makes wine's comctl32 report version 6 inside
// the test installer, before the branding plug-in checks it. The patched
// entry jumps into this DLL, so it pins itself in memory first.
#include "src/nsis_plugin_api.hpp"
#include "tests/common_controls_v6.hpp"

QOR_NSIS_EXPORT(ReportCommonControlsV6)
{
    (void)parent, (void)string_size, (void)variables, (void)stacktop, (void)extra;
    HMODULE self = nullptr;
    if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                           reinterpret_cast<LPCWSTR>(&qor::brand::testing::answer_version_6), &self)) {
        qor::brand::testing::make_common_controls_report_v6();
    }
}
