// Bytes per second served through the app scheme (serve()) for the largest
// bundle entries, beside plain Brotli decoding of the same compressed bytes.
//   serve_bench [entries=5] [seconds-per-measurement=1.0]
#include <brotli/decode.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bundle/app_scheme.hpp"
#include "bundle/asset_table.hpp"

using qor::bundle::AssetTable;
using qor::bundle::Entry;
using Clock = std::chrono::steady_clock;

namespace {

// Best rates, in bytes per second, of the first (a) and second (b) callable. Each is 0 until a
// round has measured it.
struct Rates {
  double a = 0;
  double b = 0;
};

// Calls `once` at least once and keeps calling until `seconds` of wall time have passed, then
// returns bytes × runs / elapsed. `bytes` must be what one call produces: for example, 1,000,000
// bytes over 250 runs in 0.5 s gives 5e8 B/s.
double rate(std::uint64_t bytes, double seconds, const std::function<void()>& once) {
  std::uint64_t runs = 0;
  const auto start = Clock::now();
  double elapsed = 0;
  do {
    once();
    ++runs;
    elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  } while (elapsed < seconds);
  return static_cast<double>(bytes * runs) / elapsed;
}

// Interleaved rounds of both, keeping the best of each: the build machines are
// shared, so the quietest round is the fairest figure.
Rates compare(std::uint64_t bytes, double seconds, const std::function<void()>& a, const std::function<void()>& b) {
  // Each measurement gets a ninth of the time, so with the default 1.0 s each of the 18
  // measurements lasts about 0.11 s.
  constexpr int kRounds = 9;
  a();
  b();  // warm up
  Rates best;
  for (int round = 0; round < kRounds; ++round) {
    best.a = std::max(best.a, rate(bytes, seconds / kRounds, a));
    best.b = std::max(best.b, rate(bytes, seconds / kRounds, b));
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 5;
  const double seconds = argc > 2 ? std::strtod(argv[2], nullptr) : 1.0;
  const AssetTable& table = qor::bundle::embedded_assets();
  std::vector<const Entry*> entries;
  for (const Entry& e : table.entries()) entries.push_back(&e);
  // Largest compressed size first; the resize keeps the first `count`, or every entry when there
  // are fewer.
  std::sort(entries.begin(), entries.end(),
            [](const Entry* a, const Entry* b) { return a->compressed_size > b->compressed_size; });
  entries.resize(std::min(count, entries.size()));

  std::printf("%-58s %12s %12s %12s %12s %7s\n", "entry", "compressed", "size", "serve MB/s", "brotli MB/s",
              "ratio");
  double serve_total = 0, plain_total = 0;  // seconds per byte, summed over entries
  std::uint64_t bytes_total = 0;
  for (const Entry* e : entries) {
    // The path is the entry key appended to the scheme origin, so serve() should find this very
    // entry.
    const qor::bundle::Request request{"GET", "qor://localhost" + std::string(e->key)};
    // Bytes produced by either callable. It is checked below, so the work done inside the
    // callables is used.
    std::size_t sink = 0;
    const std::string_view in = table.compressed(*e);
    const Rates rates = compare(
        e->size, seconds,
        [&] {
          const auto response = qor::bundle::serve(request, "default-src 'self'");
          // A wrong status or body length aborts, so a broken response can never produce a fast
          // figure.
          if (response.status != 200 || response.body.size() != e->size) std::abort();
          sink += response.body.size();
        },
        [&] {
          // `decoded` goes in as the buffer capacity and comes back as the length written;
          // decoding fails rather than write past `e->size`.
          std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[e->size + 1]);
          std::size_t decoded = e->size;
          if (BrotliDecoderDecompress(in.size(), reinterpret_cast<const std::uint8_t*>(in.data()), &decoded,
                                      out.get()) != BROTLI_DECODER_RESULT_SUCCESS)
            std::abort();
          sink += decoded;
        });
    // Order follows the arguments to compare: a is serve(), b is plain Brotli.
    const double serve = rates.a;
    const double plain = rates.b;
    if (sink == 0) std::abort();
    std::printf("%-58s %12llu %12llu %12.1f %12.1f %7.3f\n", std::string(e->key).c_str(),
                static_cast<unsigned long long>(e->compressed_size), static_cast<unsigned long long>(e->size),
                serve / 1e6, plain / 1e6, serve / plain);
    // Summing time per entry, not rates, makes the last row a size-weighted mean: 10 MB at 100
    // MB/s plus 1 MB at 10 MB/s gives 11 MB in 0.2 s, which is 55 MB/s.
    serve_total += static_cast<double>(e->size) / serve;
    plain_total += static_cast<double>(e->size) / plain;
    bytes_total += e->size;
  }
  // plain_total / serve_total is the serve rate over the Brotli rate for all entries together, the
  // same direction as each entry's ratio.
  std::printf("%-58s %12s %12llu %12.1f %12.1f %7.3f\n", "all of the above", "",
              static_cast<unsigned long long>(bytes_total), bytes_total / serve_total / 1e6,
              bytes_total / plain_total / 1e6, plain_total / serve_total);
  std::printf("target: serve/brotli ratio >= 0.9\n");
  return 0;
}
