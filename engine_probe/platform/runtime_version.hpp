// The platform's query for the version of the installed browser-engine
// runtime. Windows: the WebView2 loader; Linux: the WebKitGTK library.
#pragma once

#include <cstdint>
#include <string>

namespace qor::engine_probe {

struct RuntimeVersionAnswer {
    std::int32_t status = 0;  // HRESULT-style: negative means failure
    std::string text;         // the returned version text (UTF-8), or empty
};

RuntimeVersionAnswer query_runtime_version();

}  // namespace qor::engine_probe
