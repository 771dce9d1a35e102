// Save-state panel (see the header). Slot thumbnails, replay names and times are read from disk
// at each redraw, not each frame.
#include "menu/savestate_menu.h"
#include "core/state_contents.h"
#include "menu/menu_state.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include <sys/stat.h>

#include "platform/panel_raster.h"
#include "state/replay_session.h"
#include "state/savestate.h"

namespace {

// Draws the save-state, replay and controller-route panels into one 640 x 480 picture held in
// s_pixels. Setters copy what the caller knows into the single MenuState m and mark it dirty only
// when something differs. psx_savestate_menu_overlay_image redraws a dirty panel and otherwise
// hands out the picture it already has. Input is not handled here: the caller moves the slot and
// reports changes on disk through the note functions. No lock is taken, so calls must not overlap.
constexpr uint32_t kBg = 0xFF0F1118u, kBand = 0xFF171B25u, kAccent = 0xFFFFD24Du, kText = 0xFFE2E5EBu,
                   kSecondary = 0xFFB8BDC8u, kCard = 0xFF191D27u, kCardSel = 0xFF2B2830u,
                   kCardFrame = 0xFF303746u, kEmpty = 0xFF242A35u, kEmptyFrame = 0xFF3A4352u,
                   kEmptyText = 0xFF707887u, kNoticeBand = 0xFF3A3218u, kCross = 0xFF5FA8FFu,
                   kSquare = 0xFFFF7EB6u, kTriangle = 0xFF5FE0B0u, kCircle = 0xFFFF6B6Bu, kDpad = 0xFFD7DCE6u,
                   kRouteCard = 0xFF202631u, kRouteOff = 0xFF596171u, kReplayMarker = 0xFFE8262Au;

// What the panel shows. slot counts from 0 although the cards print it from 1, and dirty starts
// true so the first request draws. The rt_ fields belong to the controller-route page, which is
// drawn in place of the slots when both are open.
struct MenuState {
    bool open = false;
    int slot = 0;
    bool replays = false;
    bool rt_open = false, rt_port2 = false, rt_available = false;
    std::string notice, unavailable;
    bool dirty = true;
    uint32_t redraws = 0;
};
MenuState m;
uint32_t s_pixels[SAVESTATE_MENU_W * SAVESTATE_MENU_H];
// One buffer shared by the cards: it is filled and copied into the picture before the next card
// loads its own.
uint32_t s_thumb[SAVESTATE_THUMB_W * SAVESTATE_THUMB_H];
const char* (*s_label)(int, char*, int) = nullptr;

// Keeps at most 95 bytes. Null becomes an empty string, which the footer treats as no message.
std::string cut95(const char* t) { return t ? std::string(t).substr(0, 95) : std::string(); }

// Asks the installed callback for a key's name and uses the fallback if there is no callback or it
// gives nothing. The name may lie in the local buffer b, so it is returned as a std::string copy.
std::string key_label(int hotkey, const char* fallback) {
    char b[32] = "";
    const char* l = s_label ? s_label(hotkey, b, sizeof b) : nullptr;
    return l && *l ? l : fallback;
}

void draw_runtime(PanelImage& im) {
    panel_fill(im, 0, 0, 640, 480, kBg);
    panel_fill(im, 0, 0, 640, 54, kBand);
    panel_text(im, 24, 16, "RUNTIME SETTINGS", kAccent, 2);
    panel_text(im, 480, 20, (key_label(13, "F1") + " MENU").c_str(), kSecondary);
    panel_text(im, 44, 96, "CONTROLLER ROUTE", kText);
    panel_fill(im, 36, 124, 568, 96, kRouteCard);
    panel_frame(im, 36, 124, 568, 96, m.rt_available ? kAccent : kRouteOff);
    panel_text(im, 58, 146, "HOST CONTROLLER 1", kText);
    panel_text(im, 58, 174, "CONNECTED TO", kSecondary);
    if (m.rt_available) {
        panel_text(im, 360, 158, m.rt_port2 ? "PORT 2" : "PORT 1", kAccent, 2);
        panel_text(im, 58, 236,
                   m.rt_port2 ? "PSYCHO MANTIS MODE: CONTROLLER 1 DRIVES CONSOLE PORT 2"
                              : "NORMAL MODE: CONTROLLER 1 DRIVES CONSOLE PORT 1",
                   kText);
    } else {
        panel_text(im, 296, 158, "UNAVAILABLE", kCircle, 2);
        panel_text(im, 58, 236, "DISABLED DURING NETPLAY OR MULTITAP", kText);
    }
    panel_text(im, 58, 284, (key_label(14, "F6") + " QUICK SWAP").c_str(), kText);
    panel_text(im, 58, 316, "ENTER / LEFT / RIGHT  TOGGLE ROUTE", kText);
    panel_text(im, 58, 344, "ESC / BACK  RESUME GAME", kText);
    panel_text(im, 58, 396, "THE GAME IS PAUSED WHILE THIS MENU IS OPEN.", kSecondary);
}

// Leaves *when unset on failure, so the caller may read it only after true.
bool replay_slot_mtime(int slot, time_t* when) {
    std::string path;
    struct stat st;
    if (!psx::replay_session_slot_path(slot, &path) || ::stat(path.c_str(), &st) != 0) return false;
    *when = st.st_mtime;
    return true;
}

// Draws slot s in row k, from 0 to 2. The slot's files are read here, which is why redraws are
// limited to real changes.
void draw_card(PanelImage& im, int k, int s) {
    // Rows start at 58, 172 and 286; with a height of 108 the last one ends at 394, above the
    // footer at 410.
    const int y = 58 + 114 * k;
    const bool sel = s == m.slot;
    panel_fill(im, 28, y, 584, 108, sel ? kCardSel : kCard);
    panel_frame(im, 28, y, 584, 108, sel ? kAccent : kCardFrame);
    char t[64];
    std::snprintf(t, sizeof t, m.replays ? "REPLAY %02d" : "SLOT %02d", s + 1);
    panel_text(im, 46, y + 18, t, sel ? kAccent : kText);
    char name[97] = "";
    bool have;
    if (m.replays) {
        // A replay without a thumbnail leaves the buffer as it was: a clear first pixel says so.
        s_thumb[0] = 0;
        psx::replay_session_slot_info(s, name, sizeof name, s_thumb);
        have = (s_thumb[0] >> 24) != 0;
    } else {
        have = savestate_read_thumb(s, s_thumb, SAVESTATE_THUMB_W, SAVESTATE_THUMB_H);
    }
    if (have) {
        panel_blit_scaled(im, 146, y + 3, 136, 102, s_thumb, SAVESTATE_THUMB_W, SAVESTATE_THUMB_H);
    } else {
        panel_fill(im, 146, y + 3, 136, 102, kEmpty);
        panel_frame(im, 146, y + 3, 136, 102, kEmptyFrame);
        // A replay that exists but has no picture gets a disc mark, to tell it apart from an empty
        // slot.
        if (m.replays && psx::replay_session_slot_exists(s)) panel_disc(im, 214, y + 54, 12, kReplayMarker);
        else panel_text(im, 197, y + 46, m.replays ? "---" : "NEW", kEmptyText);
    }
    if (m.replays && name[0]) panel_text(im, 306, y + 22, savestate_menu_shown_name(name).c_str(), kText);
    time_t when;
    // The file's time also decides whether the slot counts as filled in the text line, separately
    // from the thumbnail.
    if (m.replays ? replay_slot_mtime(s, &when) : savestate_slot_mtime(s, &when)) {
        struct tm tmv;
        localtime_r(&when, &tmv);
        // Reuses t, whose slot title has already been drawn.
        std::strftime(t, sizeof t, "%Y-%m-%d %H:%M", &tmv);
        panel_text(im, 306, y + 42, t, sel ? 0xFFFFFFFFu : kSecondary);
    } else {
        panel_text(im, 306, y + 42, m.replays ? "EMPTY" : "NEW SLOT", sel ? 0xFFFFFFFFu : kSecondary);
    }
    if (sel) panel_text(im, 524, y + 82, "SELECT", kAccent);
}

void draw_states(PanelImage& im) {
    panel_fill(im, 0, 0, 640, 480, kBg);
    panel_fill(im, 0, 0, 640, 60, kBand);
    panel_text(im, 24, 14, m.replays ? "REPLAYS" : "SAVE STATES", kAccent, 2);
    panel_text(im, 330, 42, m.replays ? "TAB / L1 R1: STATES" : "TAB / L1 R1: REPLAYS", kSecondary);
    panel_text(im, 330, 16, (key_label(6, "F7") + " MENU").c_str(), kSecondary);
    int first = m.slot - 1;
    // Keeps the selected slot in the middle row except at the ends. Slot 5 gives first 4 and the
    // page "05-07"; slot 0 gives 0 and sits in the top row; slot 11 would give 10 but is held at
    // 9, so it sits in the bottom row. The window cannot go past "10-12", so a larger
    // SAVESTATE_SLOTS needs a larger limit here.
    first = first < 0 ? 0 : (first > 9 ? 9 : first);
    char page[32];
    std::snprintf(page, sizeof page, "%02d-%02d / %02d", first + 1, first + 3, SAVESTATE_SLOTS);
    panel_text(im, 24, 42, page, kSecondary);
    for (int k = 0; k < 3; ++k) draw_card(im, k, first + k);
    panel_fill(im, 0, 410, 640, 70, kBand);
    // Two bars crossing at 41, 433 form the direction pad.
    panel_fill(im, 39, 426, 5, 15, kDpad), panel_fill(im, 34, 431, 15, 5, kDpad);
    panel_text(im, 56, 428, "SLOT", kText);
    panel_line(im, 136, 428, 146, 438, kCross), panel_line(im, 146, 428, 136, 438, kCross);
    panel_text(im, 156, 428, m.replays ? "PLAY" : "LOAD", kText);
    panel_frame(im, 233, 427, 13, 13, kSquare), panel_frame(im, 234, 428, 11, 11, kSquare);
    panel_text(im, 254, 428, m.replays ? "EXPORT" : "SAVE", kText);
    // The replay page has a delete entry in this place, which moves the back entry from 361 to
    // 479.
    int circle_x = 361, back_x = 376;
    if (m.replays) {
        panel_line(im, 361, 427, 355, 439, kTriangle), panel_line(im, 361, 427, 367, 439, kTriangle);
        panel_line(im, 355, 439, 367, 439, kTriangle);
        panel_text(im, 376, 428, "DELETE", kText);
        circle_x = 479, back_x = 494;
    }
    // The smaller disc in the band's colour cuts out the middle and leaves a ring.
    panel_disc(im, circle_x, 433, 8, kCircle), panel_disc(im, circle_x, 433, 5, kBand);
    panel_text(im, back_x, 428, "BACK", kText);
    // One line is shared by three texts: the reason saving is unavailable comes first, but only on
    // the save-state page, then the notice, then the key help.
    if (!m.replays && !m.unavailable.empty()) {
        panel_text(im, 32, 454, m.unavailable.c_str(), kAccent);
    } else if (!m.notice.empty()) {
        panel_fill(im, 0, 446, 640, 24, kNoticeBand);
        panel_text(im, 32, 454, m.notice.c_str(), kAccent);
    } else {
        panel_text(im, 32, 454,
                   m.replays ? "KEYS: ARROWS  ENTER PLAY  E EXPORT  DEL DELETE  F2 RENAME  ESC"
                             : "KEYS: ARROWS SLOT  ENTER/L LOAD  SHIFT+ENTER/S SAVE  ESC BACK",
                   0xFF7F8796u);
    }
}

}  // namespace

