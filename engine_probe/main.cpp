// engine_probe: tells the installer whether a usable browser-engine runtime
// is installed. One JSON line on standard output; exit status 0 or 2.
// Arguments are ignored.
#include "core/verdict.hpp"
#include "platform/runtime_version.hpp"

#include <cstdio>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

int main()
{
    using namespace qor::engine_probe;
#ifdef _WIN32
    // The line ends with a bare LF: no text-mode translation.
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    const RuntimeVersionAnswer answer = query_runtime_version();
    const Verdict verdict = judge(answer.status, answer.text);
    const std::string line = verdict_line(verdict);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
    return exit_status(verdict);
}
