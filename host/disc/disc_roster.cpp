// Disc roster: image-to-disc mapping and serial wording for the game's disc set. Roster paths
// are matched by their normalised path first and by file stem second, so a set copied to
// another folder is still recognised as long as its stems are unique.
#include "host/disc/disc_roster.h"
#include "core/state_contents.h"
#include "host/disc/disc_state.h"

#include <cctype>
#include <system_error>

namespace fs = std::filesystem;

// Keeps the game's disc set in one record that the setters fill, and answers questions about disc
// images from it. The path and serial lookups take the roster and serials as arguments, while the
// judgement and netplay functions read the record directly, so the setters have to run before
// them. Paths are compared through upper-case keys and serials through a normalised key. Disc
// numbers count from 1, roster indices from 0, with -1 for no match.
static DiscRoster g_roster;

const DiscRoster& disc_roster() { return g_roster; }
void disc_roster_set_metadata_roster(std::vector<fs::path> roster) { g_roster.metadata_roster = std::move(roster); }
void disc_roster_set_route_serials(std::vector<std::string> serials) { g_roster.route_serials = std::move(serials); }
void disc_roster_set_program_discs(std::vector<int> program) { g_roster.program_discs = std::move(program); }
void disc_roster_set_netplay_fps(std::map<std::string, std::string> fps) { g_roster.netplay_fps = std::move(fps); }
void disc_roster_set_netplay_expect(const AmbertideV4::NetplayDiscExpect& expect) { g_roster.netplay_expect = expect; }

// Changes ASCII letters only, whatever the locale; other bytes, such as those of UTF-8 names, pass
// through unchanged.
static std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// Works on the text of the path, so the file need not exist and links are not followed. The
// extension is dropped so that a sheet and its image give one key: "/discs/x/../Demo.cue" and
// "/discs/demo.bin" both become "/DISCS/DEMO". If the absolute form cannot be had, the path is
// used as given.
static std::string path_key(const fs::path& p) {
    std::error_code ec;
    fs::path a = fs::absolute(p, ec);
    if (ec) a = p;
    a = a.lexically_normal();
    a.replace_extension();
    return upper(a.generic_string());
}

static std::string stem_key(const fs::path& p) { return upper(p.stem().string()); }

namespace AmbertideV4 {

// Returns the 0-based index, or -1 for an empty path, no match or an ambiguous stem.
int disc_roster_index(const std::vector<fs::path>& roster, const fs::path& path) {
    if (path.empty()) return -1;
    const std::string key = path_key(path);
    for (size_t i = 0; i < roster.size(); ++i)
        if (path_key(roster[i]) == key) return static_cast<int>(i);
    const std::string stem = stem_key(path);
    int found = -1;
    for (size_t i = 0; i < roster.size(); ++i) {
        if (stem_key(roster[i]) != stem) continue;
        // A second entry with the same stem makes the match a guess, so none is reported. With
        // a/Disc1.cue and b/Disc1.cue in the roster, c/disc1.bin gives -1, while a/disc1.bin was
        // already found by its path.
        if (found >= 0) return -1;
        found = static_cast<int>(i);
    }
    return found;
}

// Picks roster entries by 1-based number, in the order given and with repeats kept. Numbers
// outside the roster are skipped: {2, 9} on a three-disc roster gives just the second disc. No
// numbers at all means the whole roster.
std::vector<fs::path> disc_roster_program_subset(const std::vector<fs::path>& roster, const std::vector<int>& numbers) {
    if (numbers.empty()) return roster;
    std::vector<fs::path> out;
    for (int n : numbers)
        if (n >= 1 && static_cast<size_t>(n) <= roster.size()) out.push_back(roster[static_cast<size_t>(n - 1)]);
    return out;
}

// Gives the fallback when no serials are set or when the image is a roster disc this build does
// not boot. An image outside the roster, or one whose entry is blank, gets an empty string, which
// sends validate_disc_image to the judgement against the whole set. With program {2}, index 0 is
// disc 1 and gets the fallback, index 1 gets serials[1].
std::string disc_roster_expected_serial(const std::vector<fs::path>& roster, const std::vector<std::string>& serials,
                                        const std::vector<int>& program, const fs::path& path,
                                        const std::string& fallback) {
    if (serials.empty()) return fallback;
    const int i = disc_roster_index(roster, path);
    if (!program.empty() && i >= 0) {
        bool booted = false;
        for (int n : program) booted = booted || n == i + 1;
        if (!booted) return fallback;
    }
    if (i >= 0 && static_cast<size_t>(i) < serials.size() && !serials[static_cast<size_t>(i)].empty())
        return serials[static_cast<size_t>(i)];
    return {};
}

// Drops punctuation, raises case and looks for four or five letters followed by five digits.
// "SLUS_904.17" becomes "SLUS90417"; its fifth character is a digit, so the digits start at 4 and
// the key is "SLUS-90417". A fifth letter is left out of the key, and so is what follows the five
// digits. Text of another shape comes back in upper case with its punctuation.
std::string disc_roster_serial_key(const std::string& serial) {
    std::string a;
    // The character is unsigned because the ctype functions are undefined for negative values
    // other than EOF.
    for (unsigned char c : serial)
        if (std::isalnum(c)) a += static_cast<char>(std::toupper(c));
    if (a.size() >= 5) {
        const size_t p = std::isalpha(static_cast<unsigned char>(a[4])) ? 5 : 4;
        if (a.size() >= p + 5) {
            bool shape = true;
            for (size_t k = 0; k < p; ++k) shape = shape && std::isalpha(static_cast<unsigned char>(a[k]));
            for (size_t k = p; k < p + 5; ++k) shape = shape && std::isdigit(static_cast<unsigned char>(a[k]));
            if (shape) return a.substr(0, 4) + "-" + a.substr(p, 5);
        }
    }
    return upper(serial);
}

std::string disc_roster_serial_list(const std::vector<std::string>& serials) {
    std::string out;
    for (const std::string& s : serials) {
        if (s.empty()) continue;
        const std::string key = disc_roster_serial_key(s);
        if (!out.empty()) out += ", ";
        // Four letters, a dash and five digits make 10 characters; a serial whose key is not laid
        // out that way is shown as it was configured.
        out += (key.size() == 10 && key[4] == '-') ? key : s;
    }
    return out;
}

}  // namespace AmbertideV4

