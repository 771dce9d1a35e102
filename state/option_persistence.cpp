// In-game options persistence (see the header).
#include "state/option_persistence.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "core/memory.h"
#include "platform/atomic_file.h"
#include "platform/regular_file.h"

namespace {
// Carries option values between runs through a name=value text file. Configuring fills one static
// table with guest addresses and parses the file into it; from then on the store hook answers a
// write to a listed address with the loaded value, or with the value passed in. Saving reads the
// fields back from guest RAM rather than from the loaded values, so changes made during play are
// what reaches the file. Configuring has to come first, since the hook and the save do nothing
// while the table is empty.
constexpr int kMaxFields = 32;

struct Field {
    uint32_t addr = 0;
    int size = 1;
    std::string name;
    int32_t vmin = INT32_MIN, vmax = INT32_MAX;
    uint32_t loaded = 0;
    bool valid = false;
};

struct OptionPersistenceState {
    std::string path;
    int count = 0;
    Field fields[kMaxFields];
    std::atomic<int> have_file{0}, fopen{0}, matched{0}, rejected{0}, ver_bad{0};
};
OptionPersistenceState s;

uint32_t current_value(const Field& f) {
    uint32_t v = 0;
    for (int i = 0; i < f.size; i++) {
        const uint32_t a = f.addr + uint32_t(i);
        // Picks one byte out of its aligned word, so a field may straddle two words: for size 2 at
        // 0x80010003 the low byte is bits 24-31 of the word at 0x80010000 and the high byte is
        // bits 0-7 of the word at 0x80010004.
        v |= ((psx_peek_word_untraced(a & ~3u) >> (8 * (a & 3u))) & 0xFFu) << (8 * i);
    }
    return v;
}

// A JSON string body: quotes, backslashes and control bytes escaped.
std::string json_text(const std::string& t) {
    std::string out;
    for (unsigned char c : t) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            char b[8];
            std::snprintf(b, sizeof b, "\\u%04x", c);
            out += b;
        } else {
            out += char(c);
        }
    }
    return out;
}
}  // namespace

void game_options_configure(const char* path, const char* const* names, const uint32_t* addrs,
                            const int32_t* sizes, const int32_t* mins, const int32_t* maxs, int count) {
    s.count = 0;
    if (!path || count <= 0) return;
    const int n = count < kMaxFields ? count : kMaxFields;
    s.path = path;
    for (int i = 0; i < n; i++) {
        Field& f = s.fields[i];
        f = Field{};
        f.addr = addrs[i];
        f.size = sizes && sizes[i] == 2 ? 2 : 1;
        f.name = names && names[i] ? std::string(names[i]).substr(0, 31) : "f";
        if (mins) f.vmin = mins[i];
        if (maxs) f.vmax = maxs[i];
    }
    s.have_file = s.fopen = s.matched = s.rejected = s.ver_bad = 0;
    // Set before the file is read: with no file the fields still take part in the save.
    s.count = n;
    // A FIFO or a folder under the card folder's name holds no options; read the ordinary way,
    // the FIFO would stall the start. A real file is a few lines.
    std::string text;
    if (!psx_read_regular_file(s.path.c_str(), text, nullptr, 1u << 20)) return;
    std::istringstream in(text);
    s.fopen.store(1, std::memory_order_release);
    int accepted = 0;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '\r' || line[0] == '#') continue;
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string name = line.substr(0, eq);
        // Base 0 takes decimal, 0x hex and leading-zero octal, so 010 is 8; parsing stops at the
        // carriage return of a CRLF line.
        const long long v = std::strtoll(line.c_str() + eq + 1, nullptr, 0);
        if (name == "format_version") {
            // Leaving here for a newer format keeps have_file at 0, so values read from earlier
            // lines are not handed to the game.
            if (v > 1) {
                s.ver_bad.store(1, std::memory_order_release);
                return;
            }
            continue;
        }
        for (int i = 0; i < n; i++) {
            Field& f = s.fields[i];
            if (f.name != name) continue;
            // Compared as 64 bits, before narrowing: 4294967296 is rejected instead of wrapping to
            // 0.
            if (v < f.vmin || v > f.vmax) {
                s.rejected.fetch_add(1, std::memory_order_release);
            } else {
                f.loaded = uint32_t(v);
                f.valid = true;
                ++accepted;
            }
            break;
        }
    }
    s.matched.store(accepted, std::memory_order_release);
    // Published last with release order: a reader that acquires a nonzero have_file also sees the
    // loaded values.
    s.have_file.store(accepted != 0, std::memory_order_release);
}

int game_options_armed_count(void) { return s.count; }

uint32_t psx_game_option_store(uint32_t addr, uint32_t value) {
    if (!s.have_file.load(std::memory_order_acquire)) return value;
    // Dropping the top three bits makes the segment mirrors equal: 0x80010000 and 0xA0010000 both
    // compare as 0x00010000. No state records earlier calls, so a repeated store gets the saved
    // value again.
    for (int i = 0; i < s.count; i++)
        if ((s.fields[i].addr & 0x1FFFFFFFu) == (addr & 0x1FFFFFFFu))
            return s.fields[i].valid ? s.fields[i].loaded : value;
    return value;
}

void game_options_save_now(void) {
    if (s.count == 0) return;
    std::string text = "# Persistent game options (issue #5). Written by the runtime on exit.\nformat_version=1\n";
    bool any = false;
    for (int i = 0; i < s.count; i++) {
        const uint32_t v = current_value(s.fields[i]);
        any = any || v != 0;
        text += s.fields[i].name + "=" + std::to_string(v) + "\n";
    }
    // An all-zero set is still written once saved values were accepted, so an option turned back
    // to 0 sticks.
    if (!any && !s.have_file.load(std::memory_order_acquire)) return;
    // Replaced whole: a crash while writing leaves the previous file, never half of one.
    psx::atomic_write_file(s.path, text);
}

int game_options_debug_json(char* buf, int size) {
    if (!buf || size <= 0) return 0;
    std::string path = s.path;
    for (char& c : path)
        if (c == '\\') c = '/';
    std::string j = "{\"count\":" + std::to_string(s.count) + ",\"have_file\":" + std::to_string(s.have_file.load()) +
                    ",\"fopen\":" + std::to_string(s.fopen.load()) + ",\"matched\":" + std::to_string(s.matched.load()) +
                    ",\"rejected\":" + std::to_string(s.rejected.load()) +
                    ",\"version_rejected\":" + std::to_string(s.ver_bad.load()) + ",\"format_version\":1,\"path\":\"" +
                    json_text(path) + "\",\"fields\":[";
    // Stops once the text fills the buffer; the length returned is then larger than `size`, which
    // shows the cut.
    for (int i = 0; i < s.count && j.size() < size_t(size); i++) {
        const Field& f = s.fields[i];
        char addr[16];
        std::snprintf(addr, sizeof addr, "0x%08X", f.addr);
        j += std::string(i ? "," : "") + "{\"name\":\"" + json_text(f.name) + "\",\"addr\":\"" + addr +
             "\",\"size\":" + std::to_string(f.size) + ",\"min\":" + std::to_string(f.vmin) +
             ",\"max\":" + std::to_string(f.vmax) + ",\"loaded\":" + std::to_string(f.loaded) +
             ",\"valid\":" + (f.valid ? "1" : "0") + ",\"cur\":" + std::to_string(current_value(f)) + "}";
    }
    j += "]}";
    const int n = std::snprintf(buf, size_t(size), "%s", j.c_str());
    return n;
}
