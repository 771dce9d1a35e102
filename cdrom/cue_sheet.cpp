// Cue sheet parser (see cue_sheet.h). Keywords are matched in an upper-cased copy of each line
// while names are cut from the line as written, at the same byte positions.
#include "cdrom/cue_sheet.h"

#include "platform/text_number.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace AmbertideV4 {

namespace fs = std::filesystem;

namespace {

// Turns a cue sheet into a CueSheet of files and tracks. parse_cue_sheet turns away a path that is
// no regular file or is too large, then hands the lines to a CueReader, which keeps the state
// between them. A TRACK line and the PREGAP and INDEX 00 lines after it fill pending values, and
// INDEX 01 turns those into a CueTrack tied to the latest FILE, so the order of lines matters. The
// first fault stays in the sheet's problem while reading goes on, so files and tracks may be
// partly filled and count only when usable() is true.
std::string upper(const std::string& s) {
    std::string u = s;
    for (auto& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return u;
}

// A cue sheet is a few kilobytes; anything this large is not one, and reading it line by line
// would hold a whole line of it in memory.
constexpr uintmax_t kMaxCueBytes = 1u << 20;

// Decimal digits only, at most three of them: CD numbers and times never need more, and a sign
// or a longer run is a fault the caller names.
bool small_number(const std::string& t, size_t b, size_t e, int& out) {
    uint64_t v = 0;
    // The empty-range test comes first because e - b is unsigned: with b past e it would wrap to a
    // huge length.
    if (b >= e || e - b > 3 || !text_parse_number(std::string_view(t).substr(b, e - b), 10, 999, &v)) return false;
    out = static_cast<int>(v);
    return true;
}

bool number_upto(const std::string& t, int lo, int hi, int& out) {
    return small_number(t, 0, t.size(), out) && out >= lo && out <= hi;
}

// mm:ss:ff with the limits of a CD address: minutes 0-99, seconds 0-59, frames 0-74.
bool msf_frames(const std::string& t, uint32_t& out) {
    // Exactly two colons are accepted. For 02:30:10, c1 is 2 and c2 is 5, and the result is 2 *
    // 4500 + 30 * 75 + 10 = 11260 frames.
    const size_t c1 = t.find(':');
    const size_t c2 = c1 == std::string::npos ? c1 : t.find(':', c1 + 1);
    if (c2 == std::string::npos || t.find(':', c2 + 1) != std::string::npos) return false;
    int m = 0, sec = 0, f = 0;
    if (!small_number(t, 0, c1, m) || !small_number(t, c1 + 1, c2, sec) || !small_number(t, c2 + 1, t.size(), f))
        return false;
    // small_number lets through values up to 999, so the CD limits are applied here. The largest
    // time, 99:59:74, gives 449999 frames.
    if (m > 99 || sec > 59 || f > 74) return false;
    out = static_cast<uint32_t>(m) * 4500u + static_cast<uint32_t>(sec) * 75u + static_cast<uint32_t>(f);
    return true;
}

struct Word {
    std::string text;
    // Byte offset of the word in the line; on_file uses it to find the same spot in the line as
    // written.
    size_t at;
};

std::vector<Word> words_of(const std::string& s) {
    std::vector<Word> w;
    size_t i = 0;
    for (;;) {
        while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
        if (i >= s.size()) return w;
        const size_t b = i;
        while (i < s.size() && !std::isspace(static_cast<unsigned char>(s[i]))) ++i;
        w.push_back({s.substr(b, i - b), b});
    }
}

bool is_regular_nothrow(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec) && !ec;
}

// First whitespace-delimited word of s at or after pos; npos start when none.
std::string first_word(const std::string& s, size_t pos, size_t* word_start) {
    size_t b = pos;
    while (b < s.size() && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    size_t e = b;
    while (e < s.size() && !std::isspace(static_cast<unsigned char>(s[e]))) ++e;
    if (word_start) *word_start = b;
    // With no word left, b may lie at or past the end; clamping it keeps substr from throwing and
    // yields an empty string.
    return s.substr(b < s.size() ? b : s.size(), e - b);
}

}  // namespace

bool CueSheet::usable() const {
    // A parsed sheet counts when it was opened, names at least one file, has no recorded fault,
    // and has every file both BINARY and present on disk.
    if (!opened || files.empty() || !problem.empty()) return false;
    for (const auto& f : files)
        if (!f.is_binary || !f.exists) return false;
    return true;
}

bool CueSheet::has_non_binary_file() const {
    for (const auto& f : files)
        if (!f.is_binary) return true;
    return false;
}

uint64_t CueSheet::data_file_index() const {
    // The file of the first data track. The result is also 0 when there is no data track or no
    // file at all, so 0 does not prove that a data file exists.
    for (const auto& t : tracks)
        if (!t.audio && t.file_index < files.size()) return t.file_index;
    return 0;
}

bool path_has_extension_ci(const fs::path& p, const char* ext) {
    if (!ext) throw std::logic_error("path_has_extension_ci: null extension");
    const std::string e = p.extension().string();
    const size_t n = std::strlen(ext);
    // Equal lengths are required before the loop, which indexes both strings with the same i. The
    // extension carries its dot, so ext must have one too.
    if (e.size() != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::toupper(static_cast<unsigned char>(e[i])) != std::toupper(static_cast<unsigned char>(ext[i])))
            return false;
    return true;
}

fs::path resolve_cue_relative_file(const fs::path& folder, const std::string& name) {
    std::string n = name;
    for (auto& c : n)
        if (c == '\\') c = '/';
    fs::path rel(n);
    // An absolute name ignores the sheet's folder.
    fs::path candidate = rel.is_absolute() ? rel : folder / rel;
    std::error_code ec;
    if (fs::exists(candidate, ec)) return candidate;
    // Letter case is ignored for the last path component alone; the folders before it must exist
    // as spelled. So Tracks/A.BIN finds a.bin inside Tracks, but not inside a folder named tracks
    // on a case-sensitive file system.
    const fs::path parent = candidate.parent_path();
    const std::string want = upper(candidate.filename().string());
    ec.clear();
    if (!parent.empty() && fs::is_directory(parent, ec)) {
        fs::directory_iterator it(parent, ec), end;
        for (; !ec && it != end; it.increment(ec)) {
            const std::string have = it->path().filename().string();
            if (have.size() == want.size() && upper(have) == want) return parent / have;
        }
    }
    // Nothing matched, or the folder could not be listed: the unresolved path is returned all the
    // same, and on_file then records it with exists = false.
    return candidate;
}

namespace {

// The sheet being read line by line, with what the order checks need between lines.
struct CueReader {
    CueSheet& sheet;
    fs::path folder;
    // current is the TRACK number still waiting for its INDEX 01, and last is the number of the
    // track stored most recently, which a POSTGAP may still change. Both are -1 when there is
    // none.
    int current = -1, last = -1;
    // Order checks: track numbers rise through the sheet, INDEX 00 comes before a track's other
    // indexes, and a FILE holds at least one track (a FILE line without one leaves its file
    // unplayed).
    int last_track = 0, last_index = -1;
    size_t file_line = 0;
    // Starts as true so that the first FILE line is not blamed for a missing TRACK before it.
    bool file_has_track = true;
    std::string file_name = {};
    // The pend_ values gather what is known of a track before INDEX 01. on_track resets them, so
    // nothing leaks from one track into the next.
    bool pend_idx0 = false;
    uint32_t pend_idx0_pos = 0, pend_pregap = 0;
    bool pend_audio = false;
    int32_t pend_size = 0;
    size_t line_no = 0;

