/*
 * Fixed error words of the update commands: each command returns one of these as its error result,
 * and download's progress events are emitted under the name kProgressEvent.
 */
#pragma once
// The update commands' error words.
#include <string_view>

namespace studio_updater::errors {
inline constexpr std::string_view kQaDisabled = "isolated_qa_update_disabled";
inline constexpr std::string_view kUnavailable = "update_unavailable";
// Returned by begin once an installation has started, and by install when the hand-over fails.
inline constexpr std::string_view kInstallationUnknown = "update_installation_unknown";
inline constexpr std::string_view kConfiguration = "update_configuration";
inline constexpr std::string_view kCheckFailed = "update_check_failed";
inline constexpr std::string_view kCanceled = "update_canceled";
inline constexpr std::string_view kOrigin = "update_origin";
inline constexpr std::string_view kMetadata = "update_metadata";
inline constexpr std::string_view kSize = "update_size";
// Download or install while a download runs, after an installation started, or with a generation
// other than the current one.
inline constexpr std::string_view kBusyOrStale = "update_busy_or_stale";
inline constexpr std::string_view kNotAvailable = "update_not_available";
inline constexpr std::string_view kDownloadFailed = "update_download_or_verification_failed";
// Install with no kept installer, or when the installer's signature fails its second check.
inline constexpr std::string_view kNotVerified = "update_not_verified";
}  // namespace studio_updater::errors

namespace studio_updater {
inline constexpr std::string_view kProgressEvent = "studio-update-progress";
}
