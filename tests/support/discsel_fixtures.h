// Disc-selection test fixtures: PS1-shaped ISO images with a SYSTEM.CNF boot line, images
// without an ISO 9660 header, and the lower-case SHA-256 text of a file as sha256sum prints it.
#pragma once
#include <filesystem>
#include <string>

namespace psx_test {

// An ISO image in its own sub-folder of `dir` whose SYSTEM.CNF boots `boot_file` (for example
// "SLUS_904.17"); `extra` is added as a further file so two images can differ in content.
std::filesystem::path make_ps1_disc(const std::filesystem::path& dir, const std::string& name,
                                    const std::string& boot_file, const std::string& extra = "");
// A readable image of `bytes` zero bytes: no volume descriptor anywhere.
std::filesystem::path make_headerless_image(const std::filesystem::path& dir, const std::string& name,
                                            size_t bytes = 1 << 20);
// The digest sha256sum prints for the file (empty when the tool failed).
std::string sha256sum_of(const std::filesystem::path& file);

}  // namespace psx_test