    void fault(const std::string& what) {
        if (sheet.problem.empty()) sheet.problem = "line " + std::to_string(line_no) + ": " + what;
    }
    void bad_time(const std::string& cmd, const std::string& v) {
        fault(cmd + " " + v + " is not a CD time (minutes 0-99, seconds 0-59, frames 0-74)");
    }
    void file_without_track() {
        // The fault is noticed at a later line or at the end of the sheet, so line_no is moved to
        // the FILE line while the message is built and then put back.
        const size_t here = line_no;
        line_no = file_line;
        fault("FILE " + file_name + " holds no TRACK");
        line_no = here;
    }

    void on_file(const std::vector<Word>& w, const std::string& line) {
        if (!file_has_track) file_without_track();
        // The search starts after the four letters of FILE. The offset comes from the upper-cased
        // copy but fits the original line, because upper changes bytes one for one.
        const size_t k = w[0].at + 4;
        std::string fname;
        bool have = false;
        size_t rest = k;
        const size_t q1 = line.find('"', k);
        // Quotes let a name hold spaces; rest then points past the closing quote, where the type
        // word is read. Without quotes the name ends at the first blank.
        if (q1 != std::string::npos) {
            const size_t q2 = line.find('"', q1 + 1);
            if (q2 != std::string::npos && q2 != q1 + 1) {
                fname = line.substr(q1 + 1, q2 - q1 - 1);
                have = true;
                rest = q2 + 1;
            }
        } else {
            size_t ws = 0;
            fname = first_word(line, k, &ws);
            if (!fname.empty()) {
                have = true;
                rest = ws + fname.size();
            }
        }
        if (have) {
            CueFileRef ref;
            ref.name = fname;
            const std::string type = first_word(line, rest, nullptr);
            ref.is_binary = upper(type) == "BINARY";
            ref.path = resolve_cue_relative_file(folder, fname);
            ref.exists = is_regular_nothrow(ref.path);
            sheet.files.push_back(std::move(ref));
            file_has_track = false;
            file_line = line_no;
            file_name = fname;
        }
        // A track still waiting for INDEX 01 does not carry over to the new file, and a POSTGAP
        // after this line finds no track. last_track stays, since numbers must rise across files
        // too.
        current = -1;
        last = -1;
        pend_idx0 = false;
        pend_idx0_pos = 0;
        pend_pregap = 0;
    }

