// Battery saves and light-gun switches (see the header). Every write goes through a temporary
// file renamed into place, so an interrupted import or backup never leaves a half-written save.
#include "launcher/model/launcher_cartridge.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>

#include "platform/atomic_file.h"
#include "platform/regular_file.h"

namespace {

// 16 MiB, or 16777216 bytes. A file of exactly this size still passes read_save, and the password
// reader uses the same limit.
constexpr long long kSaveMax = 16ll << 20;

// Null stands for "keeps no cartridge save", whether the game is absent or its path is null or
// empty, so callers need a single test.
const char* sram_of(const LauncherModel* m) {
    return m && m->game && m->game->sram_path && *m->game->sram_path ? m->game->sram_path : nullptr;
}

// The whole file; false (with the reason) when it is missing, not a file or too large.
bool read_save(const char* path, std::string* out, std::string* error) {
    struct stat st;
    // Checked before opening, since opening a FIFO could block. stat follows links, so a link to a
    // regular file is accepted.
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (error) *error = std::string("cannot read ") + path;
        return false;
    }
    if (st.st_size > kSaveMax) {
        if (error) *error = std::string(path) + " is too large for a cartridge save";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // Stream-buffer iterators do not set the stream's flags, so this catches a file that passed
    // stat but could not be opened, for example for lack of permission.
    if (!in.good() && !in.eof()) {
        if (error) *error = std::string("cannot read ") + path;
        return false;
    }
    return true;
}

bool exists(const char* path) {
    struct stat st;
    return stat(path, &st) == 0;
}

// Copies an existing save to "<save>.bak"; true when there was none.
bool backup(const char* save, std::string* error) {
    // Having nothing to back up is a success; otherwise the first import for a game would fail.
    if (!exists(save)) return true;
    std::string data;
    if (!read_save(save, &data, error)) return false;
    // There is one backup per save, and each new one replaces the last.
    return psx::atomic_write_file(std::string(save) + ".bak", data, error);
}

}  // namespace

// The chosen file is read whole before the backup is written. An unreadable choice thus leaves
// both the save and its .bak alone, and importing the .bak itself works, because its old contents
// are already in memory when the backup replaces it.
bool launcher_model_import_sram(LauncherModel* m, const char* path, std::string* error) {
    const char* save = sram_of(m);
    if (!save || !path || !*path) {
        if (error) *error = save ? "no file chosen" : "this game keeps no cartridge save";
        return false;
    }
    std::string data;
    if (!read_save(path, &data, error) || !backup(save, error)) return false;
    return psx::atomic_write_file(save, data, error);
}

bool launcher_model_clear_sram(LauncherModel* m, std::string* error) {
    const char* save = sram_of(m);
    if (!save) {
        if (error) *error = "this game keeps no cartridge save";
        return false;
    }
    // No backup, no removal: a save that cannot be copied stays in place.
    if (!backup(save, error)) return false;
    // A failed remove counts as an error only while something is still there; a save that was
    // already gone is the wanted result.
    if (std::remove(save) != 0 && exists(save)) {
        if (error) *error = std::string("cannot remove ") + save;
        return false;
    }
    return true;
}

// ---- Progress password ----

