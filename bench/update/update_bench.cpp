// Installer download and verification over loopback, against the curl
// command-line tool and raw libsodium on the same bytes.
//
//   update_bench [MiB]   (default 128)
//
// Prints: transfer and end-to-end throughput of the bounded download, curl's
// throughput on the same server, the download's peak resident memory (measured
// in a child process that does nothing else), and verification time against
// BLAKE2b-512 + Ed25519 done directly with libsodium.
#include <sodium.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "qor/update/download.hpp"
#include "qor/update/minisign.hpp"
#include "test_support.hpp"

using namespace qor::update;
using namespace qor::update::testing;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Seconds measured from the start of bounded_download.
struct DownloadFigures {
  double first_s = 0;     // until the first body bytes arrived
  double transfer_s = 0;  // until the last byte arrived
  double total_s = 0;     // including verification
  bool ok = false;
};

// One bounded download with generation 1, matching shared_generation, and a fresh cancel watch.
// The first progress call marks the first body bytes; a call with received == total marks the
// last.
DownloadFigures download_once(const HttpsServer& server, const std::string& signature, const std::string& key,
                              std::uint64_t size) {
  std::atomic<std::uint64_t> generation{1};
  DownloadRequest r;
  r.url = HttpsServer::url("/downloads/windows/ok/bench-update.nsis.exe");
  r.service_host = kTestHost;
  r.signature = signature;
  r.public_key = key;
  r.declared_size = size;
  r.generation = 1;
  r.shared_generation = &generation;
  r.cancel = std::make_shared<CancelWatch>();
  Clock::time_point first_chunk, last_chunk;
  std::uint64_t events = 0;
  // Captures locals by reference, so it must not be called after download_once returns.
  r.progress = [&](std::uint64_t received, std::uint64_t total) {
    if (events++ == 0) first_chunk = Clock::now();
    if (received == total) last_chunk = Clock::now();
  };
  r.transport = server.transport();
  const auto start = Clock::now();
  auto result = bounded_download(r);
  DownloadFigures f;
  f.total_s = seconds_since(start);
  f.first_s = std::chrono::duration<double>(first_chunk - start).count();
  f.transfer_s = std::chrono::duration<double>(last_chunk - start).count();
  // Success needs both an ok result and exactly `size` bytes.
  f.ok = result.ok() && result.bytes.size() == size;
  if (!result.ok()) std::fprintf(stderr, "download failed: %s %s\n", to_string(result.failure).data(), result.detail.c_str());
  return f;
}

// User plus system time; seconds and microseconds are summed separately and then combined.
double cpu_seconds(const struct rusage& u) {
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Covers only children already waited for. Taken around curl_once, the difference is curl's CPU
// time alone, because every download child was reaped by wait4 beforehand.
double children_cpu() {
  struct rusage u {};
  getrusage(RUSAGE_CHILDREN, &u);
  return cpu_seconds(u);
}

// --connect-to sends the test host's port 443 to the loopback server, --cacert trusts its
// certificate, and -f fails on HTTP errors. Returns -1 when the command fails, otherwise wall
// seconds including curl's start-up.
double curl_once(const HttpsServer& server, const std::string& ca) {
  const std::string command = "curl -s -f -o /dev/null --noproxy '*' --cacert '" + ca + "' --connect-to " +
                              kTestHost + ":443:127.0.0.1:" + std::to_string(server.port()) + " " +
                              HttpsServer::url("/downloads/windows/ok/bench-update.nsis.exe");
  const auto start = Clock::now();
  if (std::system(command.c_str()) != 0) return -1;
  return seconds_since(start);
}

}  // namespace

