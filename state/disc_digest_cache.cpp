// Disc digest cache (see the header).
#include "state/disc_digest_cache.h"

#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "core/psx_sha256.h"
#include "platform/atomic_file.h"
#include "platform/regular_file.h"
#include "platform/text_number.h"

namespace psx {
namespace {

// Far more lines than a player's discs make; a larger file is not this cache's.
constexpr size_t kMaxCacheBytes = 16u << 20;

// Guards s_cache_path only. The cache file itself is read and rewritten without this lock.
std::mutex s_path_mutex;
std::string s_cache_path;
std::atomic<int> s_cancel{0};

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// Returns a copy, so the lock is not held during slow file work and a later path change cannot
// disturb a lookup in progress.
std::string cache_path() {
    std::lock_guard<std::mutex> lock(s_path_mutex);
    return s_cache_path;
}

// Treats both slash styles as equal, so "D:\a.bin" matches "D:/a.bin". Letter case still counts,
// and nothing else is normalised.
bool same_path(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const char x = a[i] == '\\' ? '/' : a[i], y = b[i] == '\\' ? '/' : b[i];
        if (x != y) return false;
    }
    return true;
}

bool unhex(const char* s, uint8_t* out, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        uint64_t v = 0;
        if (!text_parse_number(std::string_view(s + 2 * i, 2), 16, 0xFF, &v)) return false;
        out[i] = (uint8_t)v;
    }
    return true;
}

// Looks `path` up; the last matching line wins, since a touched image appends a new one.
bool cache_lookup(const std::string& cache, const std::string& path, unsigned long long size, long long mtime,
                  const std::string& key, uint8_t out[32]) {
    File f(std::fopen(cache.c_str(), "rb"));
    if (!f) return false;
    bool hit = false;
    char line[1152];
    while (std::fgets(line, sizeof line, f.get())) {
        unsigned long long s = 0;
        long long t = 0;
        char k[17] = {}, d[65] = {};
        int used = 0;
        // The fields are size, time, key and digest, separated by tabs, and the path takes the
        // rest of the line. %n is not counted in sscanf's result, so used staying 0 shows that the
        // scan stopped before the path; such lines are skipped.
        if (std::sscanf(line, "%llu\t%lld\t%16[0-9a-f]\t%64[0-9a-f]\t%n", &s, &t, k, d, &used) != 4 || used == 0) continue;
        std::string p(line + used);
        while (!p.empty() && (p.back() == '\n' || p.back() == '\r')) p.pop_back();
        // Size, time, quick key and path must all agree. The length test rejects a shortened
        // digest, which the scan pattern alone would accept.
        if (p.empty() || s != size || t != mtime || key != k || std::strlen(d) != 64 || !same_path(p, path)) continue;
        if (unhex(d, out, 32)) hit = true;
    }
    return hit;
}

// Adds a line through a temporary file renamed over the cache: appending in place left a
// zero-byte or half-written cache on a full disk. A cache it cannot read stays as it is.
void remember(const std::string& cache, unsigned long long size, long long mtime, const std::string& key,
              const uint8_t digest[32], const char* path) {
    std::string text, why;
    std::error_code ec;
    if (std::filesystem::exists(cache, ec) && !psx_read_regular_file(cache.c_str(), text, &why, kMaxCacheBytes)) return;
    char head[96];
    std::snprintf(head, sizeof head, "%llu\t%lld\t%s\t", size, mtime, key.c_str());
    text += head + sha256_hex(digest) + "\t" + path + "\n";
    // The result is ignored on purpose of the flow: the caller already has its digest, and a line
    // that was not saved only means hashing again next time.
    atomic_write_file(cache, text);
}