namespace {

// Layout from the offset: 8 magic bytes, a byte that must be 1, 12 digits at 9 to 20, and the
// check byte at 21, so 8 + 1 + 12 + 1 = 22. The reload and the commit both rely on it.
constexpr size_t kPasswordRecord = 22;
constexpr char kPasswordMagic[8] = {'O', 'R', 'V', 'P', 'A', 'S', 'S', '\0'};

const char* game_text(const char* s) { return s && *s ? s : nullptr; }

// A running 8-bit check in which order matters. Digits starting 1, 2 give 0x9A ^ 1 = 155, then 155
// * 33 = 5115, low byte 251, ^ 2 = 249; starting 2, 1 they give 152 and then 153. Changing it
// makes saved passwords unreadable.
uint8_t password_check(const uint8_t digits[12]) {
    unsigned c = 0x9Au ^ digits[0];
    for (int i = 1; i < 12; ++i) c = ((c * 33u) ^ digits[i]) & 0xFFu;
    return static_cast<uint8_t>(c);
}

// Twelve digits 1..8 with blanks, tabs, line breaks and '-' between them; anything else refuses.
bool password_digits(const char* text, uint8_t out[12]) {
    int n = 0;
    for (const char* p = text ? text : ""; *p; ++p) {
        if (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == '-') continue;
        // The count is tested before the write, so a thirteenth digit is refused and never lands
        // past out[11]. "1234-5678-1234" passes; a 0 or 9 does not.
        if (*p < '1' || *p > '8' || n == 12) return false;
        out[n++] = static_cast<uint8_t>(*p - '0');
    }
    return n == 12;
}

}  // namespace

bool launcher_model_battery_save_available(const LauncherModel* m) {
    return m && m->game && m->game->offers_battery_save && sram_of(m);
}

bool launcher_model_password_offered(const LauncherModel* m) {
    return m && m->game && (game_text(m->game->password_text_path) || game_text(m->game->password_save_path));
}

// The display is emptied first, so each early return shows no password rather than an old one. A
// save path takes precedence: when it is set, the text file is not looked at, even if the save
// holds no valid record.
void launcher_model_password_reload(LauncherModel* m) {
    if (!m) return;
    m->password_display[0] = '\0';
    if (!m->game) return;
    if (const char* save = game_text(m->game->password_save_path)) {
        std::string data;
        if (!psx_read_regular_file(save, data, nullptr, kSaveMax)) return;
        const size_t at = m->game->password_offset > 0 ? static_cast<size_t>(m->game->password_offset) : 0;
        // Must come before the pointer is formed: the record is read at fixed offsets with no
        // further bounds checks.
        if (data.size() < at + kPasswordRecord) return;
        const auto* r = reinterpret_cast<const uint8_t*>(data.data() + at);
        if (std::memcmp(r, kPasswordMagic, sizeof kPasswordMagic) != 0 || r[8] != 1) return;
        const uint8_t* d = r + 9;
        for (int i = 0; i < 12; ++i)
            if (d[i] < 1 || d[i] > 8) return;
        if (password_check(d) != r[21]) return;
        std::snprintf(m->password_display, sizeof m->password_display, "%u%u%u%u-%u%u%u%u-%u%u%u%u", d[0], d[1], d[2],
                      d[3], d[4], d[5], d[6], d[7], d[8], d[9], d[10], d[11]);
        return;
    }
    if (const char* file = game_text(m->game->password_text_path)) {
        std::string data;
        if (!psx_read_regular_file(file, data, nullptr, 1 << 20)) return;
        // Without a line break find returns npos, and the smaller of the file size and 127 wins.
        // For "ABC\r\n" the cut is at 4, and the loop below then drops the '\r'.
        const size_t end = std::min(data.find('\n'), std::min<size_t>(data.size(), 127));
        std::string line = data.substr(0, end);
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
        std::snprintf(m->password_display, sizeof m->password_display, "%s", line.c_str());
    }
}

