// Paths and scratch folders for tests: the source, build and shared test-data folders that CMake
// passes in, and a temporary folder that removes itself.
#pragma once
#include <filesystem>
#include <cstdint>
#include <string>
#include <vector>

namespace psx_test {

std::filesystem::path source_dir();
std::filesystem::path binary_dir();
std::filesystem::path testdata_dir();
// A file of the reference data in tests/data; a missing one is a test failure naming the file
// (never a silent skip), and the path is still returned so the caller's own checks run.
std::filesystem::path testdata_file(const std::string& rel);

// A fresh folder under $TMPDIR (or /tmp), removed with its contents when the object dies.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// A tiny file system of its own (a tmpfs of `bytes`) mounted on a fresh folder, to see a full
// disk or a read-only folder for real; unmounted when the object dies. Mounting needs root's
// privilege: mounted() is false without it, and the caller skips.
class SmallFileSystem {
public:
    explicit SmallFileSystem(size_t bytes = 64 * 1024);
    ~SmallFileSystem();
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;
    bool mounted() const { return mounted_; }
    bool make_read_only();
    const std::filesystem::path& path() const { return at_; }
    std::filesystem::path operator/(const std::string& name) const { return at_ / name; }

private:
    TempDir dir_;
    std::filesystem::path at_;
    bool mounted_ = false;
};

// Entries of a folder (its own, not its sub-folders').
size_t count_entries(const std::filesystem::path& dir);
// The id of a process that has already ended, as a writer killed mid-write has.
int ended_process_id();

// Whole-file helpers; read_file returns an empty string for a missing file.
std::string read_file(const std::filesystem::path& p);
void write_file(const std::filesystem::path& p, const std::string& bytes);
std::vector<uint8_t> read_bytes(const std::filesystem::path& p);
void write_bytes(const std::filesystem::path& p, const std::vector<uint8_t>& bytes);

// Environment switches set for a scope; each is unset again when the object dies.
class ScopedEnv {
public:
    ScopedEnv() = default;
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    void set(const char* name, const std::string& value);

private:
    std::vector<std::string> names_;
};

// Runs a command line that the test itself composed (through /bin/sh) and returns its stdout.
std::string run_capture(const std::string& command, int* exit_code = nullptr);

}  // namespace psx_test