    void on_track(const std::vector<Word>& w) {
        int n = 0;
        if (!number_upto(w[1].text, 1, 99, n)) {
            fault("TRACK " + w[1].text + " is not a track number (1-99)");
            return;
        }
        if (n <= last_track) {
            fault("TRACK " + w[1].text + (n == last_track ? " is given twice" : " comes after track " +
                  std::to_string(last_track)) + "; track numbers must rise through the sheet");
            return;
        }
        last_track = n;
        last_index = -1;
        file_has_track = true;
        current = n;
        const std::string md = w[2].text.substr(0, 31);
        pend_audio = md.find("AUDIO") != std::string::npos;
        if (pend_audio) {
            pend_size = 2352;
        } else {
            // The size follows the slash: MODE1/2352 gives 2352. No slash or another number leaves
            // 0, meaning not given.
            pend_size = 0;
            const size_t slash = md.find('/');
            if (slash != std::string::npos) {
                const int v = std::atoi(md.c_str() + slash + 1);
                if (v == 2048 || v == 2336 || v == 2352) pend_size = v;
            }
        }
        pend_idx0 = false;
        pend_idx0_pos = 0;
        pend_pregap = 0;
        last = -1;
    }

    void on_gap(const std::string& cmd, const std::vector<Word>& w) {
        uint32_t v = 0;
        if (!msf_frames(w[1].text, v)) {
            bad_time(cmd, w[1].text);
        } else if (cmd == "PREGAP") {
            // Counts only while the track waits for INDEX 01, because the value is copied into the
            // CueTrack at that moment.
            if (current > 0) pend_pregap = v;
        } else if (last >= 0 && !sheet.tracks.empty() && sheet.tracks.back().number == last) {
            sheet.tracks.back().postgap = v;
        }
    }

