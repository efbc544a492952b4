/*
 * Decodes and checks the update manifest JSON, then picks the release it offers. decode_manifest
 * validates the version (also under `name`, with leading `v`s dropped), optional notes, an RFC
 * 3339 pub_date, and either a `platforms` object, keeping only the kTarget entry, or a flat
 * url/signature pair. Every URL must parse as absolute. select_release compares that version with
 * the running one and returns the chosen entry. declared_size reads the optional `bytes` field
 * from the raw document on its own.
 */
#include "qor/update/manifest.hpp"

#include "qor/update/url_rule.hpp"

namespace qor::update {
namespace {

// The bounds check comes first, so callers may probe positions past the end of a short string.
bool digits(std::string_view s, std::size_t pos, std::size_t n) {
  if (pos + n > s.size()) return false;
  for (std::size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
  }
  return true;
}
// Callers run digits on the same range first. At most four digits are read, so the int cannot
// overflow.
int number(std::string_view s, std::size_t pos, std::size_t n) {
  int v = 0;
  for (std::size_t i = pos; i < pos + n; ++i) v = v * 10 + (s[i] - '0');
  return v;
}
// Gregorian rule: 2024 and 2000 are leap years, 1900 is not.
bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Reads an optional string member: absent or null is nullopt; another type
// is an error.
bool optional_string(const nlohmann::json& obj, const char* key, std::optional<std::string>& out,
                     std::string& error) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return true;
  if (!it->is_string()) {
    error = std::string("invalid type for `") + key + "`: expected a string";
    return false;
  }
  out = it->get<std::string>();
  return true;
}

bool absolute_url(const std::string& text, std::string& error) {
  if (parse_url(text)) return true;
  error = "invalid value for `url`: not an absolute URL";
  return false;
}

}  // namespace

std::string rfc3339_error(std::string_view s) {
  // full-date "T" partial-time time-offset
  if (!digits(s, 0, 4) || s.size() < 20 || s[4] != '-' || !digits(s, 5, 2) || s[7] != '-' || !digits(s, 8, 2)) {
    return "expected a full date (YYYY-MM-DD)";
  }
  const int year = number(s, 0, 4), month = number(s, 5, 2), day = number(s, 8, 2);
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return "the month is out of range";
  // February gets 29 days in 2024 and 28 in 2023; other months come straight from kDays.
  const int last = kDays[month - 1] + (month == 2 && leap(year) ? 1 : 0);
  if (day < 1 || day > last) return "the day is out of range";
  if (s[10] != 'T' && s[10] != 't') return "expected the separator `T`";
  if (!digits(s, 11, 2) || s[13] != ':' || !digits(s, 14, 2) || s[16] != ':' || !digits(s, 17, 2)) {
    return "expected a time (hh:mm:ss)";
  }
  if (number(s, 11, 2) > 23) return "the hour is out of range";
  if (number(s, 14, 2) > 59) return "the minute is out of range";
  // A leap second such as :60 is rejected.
  if (number(s, 17, 2) > 59) return "the second is out of range";
  std::size_t pos = 19;
  // Fractional seconds may have any number of digits, but at least one.
  if (pos < s.size() && s[pos] == '.') {
    std::size_t n = 0;
    while (pos + 1 + n < s.size() && s[pos + 1 + n] >= '0' && s[pos + 1 + n] <= '9') ++n;
    if (n == 0) return "expected fractional seconds after `.`";
    pos += 1 + n;
  }
  if (pos >= s.size()) return "expected a time offset";
  if (s[pos] == 'Z' || s[pos] == 'z') {
    ++pos;
  } else if (s[pos] == '+' || s[pos] == '-') {
    // The separate pos + 3 check keeps s[pos + 3] in range. For "…05+05:30" the offset starts at
    // 19, pos becomes 25, and it must equal the length.
    if (!digits(s, pos + 1, 2) || pos + 3 >= s.size() || s[pos + 3] != ':' || !digits(s, pos + 4, 2)) {
      return "expected a time offset (+hh:mm)";
    }
    if (number(s, pos + 1, 2) > 23 || number(s, pos + 4, 2) > 59) return "the time offset is out of range";
    pos += 6;
  } else {
    return "expected a time offset";
  }
  if (pos != s.size()) return "unexpected trailing characters";
  return {};
}

