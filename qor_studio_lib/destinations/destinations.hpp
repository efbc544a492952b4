#pragma once
// External destinations: the service pages the shell opens in the user's
// default browser, the rules for the arguments that go into them, and the
// error words of the five destination commands.
#include <cstdint>
#include <string>
#include <string_view>

namespace qor::destinations {

inline constexpr std::string_view kQaExternalDisabled = "isolated_qa_external_disabled";
inline constexpr std::string_view kQorUnavailable = "desktop_qor_unavailable";
inline constexpr std::string_view kStudioUnavailable = "desktop_studio_unavailable";
inline constexpr std::string_view kReleaseInvalid = "desktop_release_invalid";

// Sign-in codes: exactly this many characters of Crockford's Base32 alphabet
// in upper case (no I, L, O, U; lower case refused).
inline constexpr std::size_t kSignInCodeLength = 10;
inline constexpr std::string_view kSignInCodeAlphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

bool is_sign_in_code(std::string_view code) noexcept;

// Organisation numbers are unsigned 32-bit; 0 names no organisation.
constexpr bool is_organization_number(std::uint32_t organization) noexcept { return organization != 0; }

// A release installer address: `service_origin` + "/downloads/windows/" +
// one folder segment + "/" + a file name "qor-studio-...-windows-unsigned-nsis.exe";
// both segments non-empty, without "..", of ASCII letters, digits, "-", "."
// and "_" only. Compared byte for byte, case-sensitive.
bool is_release_installer_url(std::string_view url, std::string_view service_origin) noexcept;

// The addresses the commands open, built from the service origin
// ("https://" host, no port, no trailing "/") and a checked argument.
std::string qor_sign_in_address(std::string_view service_origin, std::string_view code);
std::string studio_sign_in_address(std::string_view service_origin, std::string_view code);
std::string signup_address(std::string_view service_origin);
std::string factory_cabinet_address(std::string_view service_origin, std::uint32_t organization);

}  // namespace qor::destinations
