// Package archive installation: a ZIP archive (stored or deflated entries, read through libzip)
// is checked entry by entry before anything is written, expanded into a private staging folder
// under the mods root, validated through its manifest and published with one rename. Nothing
// is ever written outside <root>/.staging and <root>/installed. libzip is loaded at the first
// install: with the crypto library it brings, it would hold 1.6 MiB in every session.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cctype>
#include <cstdlib>
#include <csignal>
#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>

#include "core/crc32.h"
#include "mods/mod_packages.h"
#include "mods/mod_rules.h"

namespace fs = std::filesystem;

namespace AmbertideV4 {
namespace {

constexpr uint64_t kMaxEntries = 4096;
constexpr uint64_t kMaxExpanded = 268435456;

struct ArchiveEntry {
    zip_uint64_t index = 0;
    std::string name;  // slashes only; a trailing slash marks a folder
    fs::path relative;
    uint16_t method = 0;
    uint32_t crc32 = 0;
    uint64_t compressed_size = 0;
    uint64_t uncompressed_size = 0;
    bool is_directory = false;
};

// The libzip calls this file makes, resolved from the library on first use.
#define PSX_ZIP_CALLS(X)                                                                                    \
    X(zip_discard) X(zip_file_get_external_attributes) X(zip_error_init) X(zip_source_buffer_create)        \
    X(zip_open_from_source) X(zip_source_free) X(zip_error_code_zip) X(zip_error_fini) X(zip_get_num_entries) \
    X(zip_stat_init) X(zip_get_name) X(zip_stat_index) X(zip_fopen_index) X(zip_fread) X(zip_file_get_error)  \
    X(zip_fclose)
struct ZipApi {
#define PSX_ZIP_FIELD(name) decltype(&::name) name = nullptr;
    PSX_ZIP_CALLS(PSX_ZIP_FIELD)
#undef PSX_ZIP_FIELD
};

// Null when the library or one of its calls is missing. The handle stays open for the process.
const ZipApi* zip_api() {
    static ZipApi api;
    static bool ok = false;
    static std::once_flag once;
    std::call_once(once, [] {
        void* lib = ::dlopen("libzip.so.4", RTLD_NOW | RTLD_LOCAL);
        if (!lib) return;
        bool all = true;
#define PSX_ZIP_RESOLVE(name)                                                    \
    api.name = reinterpret_cast<decltype(&::name)>(::dlsym(lib, #name)); \
    all = all && api.name;
        PSX_ZIP_CALLS(PSX_ZIP_RESOLVE)
#undef PSX_ZIP_RESOLVE
        ok = all;
    });
    return ok ? &api : nullptr;
}

struct ZipCloser {
    const ZipApi* zip;
    void operator()(zip_t* z) const { zip->zip_discard(z); }
};

bool write_whole(const fs::path& path, const uint8_t* data, size_t size) {
    // O_NOFOLLOW: the staging folder holds only what this call made, but never write through a link.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0) {
            ::close(fd);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return ::close(fd) == 0;
}

// The entry's type from its Unix mode bits, when the archive records them: only regular files
// and folders are accepted, so a link can never point an expanded file outside the store.
bool plain_entry_type(const ZipApi* zip, zip_t* za, zip_uint64_t index) {
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip->zip_file_get_external_attributes(za, index, 0, &opsys, &attributes) != 0) return true;
    if (opsys != ZIP_OPSYS_UNIX) return true;
    const uint32_t type = (attributes >> 16) & S_IFMT;
    return type == 0 || type == S_IFREG || type == S_IFDIR;
}

std::string folded_name(std::string name) {
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

using ZipHandle = std::unique_ptr<zip_t, ZipCloser>;

uint32_t le16(const std::vector<uint8_t>& b, uint64_t at) { return b[at] | uint32_t(b[at + 1]) << 8; }
uint32_t le32(const std::vector<uint8_t>& b, uint64_t at) { return le16(b, at) | le16(b, at + 2) << 16; }

// What the library does not look at: each central record's name, extra field and comment, and
// each file entry's local header and payload, must lie within the archive; an archive whose
// records point past its own end is refused before anything is read from it. Records in the
// wide (ZIP64) form are left to the library, and so is an archive without an end record.
std::string check_records(const std::vector<uint8_t>& b) {
    const uint64_t size = b.size();
    const uint64_t lowest = size > 65557 ? size - 65557 : 0;
    uint64_t end = 0;
    bool found = false;
    for (uint64_t at = size - 22; !found; --at) {
        found = le32(b, at) == 0x06054b50u;
        if (found) end = at;
        if (at == lowest) break;
    }
    if (!found) return "";
    const uint32_t count = le16(b, end + 10), cd_size = le32(b, end + 12), cd_at = le32(b, end + 16);
    if (count == 0xFFFF || cd_at == 0xFFFFFFFFu || count > kMaxEntries || uint64_t(cd_at) + cd_size > size) return "";
    uint64_t at = cd_at;
    for (uint32_t i = 0; i < count; ++i) {
        if (at + 46 > size || le32(b, at) != 0x02014b50u) return "ZIP entry record is invalid";
        const uint32_t packed = le32(b, at + 20), unpacked = le32(b, at + 24), local = le32(b, at + 42);
        const uint32_t name = le16(b, at + 28), tail = le16(b, at + 30) + le16(b, at + 32);
        if (at + 46 + name + tail > size) return "ZIP entry name is truncated";
        const uint8_t last = name ? b[at + 46 + name - 1] : 0;
        const bool folder = last == '/' || last == '\\';
        if (!folder && packed != 0xFFFFFFFFu && unpacked != 0xFFFFFFFFu && local != 0xFFFFFFFFu) {
            if (uint64_t(local) + 30 > size || le32(b, local) != 0x04034b50u) return "ZIP local entry is invalid";
            if (uint64_t(local) + 30 + le16(b, local + 26) + le16(b, local + 28) + packed > size)
                return "ZIP entry payload is invalid";
        }
        at += 46 + name + tail;
    }
    return "";
}

// Each step below answers "" when it went through, or the message the install refuses with.

std::string open_archive(const ZipApi* zip, const std::vector<uint8_t>& bytes, ZipHandle& za) {
    zip_error_t zerr;
    zip->zip_error_init(&zerr);
    zip_source_t* src = zip->zip_source_buffer_create(bytes.data(), bytes.size(), 0, &zerr);
    if (!src) return "not a ZIP archive";
    za = ZipHandle(zip->zip_open_from_source(src, ZIP_RDONLY, &zerr), ZipCloser{zip});
    if (za) return "";
    zip->zip_source_free(src);
    const int code = zip->zip_error_code_zip(&zerr);
    zip->zip_error_fini(&zerr);
    return code == ZIP_ER_NOZIP ? "ZIP end record is missing" : "ZIP central directory is invalid";
}

// Every entry is checked before anything is created, so a refused archive leaves no trace.
std::string list_entries(const ZipApi* zip, zip_t* za, std::vector<ArchiveEntry>& entries, uint64_t& total) {
    const zip_int64_t count = zip->zip_get_num_entries(za, 0);
    if (count < 0) return "ZIP central directory is invalid";
    if (static_cast<uint64_t>(count) > kMaxEntries)
        return "ZIP archive has " + std::to_string(count) + " entries; a package may have at most " +
               std::to_string(kMaxEntries);
    // Folded names seen so far: two entries of one name would leave the last one installed
    // while a tool that lists the archive shows the first, and names that differ only in case
    // are one file on a case-insensitive file system.
    std::map<std::string, std::string> seen;
    total = 0;
    for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
        zip_stat_t st;
        zip->zip_stat_init(&st);
        const char* raw = zip->zip_get_name(za, i, ZIP_FL_ENC_RAW);
        if (!raw || zip->zip_stat_index(za, i, ZIP_FL_ENC_RAW, &st) != 0) return "ZIP entry record is invalid";
        if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
            return "encrypted ZIP entries are not supported";
        if (st.comp_method != ZIP_CM_STORE && st.comp_method != ZIP_CM_DEFLATE)
            return "ZIP compression method is not supported";
        ArchiveEntry e;
        e.index = i;
        e.name = raw;
        for (char& c : e.name)
            if (c == '\\') c = '/';
        e.is_directory = !e.name.empty() && e.name.back() == '/';
        const std::string tested = e.is_directory ? e.name.substr(0, e.name.size() - 1) : e.name;
        if (!safe_archive_name(tested)) return "unsafe ZIP path: " + e.name;
        if (!plain_entry_type(zip, za, i)) return "ZIP entry is neither a file nor a folder: " + e.name;
        e.relative = fs::path(tested).lexically_normal();
        if (const auto [it, fresh] = seen.emplace(folded_name(e.relative.generic_string()), e.name); !fresh)
            return it->second == e.name ? "ZIP archive holds two entries named " + e.name
                   : folded_name(it->second) == folded_name(e.name)
                       ? "ZIP entries " + it->second + " and " + e.name + " differ only in case"
                       : "ZIP entries " + it->second + " and " + e.name + " name the same path";
        e.method = st.comp_method;
        e.crc32 = st.crc;
        e.compressed_size = st.comp_size;
        e.uncompressed_size = st.size;
        if (e.uncompressed_size > kMaxExpanded || total + e.uncompressed_size > kMaxExpanded)
            return "expanded archive exceeds the size limit";
        total += e.uncompressed_size;
        entries.push_back(std::move(e));
    }
    for (const ArchiveEntry& e : entries)
        if (!e.is_directory && e.name == "manifest.toml") return "";
    return "archive root does not contain manifest.toml";
}

// A fresh staging folder named after the archive and this process; a refusal after the folder
// was made takes it away again.
std::string make_staging(const fs::path& root, const std::vector<uint8_t>& bytes, fs::path& staging) {
    std::error_code ec;
    const fs::path staging_root = root / ".staging";
    fs::create_directories(staging_root, ec);
    if (ec) return "cannot create install staging root: " + ec.message();
    mod_remove_stale_staging(root);
    staging = staging_root / ("install-" + std::to_string(crc32_compute(bytes.data(), bytes.size())) + "." +
                              std::to_string(::getpid()));
    if (fs::exists(fs::symlink_status(staging, ec)))
        return "install staging path already exists; remove " + staging.string();
    ec.clear();
    if (!fs::create_directories(staging, ec) || ec) {
        const std::string why = "cannot create staging directory: " + (ec ? ec.message() : std::string("already present"));
        std::error_code rec;
        fs::remove_all(staging, rec);
        return why;
    }
    return "";
}

// The entry's whole stream into `data`, checked against the directory's size and checksum.
std::string inflate_entry(const ZipApi* zip, zip_t* za, const ArchiveEntry& e, std::vector<uint8_t>& data) {
    if (e.method == ZIP_CM_STORE && e.compressed_size != e.uncompressed_size)
        return "stored ZIP entry has inconsistent size";
    zip_file_t* zf = zip->zip_fopen_index(za, e.index, 0);
    if (!zf) return "cannot inflate ZIP entry: " + e.name;
    data.assign(e.uncompressed_size, 0);
    uint64_t got = 0;
    bool crc_failed = false, broken = false;
    while (got < e.uncompressed_size) {
        const zip_int64_t n = zip->zip_fread(zf, data.data() + got, e.uncompressed_size - got);
        if (n <= 0) {
            broken = true;
            if (n < 0) crc_failed = zip->zip_error_code_zip(zip->zip_file_get_error(zf)) == ZIP_ER_CRC;
            break;
        }
        got += static_cast<uint64_t>(n);
    }
    uint8_t extra = 0;
    if (!broken) {
        // The stream must end where the directory says: more data is as wrong as less.
        const zip_int64_t n = zip->zip_fread(zf, &extra, 1);
        if (n != 0) {
            broken = true;
            if (n < 0) crc_failed = zip->zip_error_code_zip(zip->zip_file_get_error(zf)) == ZIP_ER_CRC;
        }
    }
    zip->zip_fclose(zf);
    if (crc_failed) return "ZIP entry checksum failed: " + e.name;
    if (broken) return "cannot inflate ZIP entry: " + e.name;
    if (crc32_compute(data.data(), data.size()) != e.crc32) return "ZIP entry checksum failed: " + e.name;
    return "";
}

std::string expand_entries(const ZipApi* zip, zip_t* za, const std::vector<ArchiveEntry>& entries, uint64_t total,
                           const fs::path& staging, const ModInstallProgress& progress) {
    std::error_code ec;
    uint64_t done = 0;
    if (progress) progress(0, total);
    std::vector<uint8_t> data;
    for (const ArchiveEntry& e : entries) {
        const fs::path target = staging / e.relative;
        if (e.is_directory) {
            fs::create_directories(target, ec);
            if (ec) return "cannot create archive directory: " + ec.message();
            continue;
        }
        if (std::string why = inflate_entry(zip, za, e, data); !why.empty()) return why;
        fs::create_directories(target.parent_path(), ec);
        if (ec) return "cannot create archive parent directory: " + ec.message();
        if (!write_whole(target, data.data(), data.size())) return "cannot extract archive entry: " + e.name;
        done += e.uncompressed_size;
        if (progress) progress(done, total);
    }
    return "";
}

// The staged package's manifest read and checked, and the folder renamed to its version folder.
std::string publish_staged(const fs::path& archive, const fs::path& staging, const fs::path& installed,
                           bool developer_features, ModPackage& pkg, fs::path& dest) {
    std::string why;
    const fs::path manifest = staging / "manifest.toml";
    if (!ModPackageManager::read_manifest(manifest, pkg, &why)) {
        // The staged copy is gone by the time the player reads this: name the file they picked.
        const std::string staged = manifest.string();
        if (why.rfind(staged + ": ", 0) == 0) why.erase(0, staged.size() + 2);
        for (size_t at = why.find(staged); at != std::string::npos; at = why.find(staged, at))
            why.replace(at, staged.size(), "manifest.toml");
        return "manifest.toml in " + archive.string() + ": " + why;
    }
    if (!developer_features && !strip_developer_features(pkg))
        return "this package contains only developer-channel features, which are not available in this build";
    if (pkg.version.find('/') != std::string::npos || pkg.version.find('\\') != std::string::npos ||
        pkg.version.find('\0') != std::string::npos)
        return "package version " + pkg.version + " cannot be used as a folder name";
    std::error_code ec;
    dest = installed / pkg.id / pkg.version;
    if (fs::exists(fs::symlink_status(dest, ec))) return "package version is already installed";
    fs::create_directories(dest.parent_path(), ec);
    if (ec) return "cannot create package directory: " + ec.message();
    fs::rename(staging, dest, ec);
    if (ec) return "cannot publish installed package: " + ec.message();
    // Paths the manifest reader joined to the staging folder now live under the version folder.
    auto rebase = [&](fs::path& p) {
        if (!p.empty()) p = dest / p.lexically_relative(staging);
    };
    for (ModOverlay& o : pkg.overlay) rebase(o.file);
    for (ModDerivedDisc& d : pkg.derived_disc) rebase(d.patch);
    return "";
}

}  // namespace

// "install-<crc>.<pid>": the installing process is in the name, so a dead one's is known as such.
int mod_remove_stale_staging(const fs::path& root) {
    std::error_code ec;
    int removed = 0;
    for (fs::directory_iterator it(root / ".staging", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind("install-", 0) != 0) continue;
        const size_t dot = name.rfind('.');
        // Without a process (an older build's name), no running install can own it.
        const long pid = dot == std::string::npos ? 0 : std::strtol(name.c_str() + dot + 1, nullptr, 10);
        if (pid == ::getpid() || (pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno != ESRCH))) continue;
        std::error_code rec;
        if (fs::remove_all(it->path(), rec) > 0 && !rec) ++removed;
    }
    return removed;
}

bool ModPackageManager::install_archive(const fs::path& archive, std::string* id_out, std::string* version_out,
                                        std::string* error, const ModInstallProgress& progress) {
    auto refuse = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    std::vector<uint8_t> bytes;
    std::string why;
    if (!read_file(archive, bytes, &why)) return refuse(why);
    if (bytes.size() < 22) return refuse("not a ZIP archive");
    const ZipApi* const zip = zip_api();
    if (!zip) return refuse("ZIP support is unavailable: libzip could not be loaded");
    ZipHandle za(nullptr, ZipCloser{zip});
    if (why = check_records(bytes); !why.empty()) return refuse(why);
    if (why = open_archive(zip, bytes, za); !why.empty()) return refuse(why);
    std::vector<ArchiveEntry> entries;
    uint64_t total = 0;
    if (why = list_entries(zip, za.get(), entries, total); !why.empty()) return refuse(why);
    fs::path staging;
    if (why = make_staging(root, bytes, staging); !why.empty()) return refuse(why);
    ModPackage pkg;
    fs::path dest;
    if (why = expand_entries(zip, za.get(), entries, total, staging, progress); why.empty())
        why = publish_staged(archive, staging, installed_root(), developer_features, pkg, dest);
    if (!why.empty()) {
        std::error_code rec;
        fs::remove_all(staging, rec);
        return refuse(why);
    }
    pkg.folder = dest;
    pkg.origin = MOD_ORIGIN_INSTALLED;
    if (id_out) *id_out = pkg.id;
    if (version_out) *version_out = pkg.version;
    const std::string id = pkg.id, version = pkg.version;
    catalog[id][version] = std::move(pkg);
    return true;
}

}  // namespace AmbertideV4