// Whole-file digest; a cancel request stops it between reads and gives no digest.
bool sha256_file(const char* path, uint8_t out[32]) {
    File f(psx_fopen_regular_file(path));
    if (!f) return false;
    std::vector<uint8_t> buf(1u << 20);
    PsxSha256Ctx c;
    psx_sha256_init(&c);
    for (;;) {
        if (s_cancel.load()) return false;
        const size_t n = std::fread(buf.data(), 1, buf.size(), f.get());
        if (n) psx_sha256_update(&c, buf.data(), n);
        // A short read means end of file or an error, and ferror tells them apart below. A file of
        // exactly 1 MiB takes a second read that returns 0.
        if (n < buf.size()) break;
    }
    if (std::ferror(f.get())) return false;
    // release() gives up ownership first, so the handle is closed once here and a close error can
    // still be seen.
    if (std::fclose(f.release()) != 0) return false;
    psx_sha256_final(&c, out);
    return true;
}

}  // namespace

std::string sha256_hex(const uint8_t digest[32]) {
    std::string s(64, '0');
    text_write_hex(s.data(), digest, 32);
    return s;
}

// Null or an empty path turns the cache off, and each digest is then computed from the whole file.
// Longer paths are cut to 1023 bytes.
void disc_digest_cache_set_path(const char* path) {
    std::lock_guard<std::mutex> lock(s_path_mutex);
    s_cache_path = path ? std::string(path).substr(0, 1023) : std::string();
}

// The request stays set until it is cleared with 0; while it is set, every whole-file digest fails
// at its next read. Cached results are still returned.
int disc_digest_cache_cancel(int flag) {
    s_cancel.store(flag ? 1 : 0);
    return s_cancel.load();
}

bool disc_digest_full_sha256(const char* path, uint8_t out[32]) {
    if (!path || !*path) return false;
    return sha256_file(path, out);
}

// Cheap fingerprint from the first and last 64 KiB, cut to 16 hex digits. It helps to recognise an
// image and does not replace the full digest. *key is written only on success.
bool disc_digest_quick_key(const char* path, std::string* key) {
    File f(psx_fopen_regular_file(path));
    if (!f) return false;
    constexpr size_t kPiece = 65536;
    std::vector<uint8_t> buf(kPiece);
    PsxSha256Ctx c;
    psx_sha256_init(&c);
    const size_t head = std::fread(buf.data(), 1, kPiece, f.get());
    if (std::ferror(f.get())) return false;
    psx_sha256_update(&c, buf.data(), head);
    if (head == kPiece) {
        if (std::fseek(f.get(), 0, SEEK_END) != 0) return false;
        const long size = std::ftell(f.get());
        if (size < 0) return false;
        // A file of exactly 65536 bytes has been read in full. For a longer one the tail may
        // overlap the head: with 100000 bytes it starts at 34464.
        if ((size_t)size > kPiece) {
            if (std::fseek(f.get(), size - (long)kPiece, SEEK_SET) != 0) return false;
            if (std::fread(buf.data(), 1, kPiece, f.get()) != kPiece) return false;
            psx_sha256_update(&c, buf.data(), kPiece);
        }
    }
    uint8_t d[32];
    psx_sha256_final(&c, d);
    *key = sha256_hex(d).substr(0, 16);
    return true;
}

// Tries the cache first, then hashes the file and records the result. Size and time are read
// before hashing, so if the time moves on meanwhile, the stored line carries the old one and will
// not match later.
bool disc_digest_cache_sha256(const char* path, uint8_t out[32]) {
    if (!path || !*path) return false;
    const std::string cache = cache_path();
    if (cache.empty()) return sha256_file(path, out);
    struct stat st;
    if (::stat(path, &st) != 0) return false;
    std::string key;
    if (!disc_digest_quick_key(path, &key)) return false;
    const auto size = (unsigned long long)st.st_size;
    const auto mtime = (long long)st.st_mtime;
    if (cache_lookup(cache, path, size, mtime, key, out)) return true;
    if (!sha256_file(path, out)) return false;
    remember(cache, size, mtime, key, out, path);
    return true;
}

