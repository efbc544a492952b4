// qor_bundle_packer: compresses every file of a web build with Brotli into an
// asset table that is compiled into the desktop program.
//
//   qor_bundle_packer --out-dir DIR [--depfile FILE] [--quality N]
//                     [--large-quality N] [--file KEY=FILE]... DIR...
//
// Every regular file below each DIR is keyed by its path relative to DIR with
// a leading "/"; --file adds one file under an explicit key. Later sources
// replace earlier keys.
//
// Output, both in DIR:
//   bundle_data.bin   the compressed entries, one after another
//   bundle_table.cpp  the sorted key table plus an assembler ".incbin" of
//                     bundle_data.bin, so large files embed without a giant
//                     C array
// With --depfile, a Makefile-style dependency file naming every packed file
// is written, so the build re-packs whenever any of them changes.
#include <brotli/encode.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Input {
  std::string key;
  fs::path file;
};

struct Packed {
  std::string compressed;
  std::uint64_t size = 0;
  bool ok = false;
};

constexpr std::uint64_t kLargeFile = 1u << 20;  // 1 MiB

bool read_file(const fs::path& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) return false;
  out = std::move(buffer).str();
  return true;
}

bool write_file(const fs::path& path, std::string_view data) {
  const fs::path tmp = path.string() + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    if (!out) return false;
  }
  std::error_code ec;
  fs::rename(tmp, path, ec);
  return !ec;
}

bool compress(const std::string& raw, int quality, std::string& out) {
  BrotliEncoderState* state = BrotliEncoderCreateInstance(nullptr, nullptr, nullptr);
  if (!state) return false;
  BrotliEncoderSetParameter(state, BROTLI_PARAM_QUALITY, static_cast<std::uint32_t>(quality));
  BrotliEncoderSetParameter(state, BROTLI_PARAM_LGWIN, 24);
  BrotliEncoderSetParameter(state, BROTLI_PARAM_SIZE_HINT,
                            static_cast<std::uint32_t>(std::min<std::size_t>(raw.size(), 1u << 30)));
  out.clear();
  out.resize(BrotliEncoderMaxCompressedSize(raw.size()) + 1024);
  std::size_t available_in = raw.size();
  const auto* next_in = reinterpret_cast<const std::uint8_t*>(raw.data());
  std::size_t available_out = out.size();
  auto* next_out = reinterpret_cast<std::uint8_t*>(out.data());
  const bool done = BrotliEncoderCompressStream(state, BROTLI_OPERATION_FINISH, &available_in, &next_in,
                                                &available_out, &next_out, nullptr) &&
                    BrotliEncoderIsFinished(state);
  BrotliEncoderDestroyInstance(state);
  if (!done) return false;
  out.resize(out.size() - available_out);
  return true;
}

// A C++ string literal holding `bytes` exactly (octal escapes never run on
// into the next character).
std::string cpp_literal(std::string_view bytes) {
  std::string out = "\"";
  for (unsigned char c : bytes) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
        c == '_' || c == '/' || c == '+' || c == '~' || c == '@' || c == ' ') {
      out += static_cast<char>(c);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\%03o", c);
      out += escaped;
    }
  }
  out += '"';
  return out;
}

// The path as an assembler string, escaped for the assembler and then for the
// C++ literal that carries it.
std::string asm_path(const fs::path& path) {
  std::string escaped;
  for (char c : path.string()) {
    if (c == '\\' || c == '"') escaped += '\\';
    escaped += c;
  }
  std::string literal;
  for (char c : escaped) {
    if (c == '\\' || c == '"') literal += '\\';
    literal += c;
  }
  return literal;
}

// True when the path can be written into a dependency file that every
// reader (make, ninja, CMake's own rewriting) takes the same way.
bool depfile_safe(const std::string& path) {
  return path.find_first_of("#\\$:\"';\r\n") == std::string::npos;
}