std::variant<Manifest, std::string> decode_manifest(const nlohmann::json& document) {
  if (!document.is_object()) return std::string("invalid type: expected a JSON object");
  Manifest m;
  m.raw = document;

  const auto version_it = document.find("version");
  const auto name_it = document.find("name");
  // Having both the field and its alias is refused, reported under `version`.
  if (version_it != document.end() && name_it != document.end()) return std::string("duplicate field `version`");
  const auto vit = version_it != document.end() ? version_it : name_it;
  if (vit == document.end()) return std::string("missing field `version`");
  if (!vit->is_string()) return std::string("invalid type for `version`: expected a string");
  std::string_view vtext = vit->get_ref<const std::string&>();
  while (!vtext.empty() && vtext.front() == 'v') vtext.remove_prefix(1);
  auto version = parse_version(vtext);
  if (!version) return std::string("invalid value for `version`: not a semantic version");
  m.version = std::move(*version);

  std::string error;
  if (!optional_string(document, "notes", m.notes, error)) return error;
  if (!optional_string(document, "pub_date", m.pub_date, error)) return error;
  if (m.pub_date) {
    // Example message: "invalid value for `pub_date`: the hour is out of range".
    if (auto reason = rfc3339_error(*m.pub_date); !reason.empty()) return "invalid value for `pub_date`: " + reason;
  }

  auto platforms = document.find("platforms");
  if (platforms != document.end() && !platforms->is_null()) {
    if (!platforms->is_object()) return std::string("invalid type for `platforms`: expected an object");
    m.has_platforms = true;
    for (auto it = platforms->begin(); it != platforms->end(); ++it) {
      const auto& entry = it.value();
      if (!entry.is_object()) return "invalid platform entry `" + it.key() + "`";
      auto url = entry.find("url");
      auto sig = entry.find("signature");
      if (url == entry.end() || !url->is_string()) return "missing or invalid field `url` for `" + it.key() + "`";
      if (sig == entry.end() || !sig->is_string()) return "missing or invalid field `signature` for `" + it.key() + "`";
      PlatformEntry pe{url->get<std::string>(), sig->get<std::string>()};
      if (!absolute_url(pe.url, error)) return error;
      // Every entry is validated, including those for other targets, so one bad entry rejects the
      // whole manifest. Only the kTarget entry is kept.
      if (it.key() == kTarget) m.target_entry = std::move(pe);
    }
  } else {
    auto url = document.find("url");
    auto sig = document.find("signature");
    // A null member counts as missing, with a different message from a present value of the wrong
    // type.
    if (url == document.end() || url->is_null()) return std::string("the `url` field was not set on the updater response");
    if (sig == document.end() || sig->is_null()) {
      return std::string("the `signature` field was not set on the updater response");
    }
    if (!url->is_string()) return std::string("invalid type for `url`: expected a string");
    if (!sig->is_string()) return std::string("invalid type for `signature`: expected a string");
    PlatformEntry pe{url->get<std::string>(), sig->get<std::string>()};
    if (!absolute_url(pe.url, error)) return error;
    m.flat = std::move(pe);
  }
  return m;
}

std::variant<NothingNewer, Release, Failure> select_release(const Manifest& manifest, const Version& current) {
  if (!newer_than(manifest.version, current)) return NothingNewer{};
  const PlatformEntry* entry = nullptr;
  if (manifest.has_platforms) {
    if (!manifest.target_entry) {
      return Failure{"the platform `" + std::string(kTarget) + "` was not found on the response `platforms` object"};
    }
    entry = &*manifest.target_entry;
  } else {
    // Relies on the Manifest coming from decode_manifest, which always sets flat when there is no
    // `platforms` object.
    entry = &*manifest.flat;
  }
  return Release{manifest.version.to_string(), manifest.notes, manifest.pub_date, entry->url, entry->signature,
                 manifest.raw};
}

// A missing, non-integer or negative `bytes` leaves the default DeclaredSize. A value of 0 or
// above kMaxInstallerBytes keeps the value but is marked out_of_range. For example, -5 is ignored
// and 0 is out_of_range.
DeclaredSize declared_size(const nlohmann::json& raw) {
  DeclaredSize out;
  if (!raw.is_object()) return out;
  auto it = raw.find("bytes");
  if (it == raw.end()) return out;
  // A float such as 12.0 fails both integer checks and is ignored like a missing field.
  if (it->is_number_unsigned()) {
    out.value = it->get<std::uint64_t>();
  } else if (it->is_number_integer()) {
    const auto v = it->get<std::int64_t>();
    if (v < 0) return out;
    out.value = static_cast<std::uint64_t>(v);
  } else {
    return out;
  }
  out.kind = (out.value == 0 || out.value > kMaxInstallerBytes) ? DeclaredSize::Kind::out_of_range
                                                               : DeclaredSize::Kind::ok;
  return out;
}

}  // namespace qor::update