// Returns null on success, otherwise a message for the user. A plain image gives kind 2 and its
// own digest. A .cue gives kind 1 and one digest over the sheet and its tracks. *kind and digest
// are written only on success.
const char* disc_digest_path(const std::string& path, int* kind, uint8_t digest[32], bool use_cache) {
    auto hash = [&](const std::string& p, uint8_t d[32]) {
        return use_cache ? disc_digest_cache_sha256(p.c_str(), d) : disc_digest_full_sha256(p.c_str(), d);
    };
    if (path.empty()) return "no disc is mounted";
    uint8_t own[32];
    if (!hash(path, own)) return "cannot read the disc image";
    auto lower_ends = [&](const char* ext) {
        const size_t n = std::strlen(ext);
        if (path.size() <= n) return false;
        for (size_t i = 0; i < n; ++i)
            if (std::tolower((unsigned char)path[path.size() - n + i]) != ext[i]) return false;
        return true;
    };
    if (!lower_ends(".cue")) {
        *kind = 2;
        std::memcpy(digest, own, 32);
        return nullptr;
    }
    std::string sheet;
    {
        File f(psx_fopen_regular_file(path.c_str()));
        if (!f) return "cannot read the cue sheet";
        char buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) {
            sheet.append(buf, n);
            if (sheet.size() > 1048576) return "cannot read the cue sheet";
        }
        if (std::ferror(f.get())) return "cannot read the cue sheet";
    }
    PsxSha256Ctx c;
    psx_sha256_init(&c);
    const std::string own_hex = sha256_hex(own);
    // The combined digest covers text: 64 hex digits for the sheet, then a newline and 64 digits
    // per track in sheet order. Two tracks make 64 + 2 * 65 = 194 bytes, and swapping them changes
    // the result.
    psx_sha256_update(&c, own_hex.data(), 64);
    // Skips a UTF-8 byte order mark, which would otherwise hide a FILE keyword on the first line.
    size_t at = sheet.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    const size_t slash = path.find_last_of("/\\");
    const std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    int tracks = 0;
    auto space = [](char ch) { return ch == ' ' || ch == '\t'; };
    while (at < sheet.size()) {
        // Either line-end character ends a line, so "\r\n" produces an extra empty line that the
        // length test below drops.
        size_t end = sheet.find_first_of("\r\n", at);
        if (end == std::string::npos) end = sheet.size();
        std::string line = sheet.substr(at, end - at);
        at = end + 1;
        size_t i = 0;
        while (i < line.size() && (space(line[i]) || line[i] == '\f' || line[i] == '\v')) ++i;
        if (line.size() - i < 4) continue;
        bool file = true;
        for (int k = 0; k < 4; ++k) file &= std::toupper((unsigned char)line[i + k]) == "FILE"[k];
        if (!file) continue;
        i += 4;
        // A longer word such as FILENAME is another keyword and is ignored. From here on the line
        // counts as a track entry, and a malformed one fails the whole disc instead of being
        // skipped.
        if (i < line.size() && (std::isalnum((unsigned char)line[i]) || line[i] == '_')) continue;
        const char* bad = "cue FILE line is not a quoted BINARY track";
        const size_t ws = i;
        while (i < line.size() && space(line[i])) ++i;
        if (i == ws || i >= line.size() || line[i] != '"') return bad;
        const size_t close = line.find('"', i + 1);
        if (close == std::string::npos || close == i + 1 || close - i - 1 > 4095) return bad;
        const std::string name = line.substr(i + 1, close - i - 1);
        i = close + 1;
        const size_t ws2 = i;
        while (i < line.size() && space(line[i])) ++i;
        if (i == ws2 || line.size() - i < 6) return bad;
        for (int k = 0; k < 6; ++k)
            if (std::toupper((unsigned char)line[i + k]) != "BINARY"[k]) return bad;
        i += 6;
        while (i < line.size() && space(line[i])) ++i;
        if (i != line.size()) return bad;
        // Track names are taken relative to the sheet's folder; dir keeps its trailing slash, or
        // is empty when the path has none.
        const std::string track = dir + name;
        if (track.size() >= 4096) return "cue track path too long";
        uint8_t td[32];
        if (!hash(track, td)) return "cannot read a cue track";
        const std::string hex = "\n" + sha256_hex(td);
        psx_sha256_update(&c, hex.data(), hex.size());
        ++tracks;
    }
    if (tracks == 0) return "cue sheet has no tracks";
    *kind = 1;
    psx_sha256_final(&c, digest);
    return nullptr;
}

}  // namespace psx