int main(int argc, char** argv) {
  // For example, 128 MiB is 134,217,728 bytes.
  const std::uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 128;
  const std::uint64_t size = mib * 1024 * 1024;
  // libsodium must be initialised before any of its calls; a negative result means failure.
  if (sodium_init() < 0) return 1;

  HttpsServer server;
  TempDir keys;
  const Key key = make_key(keys.path(), "bench");
  std::string signature;
  {
    // Seed 3 and the same two leading bytes are used again further down, so the verification step
    // checks exactly the bytes that were signed.
    auto installer = pseudo_random_bytes(size, 3);
    installer[0] = 'M';
    installer[1] = 'Z';
    server.put("bench-update.nsis.exe", installer);
    signature = sign(key, installer);
  }
  const std::string ca = server.transport().ca_file;
  const double mb = static_cast<double>(size) / (1024.0 * 1024.0);
  constexpr int kRounds = 7;

  // Download rounds in child processes, alternating with curl, so that both
  // meet the server in the same state. The child reports its figures through
  // a pipe; its peak resident memory comes from wait4().
  std::vector<double> ours_first, ours_transfer, ours_total, theirs, ours_cpu, theirs_cpu;
  // The largest ru_maxrss over all rounds, in KiB.
  long peak_kib = 0;
  for (int round = 0; round < kRounds; ++round) {
    int fds[2];
    if (pipe(fds) != 0) return 1;
    const pid_t pid = fork();
    // The child ends with _exit, skipping destructors, so its copies of the server and the other
    // objects are not torn down.
    if (pid == 0) {
      close(fds[0]);
      const auto f = download_once(server, signature, key.public_base64, size);
      // The fourth value repeats the success flag, so the parent can check it from the data as
      // well as from the exit status.
      const double out[4] = {f.first_s, f.transfer_s, f.total_s, f.ok ? 1.0 : 0.0};
      if (write(fds[1], out, sizeof out) != sizeof out) _exit(2);
      _exit(f.ok ? 0 : 1);
    }
    close(fds[1]);
    double in[4] = {0, 0, 0, 0};
    // Only a full 32-byte read counts; a short read fails the round.
    const bool got = read(fds[0], in, sizeof in) == sizeof in;
    close(fds[0]);
    int status = 0;
    struct rusage usage {};
    // Reaps the child and collects its peak memory and CPU time.
    wait4(pid, &status, 0, &usage);
    if (!got || in[3] != 1.0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "the download round failed\n");
      return 1;
    }
    ours_first.push_back(in[0]);
    ours_transfer.push_back(in[1]);
    ours_total.push_back(in[2]);
    peak_kib = std::max(peak_kib, usage.ru_maxrss);
    ours_cpu.push_back(cpu_seconds(usage));
    const double before = children_cpu();
    const double c = curl_once(server, ca);
    theirs_cpu.push_back(children_cpu() - before);
    if (c < 0) {
      std::fprintf(stderr, "curl failed\n");
      return 1;
    }
    theirs.push_back(c);
  }
  // Any value of the variable turns on the per-round listing.
  if (std::getenv("QOR_BENCH_ROUNDS")) {
    for (std::size_t i = 0; i < theirs.size(); ++i) {
      std::printf("round %zu: download %.3f s (cpu %.3f s), curl %.3f s (cpu %.3f s)\n", i + 1, ours_total[i],
                  ours_cpu[i], theirs[i], theirs_cpu[i]);
    }
  }
  // Takes the minimum. No vector is empty here, because any failed round has already ended the
  // program.
  auto best = [](std::vector<double> v) { return *std::min_element(v.begin(), v.end()); };
  const double t_transfer = best(ours_transfer), t_total = best(ours_total), t_curl = best(theirs);

  // Verification against libsodium directly, same bytes, best of rounds.
  auto installer = pseudo_random_bytes(size, 3);
  installer[0] = 'M';
  installer[1] = 'Z';
  const auto pk = minisign::parse_public_key(key.public_base64);
  const auto sig = minisign::parse_signature(signature);
  if (!pk || !sig) return 1;
  // 1e9 s is a start value that the first round always replaces.
  double t_verify = 1e9, t_raw = 1e9;
  for (int round = 0; round < kRounds; ++round) {
    auto start = Clock::now();
    if (!minisign::verified(installer, signature, key.public_base64)) return 1;
    t_verify = std::min(t_verify, seconds_since(start));

    start = Clock::now();
    // The raw path is an unkeyed BLAKE2b with its maximum 64-byte output, then an Ed25519 check of
    // that digest against the parsed key.
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash(digest, sizeof digest, installer.data(), installer.size(), nullptr, 0);
    if (crypto_sign_verify_detached(sig->signature.data(), digest, sizeof digest, pk->key.data()) != 0) return 1;
    t_raw = std::min(t_raw, seconds_since(start));
  }

  const double peak_mib = static_cast<double>(peak_kib) / 1024.0;
  // For 128 MiB: 1.1 × 128 + 30 = 170.8 MiB.
  const double memory_limit = 1.1 * mb + 30.0;
  std::printf("installer: %.0f MiB, best of %d rounds\n", mb, kRounds);
  std::printf("download transfer:   %8.1f MiB/s (%.3f s)\n", mb / t_transfer, t_transfer);
  std::printf("download + verify:   %8.1f MiB/s (%.3f s)\n", mb / t_total, t_total);
  std::printf("curl command line:   %8.1f MiB/s (%.3f s)\n", mb / t_curl, t_curl);
  // t_curl over our time, so values above 1 mean faster than curl.
  std::printf("throughput ratio:    transfer %.2fx, with verification %.2fx of curl (target >= 0.80x)\n",
              t_curl / t_transfer, t_curl / t_total);
  std::printf("client CPU time:     download + verify %.3f s, curl %.3f s (best rounds)\n", best(ours_cpu),
              best(theirs_cpu));
  std::printf("peak resident:       %8.1f MiB (target <= %.1f MiB = 1.1 x installer + 30 MiB)\n", peak_mib,
              memory_limit);
  std::printf("verification:        %.3f s; raw libsodium BLAKE2b-512 + Ed25519 %.3f s; ratio %.2fx (target <= 1.20x)\n",
              t_verify, t_raw, t_verify / t_raw);
  // No client that checks this signature can finish before the first body
  // byte plus a digest of the whole file; on a fast loopback that bound, not
  // the transfer, decides the end-to-end figure.
  const double floor_s = best(ours_first) + t_raw;
  // floor_s / t_total reaches 1.0 only when download and verification finish at the floor itself.
  std::printf("end-to-end floor:    %.3f s (first body byte %.3f s + raw digest %.3f s) = %.2fx of curl at best; "
              "download + verify reaches %.2fx of the floor\n",
              floor_s, best(ours_first), t_raw, t_curl / floor_s, floor_s / t_total);
  return 0;
}
