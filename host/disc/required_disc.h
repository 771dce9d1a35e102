// Required original disc: the build may accept only images whose track layout fingerprint and/or
// content digest are listed in its configuration. Launch validation, the launcher's disc check
// and session start call it on the main thread; the mod runtime uses the content digest.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace AmbertideV4 {
// Process-wide accepted lists (lower-case hex SHA-256), filled by the entry function.
std::vector<std::string>& required_disc_sha256();
std::vector<std::string>& required_disc_fps();

bool disc_content_sha256(const std::filesystem::path& path, std::string& digest, std::string* error = nullptr);
bool required_disc_content_matches(const std::filesystem::path& path, const std::vector<std::string>& digests,
                                   std::string* reason, const std::vector<std::string>& fingerprints);
bool required_original_disc_matches(const std::filesystem::path& path, std::string* reason = nullptr);
}  // namespace AmbertideV4
