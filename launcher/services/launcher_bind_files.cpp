/*
 * Reads a whole file into a string, replaces a file's contents, and supplies the text helpers for
 * working on such contents line by line. Reading tells a missing file from one that is there but
 * cannot be read, so a caller can start afresh in the first case only. Failures come back as a
 * result and an optional message that names the path. The helpers treat letters and blanks as
 * plain ASCII whatever the locale, and nothing here keeps state between calls.
 */
#include "launcher/services/launcher_bind_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/atomic_file.h"
#include "platform/regular_file.h"

namespace fs = std::filesystem;

// *out holds text only when the result is Ok; it is emptied first and again after a read error, so
// half a file is never returned.
BindFileRead bind_file_read(const std::string& path, std::string* out, std::string* error) {
    out->clear();
    std::error_code ec;
    // If the check itself fails, the code goes on to the open, which then supplies the reason.
    if (!fs::exists(path, ec) && !ec) return BindFileRead::Missing;
    if (fs::is_directory(path, ec)) {
        if (error) *error = path + " is a folder, not a file";
        return BindFileRead::Unreadable;
    }
    std::string why;
    FILE* f = psx_fopen_regular_file(path.c_str(), &why);
    if (!f) {
        // Covers a file that disappeared after the check above.
        if (errno == ENOENT) return BindFileRead::Missing;
        if (error) *error = path + " " + why;
        return BindFileRead::Unreadable;
    }
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out->append(buf, n);
    // The error flag must be read before fclose, which ends the stream.
    const bool bad = std::ferror(f) != 0;
    std::fclose(f);
    if (bad) {
        out->clear();
        if (error) *error = path + " cannot be read";
        return BindFileRead::Unreadable;
    }
    return BindFileRead::Ok;
}

bool bind_file_write(const std::string& path, std::string_view contents, std::string* error) {
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    if (!ec && fs::exists(st)) {
        const fs::perms w = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
        // Refused only when no write bit is set for owner, group or others. A file that does not
        // exist yet skips this test and is created.
        if ((st.permissions() & w) == fs::perms::none) {
            if (error) *error = path + " is read-only; not changed";
            return false;
        }
    }
    std::string why;
    if (!psx::atomic_write_file(path, contents, &why)) {
        if (error) *error = path + " could not be written (" + why + ")";
        return false;
    }
    return true;
}

// A line break ends a line and does not start another: "a\r\nb\n" gives "a" and "b", while
// "a\n\nb" keeps the empty line between.
std::vector<std::string> bind_split_lines(std::string_view text) {
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        if (nl == std::string_view::npos) {
            lines.emplace_back(text.substr(pos));
            break;
        }
        size_t end = nl;
        if (end > pos && text[end - 1] == '\r') end--;
        lines.emplace_back(text.substr(pos, end - pos));
        pos = nl + 1;
    }
    return lines;
}

// A fixed set instead of isspace, which depends on the locale and is undefined for negative char
// values.
static bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

std::string bind_trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && is_ws(s[b])) b++;
    while (e > b && is_ws(s[e - 1])) e--;
    return std::string(s.substr(b, e - b));
}

// Changes only A to Z; bytes of UTF-8 characters pass through unchanged.
std::string bind_lower(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return r;
}

// Lower-casing keeps the length, so texts of different sizes are told apart without making the
// copies.
bool bind_ieq(std::string_view a, std::string_view b) { return a.size() == b.size() && bind_lower(a) == bind_lower(b); }

// Cuts to size - 1 bytes and terminates the result. The source needs no terminator, but it must
// not overlap dst.
void bind_copy(char* dst, size_t size, std::string_view src) {
    if (!dst || size == 0) return;
    const size_t n = src.size() < size - 1 ? src.size() : size - 1;
    std::memcpy(dst, src.data(), n);
    dst[n] = '\0';
}
