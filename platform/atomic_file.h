// Write-then-replace for files that other readers open: the contents go to a temporary file
// beside the target ("<target>.<pid>.tmp"), are flushed to disk, and are renamed over the target,
// so a reader never sees a half-written file and a failed write leaves the old one intact.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace psx {

// True when `target` now holds exactly `contents`. On failure `*error` (when given) receives
// "destination has no filename", "temporary write failed" or "atomic replace failed", and no
// temporary file is left behind. Never throws for I/O failures, never prints, creates no folders.
bool atomic_write_file(const std::filesystem::path& target, std::string_view contents,
                       std::string* error = nullptr);

}  // namespace psx