    void on_index(const std::vector<Word>& w) {
        int n = 0;
        uint32_t v = 0;
        if (!number_upto(w[1].text, 0, 99, n)) {
            fault("INDEX " + w[1].text + " is not an index number (0-99)");
        } else if (!msf_frames(w[2].text, v)) {
            bad_time("INDEX " + w[1].text, w[2].text);
        } else if (n == 0 && last_index > 0) {
            // The track has begun: a pregap start after it would move the track backwards.
            fault("INDEX 00 of track " + std::to_string(last_track) + " comes after its INDEX " +
                  (last_index < 10 ? "0" : "") + std::to_string(last_index));
        } else if (current > 0 && !sheet.files.empty()) {
            last_index = n;
            if (n == 0) {
                pend_idx0 = true;
                pend_idx0_pos = v;
            } else if (n == 1) {
                // INDEX 01 completes the track. After TRACK 02 AUDIO, INDEX 00 00:00:00 and INDEX
                // 01 00:02:00 it is stored with index0 0, has_index0 set and index1 150.
                if (sheet.tracks.size() == 99) {
                    fault("a 100th track; a CD holds at most 99");
                    return;
                }
                CueTrack t;
                t.number = current;
                t.audio = pend_audio;
                t.sector_size = pend_size;
                t.file_index = sheet.files.size() - 1;
                t.index1 = v;
                t.index0 = pend_idx0 ? pend_idx0_pos : 0;
                t.has_index0 = pend_idx0;
                t.pregap = pend_pregap;
                sheet.tracks.push_back(t);
                last = current;
                // Cleared so that a repeated INDEX 01 or a higher index adds no second entry for
                // the same track.
                current = -1;
            }
        } else if (last_track > 0) {
            // Reached for the indexes after INDEX 01, when current is already -1. Keeping the
            // number lets a late INDEX 00 be caught and reported against the right index.
            last_index = n;
        }
    }

    void on_line(std::string& line) {
        ++line_no;
        // getline leaves the carriage return of a CR LF line end, which would otherwise stay in
        // the line.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string up = upper(line);
        const std::vector<Word> w = words_of(up);
        if (w.empty()) return;
        const std::string& cmd = w[0].text;
        if (cmd == "FILE") on_file(w, line);
        else if (cmd == "TRACK" && w.size() >= 3) on_track(w);
        else if ((cmd == "PREGAP" || cmd == "POSTGAP") && w.size() >= 2) on_gap(cmd, w);
        else if (cmd == "INDEX" && w.size() >= 3) on_index(w);
    }
};

}  // namespace

CueSheet parse_cue_sheet(const fs::path& cue) {
    CueSheet sheet;
    std::error_code ec;
    const auto st = fs::status(cue, ec);
    // A FIFO or device would block the read or never end.
    if (!ec && fs::exists(st) && !fs::is_regular_file(st)) {
        sheet.problem = "it is not a regular file";
        return sheet;
    }
    std::ifstream in(cue);
    // A sheet that cannot be opened has opened = false and an empty problem, which tells it apart
    // from a faulty one.
    if (!in.is_open()) return sheet;
    sheet.opened = true;
    const uintmax_t bytes = fs::file_size(cue, ec);
    if (!ec && bytes > kMaxCueBytes) {
        sheet.problem = "it is " + std::to_string(bytes) + " bytes, far more than any cue sheet";
        return sheet;
    }
    CueReader reader{sheet, cue.parent_path()};
    std::string line;
    while (std::getline(in, line)) reader.on_line(line);
    // The last FILE has no later FILE line to trigger this check, so it is made once the lines run
    // out.
    if (!reader.file_has_track) reader.file_without_track();
    return sheet;
}

}  // namespace AmbertideV4
