// Stress run of the remembered-session store (not a test): two writer
// processes and one reader process share one store folder, as two copies of
// the program would. Prints what the reader saw and the write latencies.
//   session_store_stress [rounds]
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "commands/command_contract.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
// All three processes and the final check pass the same caller, so they read and write the same
// remembered session.
const qor::commands::Caller kMain{"main", "qor://localhost/index.html"};

// Writers of different lengths, so a file mixed from two writes shows.
std::string material(char writer, int n) {
  // For example, material('b', 7) is "b:7:" followed by 40 'b's; writer 'a' appends 3000 'a's
  // instead.
  return std::string(1, writer) + ":" + std::to_string(n) + ":" + std::string(writer == 'a' ? 3000 : 40, writer);
}

// Accepts only text identical to what material() would build from the text's own writer letter and
// number. Truncated text, or text mixed from two writes, fails that comparison.
bool is_material(const std::string& text) {
  if (text.size() < 4 || (text[0] != 'a' && text[0] != 'b') || text[1] != ':') return false;
  const auto colon = text.find(':', 2);
  if (colon == std::string::npos) return false;
  const int n = std::atoi(text.substr(2, colon - 2).c_str());
  return text == material(text[0], n);
}

// One write's latency in milliseconds per entry, plus the number of writes that did not report ok.
struct WriterFigures {
  int failed = 0;
  std::vector<double> ms;
};

// Writes material 0 to rounds-1 in order, timing each. The report holds the failure count first,
// then one latency per line, which is the order main reads it back in.
int run_writer(char id, int rounds, const fs::path& report) {
  WriterFigures f;
  for (int n = 0; n < rounds; ++n) {
    const auto t0 = Clock::now();
    const auto r = qor::commands::remembered_session_write(kMain, material(id, n));
    f.ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    if (!r.ok) ++f.failed;
  }
  std::ofstream out(report);
  out << f.failed << "\n";
  for (double v : f.ms) out << v << "\n";
  return 0;
}

// Polls until the stop file appears. Each read counts as failed (not ok), empty (null value), torn
// (not a whole material) or good. The report is one line of four numbers.
int run_reader(const fs::path& stop, const fs::path& report) {
  long reads = 0, empty = 0, torn = 0, failed = 0;
  while (!fs::exists(stop)) {
    const auto r = qor::commands::remembered_session_read(kMain);
    ++reads;
    if (!r.ok) {
      ++failed;
    } else if (r.value.is_null()) {
      ++empty;
    } else if (!is_material(r.value.get<std::string>())) {
      ++torn;
    }
  }
  std::ofstream(report) << reads << " " << empty << " " << torn << " " << failed << "\n";
  return 0;
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

// The child re-executes this program via /proc/self/exe; args[1] selects the mode that main
// dispatches on. If exec fails, the child exits with 127, which wait_ok treats as failure.
pid_t spawn(const std::vector<std::string>& args) {
  const pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv("/proc/self/exe", argv.data());
    _exit(127);
  }
  return pid;
}

bool wait_ok(pid_t pid) {
  int status = 0;
  // True only for a normal exit with status 0.
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  // Child modes need exactly these argument counts; anything else is the parent run, where argv[1]
  // is the round count.
  if (mode == "writer" && argc == 5) return run_writer(argv[2][0], std::atoi(argv[3]), argv[4]);
  if (mode == "reader" && argc == 4) return run_reader(argv[2], argv[3]);

  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
  // The folder name includes the process id, so concurrent runs do not share a store.
  const fs::path work = fs::temp_directory_path() / ("qor-session-stress-" + std::to_string(getpid()));
  fs::create_directories(work / "data");
  // Set before the children are spawned, so they inherit it; the parent's final read uses the same
  // folder.
  setenv("XDG_DATA_HOME", (work / "data").c_str(), 1);  // the children's local data folder

  const auto t0 = Clock::now();
  // The reader starts first so that it is already polling when the first write lands.
  const pid_t reader = spawn({"stress", "reader", (work / "stop").string(), (work / "reader.txt").string()});
  const pid_t a = spawn({"stress", "writer", "a", std::to_string(rounds), (work / "a.txt").string()});
  const pid_t b = spawn({"stress", "writer", "b", std::to_string(rounds), (work / "b.txt").string()});
  // `&` rather than `&&`, so both writers are waited on even when the first one failed.
  const bool writers_ok = wait_ok(a) & wait_ok(b);
  const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  // Created only after both writers have ended, so the reader covers the whole writing period.
  std::ofstream(work / "stop") << "";
  const bool reader_ok = wait_ok(reader);

  int failed_writes = 0;
  std::vector<double> ms;
  for (const char* name : {"a.txt", "b.txt"}) {
    std::ifstream in(work / name);
    int failed = 0;
    in >> failed;
    failed_writes += failed;
    for (double v; in >> v;) ms.push_back(v);
  }
  long reads = 0, empty = 0, torn = 0, failed_reads = 0;
  std::ifstream(work / "reader.txt") >> reads >> empty >> torn >> failed_reads;

  const auto last = qor::commands::remembered_session_read(kMain);
  const bool final_ok = last.ok && last.value.is_string();
  const std::string final_text = final_ok ? last.value.get<std::string>() : "";
  // Each writer's final write is material rounds-1, so the stored text must be one of those two.
  const bool final_is_a_last_write = final_text == material('a', rounds - 1) || final_text == material('b', rounds - 1);

  std::printf("session store stress: 2 writer processes x %d writes, 1 reader process\n", rounds);
  std::printf("  wall time             %.2f s (%.0f writes/s together)\n", seconds, 2.0 * rounds / seconds);
  std::printf("  write latency         p50 %.2f ms, p99 %.2f ms, max %.2f ms (lock wait, write, fsync, rename)\n",
              percentile(ms, 0.5), percentile(ms, 0.99), percentile(ms, 1.0));
  std::printf("  failed writes         %d\n", failed_writes);
  std::printf("  reads                 %ld (nothing stored yet: %ld)\n", reads, empty);
  std::printf("  torn reads            %ld\n", torn);
  std::printf("  failed reads          %ld\n", failed_reads);
  std::printf("  final file            %s\n", !final_ok                 ? "UNREADABLE"
                                           : final_is_a_last_write ? "readable, a writer's last material"
                                                                    : "readable, but not a last write");
  std::error_code ec;
  // The error_code overload reports a failed removal instead of throwing.
  fs::remove_all(work, ec);
  const bool ok = writers_ok && reader_ok && failed_writes == 0 && torn == 0 && failed_reads == 0 && final_ok &&
                  final_is_a_last_write;
  std::printf("  verdict               %s\n", ok ? "ok" : "FAILED");
  return ok ? 0 : 1;
}