// Unlike disc_roster_index this looks at stems alone, and the first of several equal stems wins.
int roster_index_for_disc(const std::vector<fs::path>& roster, const fs::path& path) {
    if (path.empty()) return -1;
    const std::string stem = stem_key(path);
    for (size_t i = 0; i < roster.size(); ++i)
        if (stem_key(roster[i]) == stem) return static_cast<int>(i);
    return -1;
}

// Keeps the current image when it has the stem of the chosen entry, so a copy in another folder or
// format stays in use: for entry set/Disc2.cue, current other/disc2.chd is kept. A roster of one
// disc or a number out of range also leaves the current image.
fs::path resolve_selected_disc(const std::vector<fs::path>& roster, int n, const fs::path& current) {
    if (roster.size() > 1 && n >= 1 && static_cast<size_t>(n) <= roster.size()) {
        const fs::path& entry = roster[static_cast<size_t>(n - 1)];
        if (current.empty()) return entry;
        return stem_key(entry) == stem_key(current) ? current : entry;
    }
    return current;
}

// Returns the boot serial as it is unless an opened ISO image from outside the roster lacks one
// and no serial was expected of it. An empty result then means that none of the set's serials was
// found.
std::string serial_for_list_judgement(const fs::path& path, const AmbertideV4::DiscIdentity& identity) {
    if (!identity.boot_serial.empty() || identity.has_expected_serial || !identity.opened || !identity.iso_found ||
        g_roster.route_serials.empty() || AmbertideV4::disc_roster_index(g_roster.metadata_roster, path) >= 0)
        return identity.boot_serial;
    // The boot file names no serial: look for each of the set's serials in the early metadata.
    for (const std::string& s : g_roster.route_serials) {
        if (s.empty()) continue;
        const AmbertideV4::DiscIdentity probe = AmbertideV4::identify_disc(path.string(), s, 0, false, false, nullptr);
        if (probe.serial_found) return upper(s);
    }
    return {};
}

// Judges only when every roster disc has a serial and none is blank, since otherwise a disc
// without a match could be the one whose serial is not listed. Three roster discs with two serials
// give 0.
int disc_serial_list_judgement(const fs::path& path, const AmbertideV4::DiscIdentity& identity) {
    if (!identity.opened || !identity.iso_found || identity.has_expected_serial ||
        AmbertideV4::disc_roster_index(g_roster.metadata_roster, path) >= 0 || g_roster.route_serials.empty() ||
        g_roster.route_serials.size() < g_roster.metadata_roster.size())
        return 0;
    for (const std::string& s : g_roster.route_serials)
        if (s.empty()) return 0;
    const std::string found = serial_for_list_judgement(path, identity);
    if (found.empty()) return 2;
    const std::string key = AmbertideV4::disc_roster_serial_key(found);
    for (const std::string& s : g_roster.route_serials)
        if (AmbertideV4::disc_roster_serial_key(s) == key) return 1;
    return 2;
}

// Starts from the common expectation and replaces the fingerprint when the disc has its own. The
// map's keys must be upper-case stems: demo.cue is looked up as "DEMO".
AmbertideV4::NetplayDiscExpect netplay_expect_for_disc(const fs::path& path) {
    AmbertideV4::NetplayDiscExpect e = g_roster.netplay_expect;
    const auto it = g_roster.netplay_fps.find(stem_key(path));
    if (it != g_roster.netplay_fps.end()) e.toc_fingerprint = it->second;
    return e;
}

void disc_roster_reset_for_tests() {
    g_roster.metadata_roster.clear();
    g_roster.route_serials.clear();
    g_roster.program_discs.clear();
    g_roster.netplay_fps.clear();
    g_roster.netplay_expect = AmbertideV4::NetplayDiscExpect{};
}

namespace AmbertideV4 {
// The fields are passed one by one, so one added to NetplayDiscExpect has to be named here too.
void psx_contents(std::string& out, const NetplayDiscExpect& e) {
    psx_contents_of(out, e.require_full_cue, e.track_count, e.check_leadout, e.leadout, e.toc_fingerprint);
}
}  // namespace AmbertideV4

const PsxStateRecord* disc_roster_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_OBJECT("disc_roster.metadata", g_roster.metadata_roster, PSX_STATE_SETTINGS),
        PSX_STATE_OBJECT("disc_roster.route_serials", g_roster.route_serials, PSX_STATE_SETTINGS),
        PSX_STATE_OBJECT("disc_roster.program_discs", g_roster.program_discs, PSX_STATE_SETTINGS),
        PSX_STATE_OBJECT("disc_roster.netplay_fingerprints", g_roster.netplay_fps, PSX_STATE_SETTINGS),
        PSX_STATE_OBJECT("disc_roster.netplay_expect", g_roster.netplay_expect, PSX_STATE_SETTINGS),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}
