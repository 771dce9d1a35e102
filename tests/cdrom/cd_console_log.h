// The drive's answers as our guest programs print them, held line by line to the console's log
// of the same program: every character the same, the disc positions "[mm:ss:ff]" too but where a
// named exception says why not. Shared by the programs' machine and product tests.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace cdrom_test {

// The getloc program's disc, in 2,048-byte sectors. The console's runs to 70:25:16 and its
// lead-out answered seeks 3:35 into it; a disc's lead-out is 90 seconds, so ours ends at 72:45:00
// (LBA 327,225), where 74:00:00 lies in the lead-out and 74:30:00 past it, as on the console's.
// Only the lead-out's relative time then differs. Made sparse: the program reads zeros.
constexpr uint32_t kGetlocDiscSectors = 327225;

// The lines of `text` from the first one that begins with `first`, less the blank ones at its end.
inline std::vector<std::string> log_lines_from(const std::string& text, const std::string& first) {
    std::vector<std::string> out;
    std::istringstream in(text);
    bool on = false;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        on = on || line.rfind(first, 0) == 0;
        if (on) out.push_back(line);
    }
    while (!out.empty() && out.back().empty()) out.pop_back();
    return out;
}

// The line with each "[mm:ss:ff]" (BCD digits) replaced by "[]", and the positions in sectors.
inline std::string without_positions(const std::string& line, std::vector<int>* sectors) {
    std::string out;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '[' && i + 9 < line.size() && line[i + 3] == ':' && line[i + 6] == ':' && line[i + 9] == ']') {
            const int m = std::atoi(line.substr(i + 1, 2).c_str()), s = std::atoi(line.substr(i + 4, 2).c_str()),
                      f = std::atoi(line.substr(i + 7, 2).c_str());
            sectors->push_back((m * 60 + s) * 75 + f);
            out += "[]";
            i += 9;
            continue;
        }
        out += line[i];
    }
    return out;
}

// A console line (one holding `console_has`) whose position `field` (0 the first, -1 each) may
// lie `sectors` from ours (-1: anywhere).
struct CdLogException {
    const char* console_has;
    int field;
    int sectors;
};

// On the getloc program's disc the lead-out starts 2:20 later than on the console's, so its
// relative time (the first position of the "track aa" line) needs the console's disc. The
// console's two resets left the head a sector apart (00:01:68, then 00:01:67: where the hold's
// turn back leaves it is the disc's phase, which no log gives); ours parks where the first did.
inline std::vector<CdLogException> getloc_exceptions() {
    return {{"track aa", 0, -1}, {"absolute [00:01:67]", -1, 1}};
}

// One of our lines against the console's.
inline bool cd_log_line_matches(const std::string& ours, const std::string& console,
                                const std::vector<CdLogException>& exceptions = {}) {
    std::vector<int> a, b;
    if (without_positions(ours, &a) != without_positions(console, &b) || a.size() != b.size()) return false;
    for (size_t p = 0; p < a.size(); ++p) {
        int allowed = 0;
        for (const CdLogException& e : exceptions)
            if (console.find(e.console_has) != std::string::npos && (e.field < 0 || e.field == int(p)))
                allowed = e.sectors < 0 ? INT32_MAX : std::max(allowed, e.sectors);
        if (std::abs(a[p] - b[p]) > allowed) return false;
    }
    return true;
}

// Every line of `ours` against the console's; the differences, one per line, empty when none.
inline std::string cd_log_differences(const std::vector<std::string>& ours, const std::vector<std::string>& console,
                                      const std::vector<CdLogException>& exceptions = {}) {
    std::string diff;
    if (ours.size() != console.size())
        diff += "ours has " + std::to_string(ours.size()) + " lines, the console's " + std::to_string(console.size()) + "\n";
    for (size_t k = 0; k < ours.size() && k < console.size(); ++k)
        if (!cd_log_line_matches(ours[k], console[k], exceptions))
            diff += "line " + std::to_string(k) + ": ours \"" + ours[k] + "\", the console's \"" + console[k] + "\"\n";
    return diff;
}

}  // namespace cdrom_test
