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

// Publishes `contents` at `target` only when no file is there, never replacing one: a fresh
// temporary "<target>.partial-<n>" (n unique within the process) is written, flushed and linked
// to the target, then removed. True when written or when the target existed already
// (*existed, when given, tells which). On failure `*error` receives "temporary create failed",
// "temporary write failed" or "publish failed" and no temporary file is left behind.
bool atomic_create_file(const std::filesystem::path& target, std::string_view contents,
                        std::string* error = nullptr, bool* existed = nullptr);

}  // namespace psx