// Makes a UTF-8 name drawable with one byte per character: the middle dot becomes '-' and any
// other non-ASCII character one '?'. The name must not be null.
std::string savestate_menu_shown_name(const char* name) {
    std::string out;
    size_t chars = 0;
    for (const unsigned char* p = (const unsigned char*)name; *p;) {
        if (p[0] == 0xC2 && p[1] == 0xB7) {
            out += '-', p += 2;
        } else if (*p >= 0x80) {
            out += '?';
            // Skips the continuation bytes, so the two bytes C3 A9 give a single '?'. The
            // terminating zero is not a continuation byte, which ends the loop at the end of the
            // name.
            for (++p; (*p & 0xC0) == 0x80; ++p) {}
        } else {
            out += (char)*p++;
        }
        ++chars;
    }
    // The output has one byte per character, so substr cuts by characters: a name of 40 keeps 34
    // and gains "..", 36 in total.
    if (chars > 36) out = out.substr(0, 34) + "..";
    return out;
}

extern "C" {

// Closes both panels, selects slot 0, clears the texts and sets the redraw count back to 0. The
// key label callback lies outside m and stays.
void psx_savestate_menu_reset(void) { m = MenuState{}; }

void psx_savestate_menu_set_state(int open, int slot) {
    // Clamped before the comparison, so asking for -3 while slot 0 is selected changes nothing and
    // causes no redraw.
    slot = slot < 0 ? 0 : (slot > SAVESTATE_SLOTS - 1 ? SAVESTATE_SLOTS - 1 : slot);
    if ((open != 0) != m.open || slot != m.slot) m.open = open != 0, m.slot = slot, m.dirty = true;
}

void psx_savestate_menu_set_replays(int replays) {
    if ((replays != 0) != m.replays) m.replays = replays != 0, m.dirty = true;
}

// The shortened text is compared, so a change beyond byte 95 does not cause a redraw. Null or an
// empty text removes the notice.
void psx_savestate_menu_set_notice(const char* text) {
    const std::string t = cut95(text);
    if (t != m.notice) m.notice = t, m.dirty = true;
}

void psx_savestate_menu_set_unavailable(const char* text) {
    const std::string t = cut95(text);
    if (t != m.unavailable) m.unavailable = t, m.dirty = true;
}

void psx_savestate_menu_set_runtime_settings(int open, int port2, int available) {
    // The arguments are reduced to true or false first, so 1 and 2 count as the same.
    if ((open != 0) != m.rt_open || (port2 != 0) != m.rt_port2 || (available != 0) != m.rt_available)
        m.rt_open = open != 0, m.rt_port2 = port2 != 0, m.rt_available = available != 0, m.dirty = true;
}

// Needed after a slot's files change: the setters compare only the values in m and cannot see the
// disk, so old thumbnails and times would stay on screen.
void psx_savestate_menu_note_slots_changed(void) { m.dirty = true; }
void psx_savestate_menu_note_runtime_changed(void) { m.dirty = true; }
int psx_savestate_menu_needs_present(void) { return m.open || m.rt_open; }

// Returns 0 with the outputs zeroed while both panels are closed. Otherwise *pixels points to the
// shared s_pixels, which the next redraw overwrites.
int psx_savestate_menu_overlay_image(const uint32_t** pixels, int* width, int* height) {
    if (!m.open && !m.rt_open) {
        if (pixels) *pixels = nullptr;
        if (width) *width = 0;
        if (height) *height = 0;
        return 0;
    }
    // dirty is left set while the panels are closed, so changes made then are drawn once at the
    // next opening. Both draw functions begin by filling the whole picture, so nothing of the
    // other page remains.
    if (m.dirty) {
        PanelImage im{s_pixels, SAVESTATE_MENU_W, SAVESTATE_MENU_H};
        if (m.rt_open) draw_runtime(im);
        else draw_states(im);
        m.dirty = false;
        ++m.redraws;
    }
    if (pixels) *pixels = s_pixels;
    if (width) *width = SAVESTATE_MENU_W;
    if (height) *height = SAVESTATE_MENU_H;
    return 1;
}

void psx_savestate_menu_get_state(int* open, int* slot, int* unavailable) {
    if (open) *open = m.open;
    if (slot) *slot = m.slot;
    if (unavailable) *unavailable = !m.unavailable.empty();
}

// The pointer refers to the stored notice and holds only until the notice is next changed or the
// panel reset.
const char* psx_savestate_menu_notice(void) { return m.notice.c_str(); }
uint32_t psx_savestate_menu_redraws(void) { return m.redraws; }
// Does not mark the panel dirty, so new key names appear with the next redraw. Null brings back
// the built-in names.
void psx_savestate_menu_set_key_label(const char* (*label)(int, char*, int)) { s_label = label; }

}  // extern "C"

namespace {

// Lists the members one by one because the strings keep their text behind pointers, which the raw
// bytes of the struct would not show. A member added to MenuState has to be added here too.
void psx_contents(std::string& out, const MenuState& p) {
    psx_contents_of(out, p.open, p.slot, p.replays, p.rt_open, p.rt_port2, p.rt_available, p.notice, p.unavailable,
                    p.dirty, p.redraws);
}

}  // namespace

// The panel's picture and the slot's thumbnail are drawn afresh each time; the label source and
// the panel as the player left it stay.
void savestate_menu_state_reset(void) {
    std::memset(s_pixels, 0, sizeof s_pixels);
    std::memset(s_thumb, 0, sizeof s_thumb);
}

// m is entered as an object, described through psx_contents, while the other entries are plain
// variables. count must not be null.
const PsxStateRecord* savestate_menu_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_OBJECT("savestate_menu", m, PSX_STATE_SESSION),
        PSX_STATE_RECORD("savestate_menu.pixels", s_pixels, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("savestate_menu.thumb", s_thumb, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("savestate_menu.label", s_label, PSX_STATE_SETTINGS),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}
