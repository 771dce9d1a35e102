// Disc path resolution (see disc_path.h). Every file-system query is the non-throwing form; a
// failing query counts as an absent file or ends a directory listing.
#include "cdrom/disc_path.h"

#include <system_error>

#include "cdrom/cue_sheet.h"

namespace AmbertideV4 {

namespace fs = std::filesystem;

// The order matters: find_sibling_image probes these in turn, so a .bin next to the sheet wins
// over an .img or .iso of the same stem.
const char* const kImageExtensions[4] = {".bin", ".img", ".iso", ".car"};

namespace {

// Messages quote the file name alone, without its folder.
std::string Q(const fs::path& p) { return "\"" + p.filename().string() + "\""; }
std::string Qs(const std::string& s) { return "\"" + s + "\""; }

bool exists_nothrow(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec) && !ec;
}

bool is_file_nothrow(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec) && !ec;
}

bool is_dir_nothrow(const fs::path& p) {
    std::error_code ec;
    return !p.empty() && fs::is_directory(p, ec) && !ec;
}

bool has_image_extension(const fs::path& p) {
    for (const char* e : kImageExtensions)
        if (path_has_extension_ci(p, e)) return true;
    return false;
}

// fs::equivalent sees through links and different spellings but needs both files to exist. If
// either is missing, or the query fails, the normalised texts are compared instead, so "d/./a.bin"
// still equals "d/a.bin".
bool same_file_path(const fs::path& a, const fs::path& b) {
    if (exists_nothrow(a) && exists_nothrow(b)) {
        std::error_code ec;
        if (fs::equivalent(a, b, ec) && !ec) return true;
    }
    return a.lexically_normal() == b.lexically_normal();
}

bool sheet_names(const CueSheet& s, const fs::path& image) {
    if (!s.usable()) return false;
    for (const auto& f : s.files)
        if (same_file_path(f.path, image)) return true;
    return false;
}

// Finds a sheet that really lists the image, trying the cheap guess first: for "Game.bin" that is
// "Game.cue". "Game (Track 2).bin" may have no such twin, so the folder's other sheets are parsed
// until a usable one names it. An empty path means no owner.
fs::path find_owning_cue(const fs::path& image) {
    fs::path guess = image;
    guess.replace_extension(".cue");
    if (exists_nothrow(guess) && sheet_names(parse_cue_sheet(guess), image)) return guess;
    const fs::path parent = image.parent_path();
    if (!is_dir_nothrow(parent)) return {};
    std::error_code ec;
    fs::directory_iterator it(parent, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const fs::path p = it->path();
        if (!path_has_extension_ci(p, ".cue") || same_file_path(p, guess)) continue;
        if (sheet_names(parse_cue_sheet(p), image)) return p;
    }
    return {};
}

// Looks for an image with the sheet's stem. The direct probes use lower-case extensions; where
// file names are case-sensitive they miss "Game.BIN", which the folder listing then finds by its
// case-blind extension test.
fs::path find_sibling_image(const fs::path& p) {
    for (const char* e : kImageExtensions) {
        fs::path c = p;
        c.replace_extension(e);
        if (is_file_nothrow(c)) return c;
    }
    const fs::path parent = p.parent_path();
    if (!is_dir_nothrow(parent)) return {};
    const fs::path stem = p.stem();
    std::error_code ec;
    fs::directory_iterator it(parent, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const fs::path q = it->path();
        if (q.stem() == stem && has_image_extension(q)) return q;
    }
    return {};
}

// An index past the list, as with a sheet that has no files, yields the caller's path.
fs::path file_at(const CueSheet& s, uint64_t i, const fs::path& otherwise) {
    return i < s.files.size() ? s.files[i].path : otherwise;
}

}  // namespace

fs::path absolute_or_self(const fs::path& p) {
    if (p.is_absolute()) return p;
    std::error_code ec;
    fs::path a = fs::absolute(p, ec);
    return ec ? p : a;
}

// Starts from mounting the chosen file itself and changes that only when a sheet or an owner gives
// a better answer. A sheet that cannot be used keeps the default mount, and the message carries
// the reason while the flags stay false.
DiscPathResolution resolve_disc_path(const fs::path& p) {
    DiscPathResolution r;
    r.chosen = absolute_or_self(p);
    r.mount = r.data_file = r.chosen;
    if (r.chosen.empty() || path_has_extension_ci(r.chosen, ".chd")) return r;

    if (path_has_extension_ci(r.chosen, ".cue")) {
        const CueSheet s = parse_cue_sheet(r.chosen);
        // A sheet with a fault of its own is refused as it is: a fallback would hide the fault.
        if (!s.problem.empty()) {
            r.message = "The cue sheet " + Q(r.chosen) + " cannot be used: " + s.problem + ".";
            return r;
        }
        if (s.usable()) {
            r.via_cue = true;
            r.data_file = file_at(s, s.data_file_index(), r.chosen);
            return r;
        }
        // Candidates in order: the sheet's data file, the first existing BINARY file it lists,
        // then a same-stem image beside it. The data file comes first because the disc boots from
        // it.
        fs::path fallback;
        const uint64_t di = s.data_file_index();
        if (di < s.files.size() && s.files[di].is_binary && s.files[di].exists) {
            fallback = s.files[di].path;
        } else {
            for (const auto& f : s.files)
                if (f.is_binary && f.exists) {
                    fallback = f.path;
                    break;
                }
            if (fallback.empty()) fallback = find_sibling_image(r.chosen);
        }
        if (!fallback.empty()) {
            r.mount = r.data_file = absolute_or_self(fallback);
            r.fell_back = true;
            r.message = "The cue sheet " + Q(r.chosen) + " does not resolve to a usable BINARY payload; falling back to " +
                        Q(r.mount) + ". CD audio tracks described by the cue will not be available.";
            return r;
        }
        const std::string n = Q(r.chosen);
        // The read failure is tested first, so that an unreadable sheet is not reported as one
        // that names no FILE.
        if (!s.opened) {
            r.message = "The cue sheet " + n + " could not be read.";
        } else if (s.has_non_binary_file()) {
            r.message = "The cue sheet " + n +
                        " references a non-BINARY track payload (WAVE/MP3), which has no fixed sector geometry and "
                        "cannot be mounted.";
        } else if (s.files.empty()) {
            r.message = "The cue sheet " + n + " names no FILE.";
        } else {
            std::string list;
            for (const auto& f : s.files) {
                if (f.exists) continue;
                if (!list.empty()) list += ", ";
                list += Qs(f.name);
            }
            r.message = "The cue sheet " + n + " references files that are not next to it: " + list + ".";
        }
        return r;
    }

    if (has_image_extension(r.chosen)) {
        const fs::path owner = find_owning_cue(r.chosen);
        if (owner.empty()) return r;
        // find_owning_cue returns only usable sheets, so this mount needs no fallback. The sheet
        // is parsed again because only its path came back.
        const CueSheet s = parse_cue_sheet(owner);
        r.mount = absolute_or_self(owner);
        r.data_file = file_at(s, s.data_file_index(), r.chosen);
        r.via_cue = r.redirected = true;
        // A single-track disc is redirected too, but without a message, since no further tracks
        // were at stake.
        if (s.tracks.size() > 1)
            r.message = "Mounting " + Q(r.mount) + " instead of " + Q(r.chosen) + " so the disc's " +
                        std::to_string(s.tracks.size()) + " tracks (including CD audio) are available.";
    }
    return r;
}

}  // namespace AmbertideV4
