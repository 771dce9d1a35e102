// Overlay compiler discovery: turns compiler.txt's first line into the compiler's path. A
// toolchain pinned by "compiler-store.sha256" uses a shared clang store that is verified whole,
// file by file against its manifest, on every call (the worker calls it once per start-up, off
// the main thread); a store that does not verify stops the start-up.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

#include "config/runtime_paths.h"
#include "launcher/model/overlay_toolchain.h"
#include "platform/text_number.h"
#include "state/source_stateio_identity.h"

namespace fs = std::filesystem;

namespace {

[[noreturn]] void store_failure(const fs::path& what) {
    throw std::runtime_error("shared overlay compiler unavailable or corrupt: " + what.string() +
                             "; re-run the Loomhall with --repair-shared-toolchain, or rebuild as portable");
}

bool lower_hex(const std::string& s) { return s.size() == 64 && text_is_hex(s, true); }

// Returns an empty string when the file cannot be hashed. That never equals a 64-digit digest, so
// the callers' comparisons also catch unreadable files.
std::string digest_of(const fs::path& p) {
    char out[65] = "";
    return source_stateio_file_sha256(p.c_str(), out) ? std::string(out) : std::string();
}

// The store's lock, held open (shared) for the life of the process once taken.
void hold_store_lock(const fs::path& lock) {
    // The initialiser runs once per process, so a later call reuses the descriptor, or throws
    // again if the first attempt left -1.
    static int fd = [&] {
        // O_CREAT lets the first user make the lock file, and O_CLOEXEC keeps the descriptor out
        // of programs this process executes.
        const int f = open(lock.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
        // LOCK_NB makes a lock held exclusively elsewhere an immediate failure instead of a
        // stalled start-up.
        if (f >= 0 && flock(f, LOCK_SH | LOCK_NB) != 0) {
            close(f);
            return -1;
        }
        if (f >= 0) std::atexit([] { close(fd); });
        return f;
    }();
    if (fd < 0) store_failure(lock);
}

// Checks a chain in which each link vouches for the next: the pin gives the digest, the digest
// fixes the store's folder name and the manifest's hash, and the manifest fixes every listed
// file's hash. Any break throws.
fs::path resolve_pinned(const fs::path& toolchain, const std::string& line) {
    const fs::path pin = toolchain / "compiler-store.sha256";
    std::string digest;
    {
        std::ifstream in(pin, std::ios::binary);
        std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!in.good() && !in.eof()) store_failure(pin);
        // Exactly 64 hex digits and one newline, so a CRLF ending (66 bytes) is refused.
        if (all.size() != 65 || all[64] != '\n' || !lower_hex(all.substr(0, 64))) store_failure(pin);
        digest = all.substr(0, 64);
    }
    const fs::path compiler(line);
    // The line must have the form <store>/bin/clang, because the store folder is found by going up
    // two levels.
    if (line.empty() || !AmbertideV4::host_path_is_absolute(compiler) || compiler.filename() != "clang" ||
        compiler.parent_path().filename() != "bin")
        store_failure(toolchain / "compiler.txt");
    const fs::path store = compiler.parent_path().parent_path();
    if (store.filename() != "overlay-clang-" + digest) store_failure(store);
    // The lock is taken before anything in the store is hashed and stays held after the return,
    // while the compiler is in use.
    hold_store_lock(store.string() + ".lock");
    const fs::path manifest = store / "SHA256SUMS.txt";
    if (digest_of(manifest) != digest) store_failure(manifest);
    std::ifstream in(manifest, std::ios::binary);
    std::string entry, previous;
    bool listed = false, first = true;
    while (std::getline(in, entry)) {
        // An entry is 64 hex digits, two spaces and a path of at least one character, hence 67
        // characters or more.
        if (entry.size() <= 66 || entry[64] != ' ' || entry[65] != ' ' || !lower_hex(entry.substr(0, 64))) store_failure(manifest);
        const std::string rel = entry.substr(66);
        // Paths must strictly increase, which also rules out duplicates.
        if (!first && !(rel > previous)) store_failure(manifest);
        first = false;
        previous = rel;
        const fs::path rp(rel);
        // Only the plain relative spelling passes: "a//b" and "a/./b" differ from their normal
        // form.
        if (rp.is_absolute() || rel.find('\\') != std::string::npos || rel.find(':') != std::string::npos ||
            rp.lexically_normal().generic_string() != rel)
            store_failure(manifest);
        // A leading ".." survives normalisation, so "../x" has to be caught here.
        for (const fs::path& part : rp)
            if (part == "..") store_failure(manifest);
        const fs::path file = store / rp;
        std::error_code ec;
        if (!fs::is_regular_file(file, ec) || digest_of(file) != entry.substr(0, 64)) store_failure(file);
        // Without this entry the compiler itself would go unhashed.
        if (rel == "bin/clang") listed = true;
    }
    if (in.bad() || !listed) store_failure(manifest);
    return compiler;
}

}  // namespace

fs::path resolve_overlay_compiler_path(const fs::path& toolchain, const std::string& line) {
    std::error_code ec;
    // symlink_status does not follow links, so a dangling pin link still selects the pinned path
    // and fails there instead of falling back to the portable rules.
    if (fs::exists(fs::symlink_status(toolchain / "compiler-store.sha256", ec))) return resolve_pinned(toolchain, line);
    if (line.empty()) return {};
    fs::path p(line);
    // For example, "bin/clang" becomes <toolchain>/bin/clang, while an absolute line is kept as it
    // is.
    if (!AmbertideV4::host_path_is_absolute(p)) p = toolchain / p;
    p = fs::absolute(p, ec);
    if (ec) return {};
    p = p.lexically_normal();
    return fs::is_regular_file(p, ec) ? p : fs::path();
}
