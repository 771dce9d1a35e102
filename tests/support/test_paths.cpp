// Test paths and scratch folders (see test_paths.h).
#include "tests/support/test_paths.h"

#include <sys/mount.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace psx_test {

// Hands tests the folders set at compile time, and gives them scratch folders, small file systems,
// environment switches, file helpers and child processes. The classes acquire in a constructor or
// setter and undo it in the destructor. Scratch folders are also listed with their process id in
// one registry shared by the process, which removes the leftovers at exit. A small file system
// sits inside a scratch folder and has to be unmounted before that folder is removed.
std::filesystem::path source_dir() { return PSX_SOURCE_DIR; }
std::filesystem::path binary_dir() { return PSX_BINARY_DIR; }
std::filesystem::path testdata_dir() { return PSX_TESTDATA_DIR; }

std::filesystem::path testdata_file(const std::string& rel) {
    const std::filesystem::path p = testdata_dir() / rel;
    if (!std::filesystem::exists(p)) ADD_FAILURE() << "missing test data file: " << p.string();
    return p;
}

namespace {

// The error_code overloads report failures without throwing, which matters because this runs
// inside destructors. Owner access is added to the top folder first, so one that a test made
// read-only can still be emptied.
void remove_folder(const std::filesystem::path& p) {
    std::error_code ec;
    std::filesystem::permissions(p, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(p, ec);
}

// The folders this process made that are still alive. A death test's child runs the fixture
// again and leaves through the product's exit(), past every destructor but static ones: these go
// then. A forked child shares its parent's folders, so only the process that made one removes it.
struct LiveFolders {
    std::mutex lock;
    std::map<std::string, pid_t> made;
    ~LiveFolders() {
        for (const auto& [p, pid] : made)
            if (pid == getpid()) remove_folder(p);
    }
};
LiveFolders& live_folders() {
    static LiveFolders live;
    return live;
}

}  // namespace

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/psx-test-XXXXXX";
    // Fetching the registry here completes its construction before this object's. Statics die in
    // reverse order, so even a static TempDir finds the registry alive in its destructor.
    LiveFolders& live = live_folders();
    // mkdtemp overwrites the X characters in place, so from here on tmpl holds the real folder
    // name.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
    std::lock_guard<std::mutex> hold(live.lock);
    live.made[tmpl] = getpid();
}

TempDir::~TempDir() {
    remove_folder(path_);
    LiveFolders& live = live_folders();
    std::lock_guard<std::mutex> hold(live.lock);
    live.made.erase(path_.string());
}

std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_file(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> read_bytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_bytes(const std::filesystem::path& p, const std::vector<uint8_t>& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string run_capture(const std::string& command, int* exit_code) {
    std::string out;
    FILE* f = popen(command.c_str(), "r");
    if (!f) {
        if (exit_code) *exit_code = -1;
        return out;
    }
    // Output is read to its end before pclose, so a command that prints more than a pipe holds
    // does not block or lose its tail. An exit code of -1 stands for a failed popen or an end by
    // signal.
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    int status = pclose(f);
    if (exit_code) *exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

size_t count_entries(const std::filesystem::path& dir) {
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir)) (void)e, ++n;
    return n;
}

int ended_process_id() {
    const pid_t child = ::fork();
    // _exit skips static destructors and stdio flushing, so the child leaves its parent's buffers
    // and registry alone.
    if (child == 0) ::_exit(0);
    // Waiting reaps the child; without it the id would still belong to a zombie.
    int status = 0;
    ::waitpid(child, &status, 0);
    return (int)child;
}

SmallFileSystem::SmallFileSystem(size_t bytes) : at_(dir_.path() / "fs") {
    std::filesystem::create_directory(at_);
    const std::string options = "size=" + std::to_string(bytes);
    mounted_ = ::mount("tmpfs", at_.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

SmallFileSystem::~SmallFileSystem() {
    // A lazy detach works even while files are open there. It runs before dir_ is destroyed, since
    // members die after this body, so the folder can then be removed.
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
}

bool SmallFileSystem::make_read_only() {
    // A remount ignores source and type, hence the nulls. It fails while a file there is open for
    // writing.
    return mounted_ && ::mount(nullptr, at_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

ScopedEnv::~ScopedEnv() {
    for (const std::string& n : names_) unsetenv(n.c_str());
}

void ScopedEnv::set(const char* name, const std::string& value) {
    setenv(name, value.c_str(), 1);
    names_.push_back(name);
}

}  // namespace psx_test