bool launcher_model_password_commit(LauncherModel* m, const char* text) {
    if (!launcher_model_password_offered(m)) return false;
    std::string error;
    const char* save = game_text(m->game->password_save_path);
    // The text file takes the player's words unchecked; only the save record demands twelve valid
    // digits.
    if (!save) {
        const bool ok = psx::atomic_write_file(m->game->password_text_path, std::string(text ? text : "") + "\n", &error);
        launcher_model_password_reload(m);
        return ok;
    }
    uint8_t digits[12];
    if (!password_digits(text, digits)) return false;
    // The rest of the save is kept byte for byte; a short or missing file is padded with zeros.
    std::string data;
    // A missing save starts from empty data, but one that exists and cannot be read stops here, or
    // it would be replaced by zeros.
    if (exists(save) && !read_save(save, &data, &error)) return false;
    const size_t at = m->game->password_offset > 0 ? static_cast<size_t>(m->game->password_offset) : 0;
    const size_t least = m->password_save_size > 0 ? static_cast<size_t>(m->password_save_size) : 2048;
    // Only ever grows the data. With no size given, offset 0 needs max(2048, 22) = 2048 bytes, and
    // offset 2040 needs 2040 + 22 = 2062.
    if (data.size() < std::max(least, at + kPasswordRecord)) data.resize(std::max(least, at + kPasswordRecord), '\0');
    std::memcpy(&data[at], kPasswordMagic, sizeof kPasswordMagic);
    data[at + 8] = 1;
    // Stored as the values 1 to 8, not as characters, which is what the reload tests for.
    for (int i = 0; i < 12; ++i) data[at + 9 + i] = static_cast<char>(digits[i]);
    data[at + 21] = static_cast<char>(password_check(digits));
    const bool ok = psx::atomic_write_file(save, data, &error);
    // Reads the file back even after a failed write, so the display shows what is on disk and not
    // what was typed.
    launcher_model_password_reload(m);
    return ok;
}

// ---- MSU-1 patch ----

void launcher_model_msu1_offer(LauncherModel* m) {
    if (!m) return;
    m->msu1_patch_pending = m->game && m->game->offers_msu1 && game_text(m->game->msu1_patch_path) && m->rom_selected &&
                            !m->msu1_patch_done;
}

void launcher_model_skip_msu1_patch(LauncherModel* m) {
    // Only a pending offer can be skipped, so the done mark is not set before the patch was
    // offered. Once set, launcher_model_msu1_offer keeps pending at 0.
    if (!m || !m->msu1_patch_pending) return;
    m->msu1_patch_pending = 0;
    m->msu1_patch_done = 1;
}

// ---- Solar sensor ----

namespace {

// Copies without the blanks and tabs at either end, keeping inner ones; null gives an empty
// string. `size` must be at least 1, since size - 1 would wrap at 0.
void trimmed_into(char* dst, size_t size, const char* text) {
    const char* a = text ? text : "";
    while (*a == ' ' || *a == '\t') ++a;
    size_t n = std::strlen(a);
    while (n > 0 && (a[n - 1] == ' ' || a[n - 1] == '\t')) --n;
    n = std::min(n, size - 1);
    std::memcpy(dst, a, n);
    dst[n] = '\0';
}

}  // namespace

bool launcher_model_solar_available(const LauncherModel* m) { return m && m->game && m->game->offers_solar; }

void launcher_model_set_solar_source(LauncherModel* m, int source) {
    if (launcher_model_solar_available(m)) m->settings.solar_source = source != 0;
}

void launcher_model_set_solar_manual_step(LauncherModel* m, int step) {
    // Out-of-range steps are pulled to the nearest end: -1 becomes 0 and 12 becomes 8.
    if (launcher_model_solar_available(m)) m->settings.solar_manual_step = std::clamp(step, 0, 8);
}

void launcher_model_set_solar_full_sun(LauncherModel* m, int value) {
    // Likewise held to 300..1200, so 100 is stored as 300.
    if (launcher_model_solar_available(m)) m->settings.solar_full_sun = std::clamp(value, 300, 1200);
}

void launcher_model_set_solar_zip(LauncherModel* m, const char* text) {
    if (launcher_model_solar_available(m)) trimmed_into(m->settings.solar_zip, sizeof m->settings.solar_zip, text);
}

void launcher_model_set_solar_country(LauncherModel* m, const char* text) {
    if (launcher_model_solar_available(m))
        trimmed_into(m->settings.solar_country, sizeof m->settings.solar_country, text);
}
