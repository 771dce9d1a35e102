// Private temporary folders from mkdtemp under $TMPDIR (else /tmp), removed with everything in
// them when their owner goes out of scope. Used for download and probe folders of the setup back
// end, on whichever thread runs the job.
#pragma once
#include <filesystem>
#include <string>

namespace psx {

// Creates "<base>/<prefix>XXXXXX"; `base` empty means the temporary folder. Empty on failure.
std::filesystem::path temp_dir_create(const std::string& prefix, const std::filesystem::path& base = {});

class TempDir {
public:
    explicit TempDir(const std::string& prefix, const std::filesystem::path& base = {})
        : path_(temp_dir_create(prefix, base)) {}
    ~TempDir() { remove(); }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    bool ok() const { return !path_.empty(); }
    // Keeps the folder: the caller has moved or adopted it.
    void release() { path_.clear(); }
    void remove();

private:
    std::filesystem::path path_;
};

}  // namespace psx
