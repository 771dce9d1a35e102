// Write-then-replace for files that other readers open: the contents go to a new temporary file
// beside the target ("<target>.<pid>.<random>.tmp", created exclusively and never through a
// link), are flushed to disk, and are renamed over the target, so a reader never sees a
// half-written file and a failed write leaves the old one intact. Temporary files that a killed
// writer left beside the same target are removed by the next write.
#pragma once
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

struct PsxFreshFile;

namespace psx {

// True when `target` now holds exactly `contents`. On failure `*error` (when given) receives
// "destination has no filename", "temporary write failed" or "atomic replace failed", followed
// by the system's reason after ": " when there is one ("...: No space left on device"), and no
// temporary file is left behind. Never throws for I/O failures, never prints, creates no folders.
bool atomic_write_file(const std::filesystem::path& target, std::string_view contents,
                       std::string* error = nullptr);

// The two halves of atomic_write_file, for files that must change together: prepare writes and
// syncs the temporary file, commit renames it over the target. A prepared file that is never
// committed is removed when the object goes away.
class PreparedFile {
public:
    PreparedFile();
    ~PreparedFile();
    PreparedFile(const PreparedFile&) = delete;
    PreparedFile& operator=(const PreparedFile&) = delete;
    bool prepared() const;

private:
    friend bool atomic_prepare_file(const std::filesystem::path&, std::string_view, PreparedFile&, std::string*);
    friend bool atomic_commit_file(PreparedFile&, std::string*);
    std::unique_ptr<PsxFreshFile> file_;
};
bool atomic_prepare_file(const std::filesystem::path& target, std::string_view contents, PreparedFile& out,
                         std::string* error = nullptr);
bool atomic_commit_file(PreparedFile& file, std::string* error = nullptr);

// Publishes `contents` at `target` only when no file is there, never replacing one: a fresh
// temporary file is written, flushed and linked to the target, then removed. True when written
// or when the target existed already (*existed, when given, tells which). On failure `*error`
// receives "temporary create failed", "temporary write failed" or "publish failed" (with the
// system's reason after ": " when there is one) and no temporary file is left behind.
bool atomic_create_file(const std::filesystem::path& target, std::string_view contents,
                        std::string* error = nullptr, bool* existed = nullptr);

// Removes "<target>.<pid>[.<random>].tmp" files beside `target` whose writing process is gone.
// Returns how many were removed. The writers above call it; exposed for tests.
int atomic_file_remove_stale(const std::filesystem::path& target);
// The same for every target in `folder` at once (what a start-up tidies): the temporaries of
// writers that no longer run, whatever file they were writing. Returns how many went.
int atomic_folder_remove_stale(const std::filesystem::path& folder);

}  // namespace psx