std::string make_escape(const std::string& path) {
  std::string out;
  for (char c : path) {
    if (c == ' ') out += '\\';
    out += c;
  }
  return out;
}

int usage() {
  std::cerr << "usage: qor_bundle_packer --out-dir DIR [--depfile FILE] [--quality N] [--large-quality N] "
               "[--file KEY=FILE]... DIR...\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path out_dir;
  fs::path depfile;
  int quality = 11;
  int large_quality = 9;
  std::vector<std::string> sources;  // directories, or "=KEY=FILE" for --file
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::cerr << "qor_bundle_packer: " << arg << " needs a value\n";
        std::exit(2);
      }
      return argv[++i];
    };
    if (arg == "--out-dir") {
      out_dir = value();
    } else if (arg == "--depfile") {
      depfile = value();
    } else if (arg == "--quality") {
      quality = std::stoi(value());
    } else if (arg == "--large-quality") {
      large_quality = std::stoi(value());
    } else if (arg == "--file") {
      const std::string spec = value();
      if (!spec.starts_with("/") || spec.find('=') == std::string::npos) return usage();
      sources.push_back("=" + spec);
    } else if (arg.starts_with("--")) {
      return usage();
    } else {
      sources.push_back(arg);
    }
  }
  if (out_dir.empty() || sources.empty()) return usage();
  quality = std::clamp(quality, 0, 11);
  large_quality = std::clamp(large_quality, 0, 11);

  std::map<std::string, fs::path> by_key;  // sorted by key bytes
  std::vector<fs::path> dir_sources;
  for (const std::string& source : sources) {
    if (source.starts_with("=")) {
      const auto eq = source.find('=', 1);
      by_key[source.substr(1, eq - 1)] = fs::absolute(source.substr(eq + 1));
      continue;
    }
    fs::path root = fs::absolute(source).lexically_normal();
    if (root.filename().empty()) root = root.parent_path();  // "dir/" -> "dir"
    dir_sources.push_back(root);
    std::error_code ec;
    if (!fs::is_directory(root, ec)) {
      std::cerr << "qor_bundle_packer: not a directory: " << root << "\n";
      return 1;
    }
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      if (!it->is_regular_file()) continue;
      const std::string relative = it->path().lexically_relative(root).generic_string();
      by_key["/" + relative] = it->path();
    }
    if (ec) {
      std::cerr << "qor_bundle_packer: cannot list " << root << ": " << ec.message() << "\n";
      return 1;
    }
  }

  std::vector<Input> inputs;
  inputs.reserve(by_key.size());
  for (auto& [key, file] : by_key) inputs.push_back({key, file});

  std::vector<Packed> packed(inputs.size());
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  auto work = [&] {
    for (std::size_t i = next++; i < inputs.size(); i = next++) {
      std::string raw;
      if (!read_file(inputs[i].file, raw)) {
        std::cerr << "qor_bundle_packer: cannot read " << inputs[i].file << "\n";
        failed = true;
        return;
      }
      packed[i].size = raw.size();
      const int q = raw.size() > kLargeFile ? large_quality : quality;
      if (!compress(raw, q, packed[i].compressed)) {
        std::cerr << "qor_bundle_packer: cannot compress " << inputs[i].file << "\n";
        failed = true;
        return;
      }
      packed[i].ok = true;
    }
  };
  // Two workers at most: the build machines are shared.
  const unsigned workers = std::max(1u, std::min(2u, std::thread::hardware_concurrency()));
  std::vector<std::thread> threads;
  for (unsigned w = 1; w < workers; ++w) threads.emplace_back(work);
  work();
  for (auto& t : threads) t.join();
  if (failed) return 1;

  std::error_code ec;
  fs::create_directories(out_dir, ec);
  const fs::path data_path = fs::absolute(out_dir / "bundle_data.bin");
  std::string data;
  std::ostringstream table;
  table << "// Generated by qor_bundle_packer from the web build. Do not edit.\n"
        << "#include \"bundle/asset_table.hpp\"\n\n"
        << "// The compressed entries, included by the assembler (ELF, or PE/COFF\n"
        << "// for the Windows builds).\n"
        << "#if defined(_WIN32)\n"
        << "asm(\".section .rdata$qor_bundle_data,\\\"dr\\\"\\n\"\n"
        << "    \".balign 64\\n\"\n"
        << "    \".globl qor_bundle_data\\n\"\n"
        << "    \"qor_bundle_data:\\n\"\n"
        << "    \".incbin \\\"" << asm_path(data_path) << "\\\"\\n\"\n"
        << "    \".byte 0\\n\"\n"
        << "    \".text\\n\");\n"
        << "#else\n"
        << "asm(\".section .rodata.qor_bundle_data,\\\"a\\\",@progbits\\n\"\n"
        << "    \".balign 64\\n\"\n"
        << "    \".globl qor_bundle_data\\n\"\n"
        << "    \".hidden qor_bundle_data\\n\"\n"
        << "    \".type qor_bundle_data, @object\\n\"\n"
        << "    \"qor_bundle_data:\\n\"\n"
        << "    \".incbin \\\"" << asm_path(data_path) << "\\\"\\n\"\n"
        << "    \".byte 0\\n\"\n"
        << "    \".previous\\n\");\n"
        << "#endif\n\n"
        << "extern \"C\" const unsigned char qor_bundle_data[];\n\n"
        << "namespace qor::bundle {\n"
        << "namespace {\n";
  std::uint64_t total = 0;
  if (inputs.empty()) {
    table << "constexpr std::span<const Entry> kEntries{};\n";
  } else {
    table << "// key, offset, compressed size, size; sorted by key bytes\n"
          << "constexpr Entry kEntries[] = {\n";
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      table << "    {std::string_view{" << cpp_literal(inputs[i].key) << ", " << inputs[i].key.size() << "}, "
            << data.size() << "u, " << packed[i].compressed.size() << "u, " << packed[i].size << "u},\n";
      data += packed[i].compressed;
      total += packed[i].compressed.size();
    }
    table << "};\n";
  }
  table << "}  // namespace\n\n"
        << "const AssetTable& embedded_assets() {\n"
        << "  static const AssetTable table{kEntries, qor_bundle_data};\n"
        << "  return table;\n"
        << "}\n\n"
        << "}  // namespace qor::bundle\n";

  if (!write_file(data_path, data) || !write_file(out_dir / "bundle_table.cpp", table.str())) {
    std::cerr << "qor_bundle_packer: cannot write to " << out_dir << "\n";
    return 1;
  }
  if (!depfile.empty()) {
    std::ostringstream deps;
    deps << make_escape(fs::absolute(out_dir / "bundle_table.cpp").string()) << ":";
    // Every file, and every folder so that added and removed files count too.
    // A name the format cannot carry is covered by its folder only.
    std::set<std::string> paths;
    for (const Input& input : inputs) {
      paths.insert(input.file.string());
      std::vector<std::string> dirs;
      for (fs::path dir = input.file.parent_path(); dir.has_relative_path(); dir = dir.parent_path()) {
        dirs.push_back(dir.string());
        if (std::find(dir_sources.begin(), dir_sources.end(), dir) != dir_sources.end()) {
          paths.insert(dirs.begin(), dirs.end());
          break;
        }
      }
    }
    for (const std::string& path : paths) {
      if (depfile_safe(path)) deps << " \\\n  " << make_escape(path);
    }
    deps << "\n";
    if (!write_file(depfile, deps.str())) {
      std::cerr << "qor_bundle_packer: cannot write " << depfile << "\n";
      return 1;
    }
  }
  std::cout << "qor_bundle_packer: " << inputs.size() << " files, " << total << " bytes compressed\n";
  return 0;
}
