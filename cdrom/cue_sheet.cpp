// Cue sheet parser (see cue_sheet.h). Keywords are matched in an upper-cased copy of each line
// while names are cut from the line as written, at the same byte positions.
#include "cdrom/cue_sheet.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace AmbertideV4 {

namespace fs = std::filesystem;

namespace {

std::string upper(const std::string& s) {
    std::string u = s;
    for (auto& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return u;
}

uint32_t msf_frames(int m, int s, int f) {
    return static_cast<uint32_t>(m) * 4500u + static_cast<uint32_t>(s) * 75u + static_cast<uint32_t>(f);
}

bool is_file_not_dir(const fs::path& p) {
    std::error_code ec;
    auto st = fs::status(p, ec);
    if (ec) return false;
    return fs::exists(st) && !fs::is_directory(st);
}

// First whitespace-delimited word of s at or after pos; npos start when none.
std::string first_word(const std::string& s, size_t pos, size_t* word_start) {
    size_t b = pos;
    while (b < s.size() && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    size_t e = b;
    while (e < s.size() && !std::isspace(static_cast<unsigned char>(s[e]))) ++e;
    if (word_start) *word_start = b;
    return s.substr(b < s.size() ? b : s.size(), e - b);
}

}  // namespace

bool CueSheet::usable() const {
    if (!opened || files.empty()) return false;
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
    for (const auto& t : tracks)
        if (!t.audio && t.file_index < files.size()) return t.file_index;
    return 0;
}

bool path_has_extension_ci(const fs::path& p, const char* ext) {
    if (!ext) throw std::logic_error("path_has_extension_ci: null extension");
    const std::string e = p.extension().string();
    const size_t n = std::strlen(ext);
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
    fs::path candidate = rel.is_absolute() ? rel : folder / rel;
    std::error_code ec;
    if (fs::exists(candidate, ec)) return candidate;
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
    return candidate;
}

CueSheet parse_cue_sheet(const fs::path& cue) {
    CueSheet sheet;
    std::ifstream in(cue);
    if (!in.is_open()) return sheet;
    sheet.opened = true;
    const fs::path folder = cue.parent_path();

    int current = -1, last = -1;
    bool pend_idx0 = false;
    uint32_t pend_idx0_pos = 0, pend_pregap = 0;
    bool pend_audio = false;
    int32_t pend_size = 0;

    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string up = upper(line);
        int n = 0, m = 0, s = 0, f = 0;
        char mode[32] = {0};

        const size_t fpos = up.find("FILE");
        if (fpos != std::string::npos) {
            const size_t k = fpos + 4;
            std::string fname;
            bool have = false;
            size_t rest = k;
            const size_t q1 = line.find('"', k);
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
                    rest = line.find(fname, k) + fname.size();
                }
            }
            if (have) {
                CueFileRef ref;
                ref.name = fname;
                const std::string type = first_word(line, rest, nullptr);
                ref.is_binary = upper(type) == "BINARY";
                ref.path = resolve_cue_relative_file(folder, fname);
                ref.exists = is_file_not_dir(ref.path);
                sheet.files.push_back(std::move(ref));
            }
            current = -1;
            last = -1;
            pend_idx0 = false;
            pend_idx0_pos = 0;
            pend_pregap = 0;
        } else if (std::sscanf(up.c_str(), " TRACK %d %31s", &n, mode) == 2) {
            current = n;
            const std::string md = mode;
            pend_audio = md.find("AUDIO") != std::string::npos;
            if (pend_audio) {
                pend_size = 2352;
            } else {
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
        } else if (std::sscanf(up.c_str(), " PREGAP %d:%d:%d", &m, &s, &f) == 3) {
            if (current > 0) pend_pregap = msf_frames(m, s, f);
        } else if (std::sscanf(up.c_str(), " POSTGAP %d:%d:%d", &m, &s, &f) == 3) {
            if (last >= 0 && !sheet.tracks.empty() && sheet.tracks.back().number == last)
                sheet.tracks.back().postgap = msf_frames(m, s, f);
        } else if (std::sscanf(up.c_str(), " INDEX %d %d:%d:%d", &n, &m, &s, &f) == 4) {
            if (current > 0 && !sheet.files.empty()) {
                if (n == 0) {
                    pend_idx0 = true;
                    pend_idx0_pos = msf_frames(m, s, f);
                } else if (n == 1) {
                    CueTrack t;
                    t.number = current;
                    t.audio = pend_audio;
                    t.sector_size = pend_size;
                    t.file_index = sheet.files.size() - 1;
                    t.index1 = msf_frames(m, s, f);
                    t.index0 = pend_idx0 ? pend_idx0_pos : 0;
                    t.has_index0 = pend_idx0;
                    t.pregap = pend_pregap;
                    sheet.tracks.push_back(t);
                    last = current;
                    current = -1;
                }
            }
        }
    }
    return sheet;
}

}  // namespace AmbertideV4
