// On-screen display. Texts are copied into fixed buffers and images re-rendered lazily by the
// presenter; `s_needs_clear` carries exactly one more present after the last element goes away
// so the presenter can wipe it. Expiry compares 32-bit ticks by the sign of their difference,
// which survives the tick's wrap.
#include "host/osd/host_osd.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/osd/host_ui_slots.h"
#include "host/osd/osd_font.h"
#include "host/osd/osd_state.h"

namespace {

// Setters write texts, levels and expiry ticks into s_osd; the image getters expire what is due,
// redraw a picture that is out of date and hand out a pointer into a static pixel buffer. The
// notice, the status line and the diagnostics share one panel picture, while the volume bar and
// the REC badge have their own. host_osd_draw_sdl pulls the pictures through those getters and
// scales them onto the renderer. A presenter that draws them itself polls host_osd_needs_present
// and calls host_osd_present_done after the frame. Nothing here is locked, so the calls belong on
// one thread.
constexpr uint32_t kBg = 0xFF202020, kText = 0xFFFFFFFF, kVolFrame = 0xFFE0E0E0, kVolFill = 0xFFFFFFFF,
                   kRecRed = 0xFFE8262A;
// Characters per panel line. At 16 pixels a character plus a 4-pixel border on both sides, 38 give
// 16 * 38 + 8 = 616, the width s_img is sized for, so a larger value needs a larger buffer.
constexpr int kLine = 38;

// What the overlay shows and which of its pictures need drawing again. The pixel buffers below
// are scratch: every one is redrawn while its dirty flag is set.
struct OsdState {
    char msg[256] = {};
    int active = 0;
    // Meaningful only while active is set: 0 is an ordinary tick here, not a mark for "no expiry".
    uint32_t expire_ms = 0;
    char status_msg[256] = {};
    int status_active = 0;
    char diagnostic_msg[2][38] = {};
    int diagnostic_active = 0;
    // vol_pct is the level the bar shows; host_osd_show_volume can set it without touching volume,
    // the level host_volume_get reports.
    int vol_pct = 100, vol_active = 0;
    uint32_t vol_expire_ms = 0;
    int volume = 100;
    int rec_visible = 0, rec_ready = 0;
    int needs_clear = 0;
    // Any of the first three causes a redraw of the shared panel, and render_panel lowers all
    // three together.
    int img_dirty = 1, status_dirty = 1, diagnostic_dirty = 1, vol_dirty = 1;
    int img_w = 0, img_h = 0;
};
OsdState s_osd;
// Room for 38 characters by three lines. Rows are packed at img_w pixels, not at 616.
uint32_t s_img[616 * 64];
uint32_t s_vol_img[32 * 240];
const int s_vol_w = 32, s_vol_h = 240;
uint32_t s_rec_img[72 * 16];

// The size is kept so that blit can tell when the texture no longer fits the picture.
struct SlotTex {
    SDL_Texture* tex;
    int w, h;
};
SDL_Renderer* s_sdl_ren;
SlotTex s_sdl_tex, s_sdl_vol_tex, s_sdl_rec_tex, s_sdl_menu_tex;

uint32_t sdl_ticks(void) { return SDL_GetTicks(); }
uint32_t (*s_now)(void) = sdl_ticks;

// True from the expiry tick on. With expiry 0x10 and a clock at 0xFFFFFFF0 the difference is
// 0xFFFFFFE0, that is -32, so the element stays although the clock's plain number is larger.
bool expired(uint32_t expiry) { return static_cast<int32_t>(s_now() - expiry) >= 0; }

void expire_message() {
    if (s_osd.active && expired(s_osd.expire_ms)) {
        s_osd.active = 0;
        s_osd.msg[0] = 0;
        s_osd.needs_clear = 1;
        // The panel needs a redraw although the notice is gone, because a status line or
        // diagnostics may now take its place in the same picture.
        s_osd.img_dirty = 1;
    }
}

// The host menu overlay is not counted, so it does not by itself make host_osd_needs_present ask
// for a frame.
bool any_visible() { return s_osd.active || s_osd.status_active || s_osd.diagnostic_active || s_osd.vol_active || s_osd.rec_visible; }

// Word wrap into at most max_lines of kLine characters; returns false when text remains.
bool word_wrap(const char* text, int max_lines, std::vector<std::string>& out) {
    out.clear();
    std::string cur;
    // Fails only when all lines are taken, leaving the rest in cur. A false result of word_wrap
    // therefore means that out holds exactly max_lines lines, which wrap_three relies on when it
    // takes lines.back().
    auto flush = [&]() {
        if (static_cast<int>(out.size()) == max_lines) return false;
        out.push_back(cur);
        cur.clear();
        return true;
    };
    const char* p = text;
    while (*p) {
        while (*p == ' ') p++;
        if (!*p) break;
        const char* w = p;
        while (*p && *p != ' ') p++;
        std::string word(w, p - w);
        // A flush leaves the word untouched and the loop runs again, so a word that did not fit
        // opens the next line.
        while (!word.empty()) {
            if (cur.empty()) {
                // A single word longer than a line is split after 38 characters.
                const size_t take = std::min(word.size(), static_cast<size_t>(kLine));
                cur = word.substr(0, take);
                word.erase(0, take);
                // A 50-character word fills one line with 38 and leaves 12, which start the next
                // line; later words can still join them there.
                if (!word.empty() && !flush()) return false;
            } else if (cur.size() + 1 + word.size() <= static_cast<size_t>(kLine)) {
                // The test above counts this space: a 30-character line takes a 7-character word
                // and reaches exactly 38.
                cur += ' ';
                cur += word;
                word.clear();
            } else if (!flush()) {
                return false;
            }
        }
    }
    if (!cur.empty() && !flush()) return false;
    return true;
}

// Wraps to at most three lines and marks text that did not fit. Cutting the last line to 35 leaves
// room for the dots, 35 + 3 = 38; a shorter last line gets them appended whole.
void wrap_three(const char* text, std::vector<std::string>& lines) {
    while (*text == ' ') text++;
    if (!word_wrap(text, 3, lines)) {
        std::string& last = lines.back();
        if (last.size() > 35) last.resize(35);
        last += "...";
    }
}

// Chooses the breaks in three steps: a text of up to 38 characters stays whole, a longer one with
// a short heading before ": " breaks after the colon, and anything else is word-wrapped. "Save
// failed: " with a long reason gives "Save failed:" on its own line and the reason on up to two
// more. An empty text gives no lines.
void layout(const char* text, std::vector<std::string>& lines) {
    lines.clear();
    const size_t len = strlen(text);
    if (len <= static_cast<size_t>(kLine)) {
        if (len) lines.push_back(text);
        return;
    }
    const char* colon = strstr(text, ": ");
    // The colon stays on the first line, so an offset of 37 makes that line exactly 38 characters
    // long.
    if (colon && colon - text <= 37 && colon[2] != 0) {
        const char* rest = colon + 2;
        while (*rest == ' ') rest++;
        std::string first(text, colon - text + 1);
        if (!*rest) {
            lines.push_back(first);
            return;
        }
        std::vector<std::string> more;
        // When the rest needs more than two lines, the heading break is given up and the whole
        // text is wrapped over three, where words can follow the heading on its line.
        if (word_wrap(rest, 2, more)) {
            lines.push_back(first);
            for (auto& l : more) lines.push_back(l);
            return;
        }
    }
    wrap_three(text, lines);
}

// Draws one 8x8 glyph doubled to 16x16, bit 0 of each row byte being the leftmost pixel. Clear
// bits leave the image as it was, so the caller must fill the background first.
void draw_char(uint32_t* img, int w, int h, int x, int y, unsigned char c, uint32_t color) {
    const uint8_t* g = host_osd_font_glyph(c);
    for (int row = 0; row < 8; row++)
        for (int col = 0; col < 8; col++) {
            if (!(g[row] >> col & 1)) continue;
            for (int dy = 0; dy < 2; dy++)
                for (int dx = 0; dx < 2; dx++) {
                    const int px = x + col * 2 + dx, py = y + row * 2 + dy;
                    // A glyph reaching over the edge is clipped pixel by pixel; without the test
                    // it would write into the next row or past the buffer.
                    if (px >= 0 && px < w && py >= 0 && py < h) img[py * w + px] = color;
                }
        }
}

// Composes the panel: the notice hides the status line, and diagnostics go below whichever of the
// two is shown. img_w and img_h are set to fit the content, so the picture's size can change with
// each redraw.
void render_panel() {
    std::vector<std::string> lines;
    int spacing = 20;
    // The texts keep their UTF-8 as given; only what is drawn is folded to the font's characters.
    const std::string main_ascii =
        host_osd_font_ascii(s_osd.active ? s_osd.msg : (s_osd.status_active ? s_osd.status_msg : ""));
    const char* main_text = main_ascii.c_str();
    if (s_osd.diagnostic_active) {
        char buf[256];
        const bool has_main = *main_text != 0;
        const std::string d1_ascii = host_osd_font_ascii(s_osd.diagnostic_msg[0]);
        const std::string d2_ascii = host_osd_font_ascii(s_osd.diagnostic_msg[1]);
        const char* d1 = d1_ascii.c_str();
        const char* d2 = d2_ascii.c_str();
        // Newlines go only between parts that exist, so a lone second diagnostic line lands on the
        // first row instead of under empty ones.
        snprintf(buf, sizeof buf, "%.63s%s%s%s%s", main_text, (has_main && *d1) ? "\n" : "", d1,
                 ((has_main || *d1) && *d2) ? "\n" : "", d2);
        const char* p = buf;
        // Text is cut here rather than wrapped. A newline inside the main text also starts a row,
        // and with the limit of three it can push out a diagnostic line.
        while (static_cast<int>(lines.size()) < 3) {
            const char* nl = strchr(p, '\n');
            std::string l = nl ? std::string(p, nl - p) : std::string(p);
            if (l.size() > static_cast<size_t>(kLine)) l.resize(kLine);
            lines.push_back(l);
            if (!nl) break;
            p = nl + 1;
        }
        // Equal to the glyph height, so the rows touch; three need 16 * 3 + 8 = 56 pixels, within
        // the 64 of s_img.
        spacing = 16;
    } else {
        layout(main_text, lines);
    }
    size_t longest = 0;
    for (auto& l : lines) longest = std::max(longest, l.size());
    s_osd.img_w = std::min(616, static_cast<int>(16 * longest + 8));
    const int n = static_cast<int>(lines.size());
    // Without diagnostics the rows step by 20, so two need 4 + 20 + 16 + 4 = 44 pixels and three
    // need 64. With no lines the panel still has the height of one.
    if (s_osd.diagnostic_active) s_osd.img_h = 16 * std::max(n, 1) + 8;
    else s_osd.img_h = n <= 1 ? 24 : (n == 2 ? 44 : 64);
    for (int i = 0; i < s_osd.img_w * s_osd.img_h; i++) s_img[i] = kBg;
    for (int li = 0; li < n; li++)
        for (size_t ci = 0; ci < lines[li].size(); ci++)
            draw_char(s_img, s_osd.img_w, s_osd.img_h, 4 + 16 * static_cast<int>(ci), 4 + spacing * li,
                      static_cast<unsigned char>(lines[li][ci]), kText);
    s_osd.img_dirty = s_osd.status_dirty = s_osd.diagnostic_dirty = 0;
}

void render_volume() {
    for (int i = 0; i < s_vol_w * s_vol_h; i++) s_vol_img[i] = kBg;
    for (int y = 0; y < s_vol_h; y++)
        for (int x = 0; x < s_vol_w; x++)
            if (x < 4 || x >= 28 || y < 4 || y >= 236) s_vol_img[y * s_vol_w + x] = kVolFrame;
    // Rounded to whole rows of the 232 inside the frame: 50 percent gives (11600 + 50) / 100 = 116
    // and fills rows 120 to 235, 1 percent gives 282 / 100 = 2. The check below leaves the field
    // empty at 0.
    const int n = (s_osd.vol_pct * 232 + 50) / 100;
    if (s_osd.vol_pct * 232 > 55)
        for (int y = 236 - n; y <= 235; y++)
            for (int x = 4; x <= 27; x++) s_vol_img[y * s_vol_w + x] = kVolFill;
    s_osd.vol_dirty = 0;
}

// The badge has no varying content, so it is drawn once and rec_ready keeps it. Untouched pixels
// stay 0, fully transparent in ARGB, so only the dot and the letters cover the picture behind.
void render_rec() {
    memset(s_rec_img, 0, sizeof s_rec_img);
    auto span = [](int row, int c0, int c1) {
        for (int c = c0; c <= c1; c++) s_rec_img[row * 72 + c] = kRecRed;
    };
    // The spans are 8, 12 and 16 pixels wide from the edges to the middle, which rounds the dot.
    for (int r : {0, 1, 14, 15}) span(r, 4, 11);
    for (int r : {2, 3, 12, 13}) span(r, 2, 13);
    for (int r = 4; r <= 11; r++) span(r, 0, 15);
    draw_char(s_rec_img, 72, 16, 24, 0, 'R', kRecRed);
    draw_char(s_rec_img, 72, 16, 40, 0, 'E', kRecRed);
    draw_char(s_rec_img, 72, 16, 56, 0, 'C', kRecRed);
    s_osd.rec_ready = 1;
}

// Uploads a picture and draws it stretched to dw by dh; zero or less keeps its own size. The
// texture is reused until the picture's size changes, and the pixels are uploaded on each call, so
// a redrawn picture needs no signal to reach it.
void blit(SDL_Renderer* r, SlotTex& slot, const uint32_t* px, int w, int h, int x, int y, int dw, int dh) {
    if (!slot.tex || slot.w != w || slot.h != h) {
        if (slot.tex) SDL_DestroyTexture(slot.tex);
        slot.tex = SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
        // The slot now holds a null texture, so the next frame tries to create it again.
        if (!slot.tex) return;
        SDL_SetTextureBlendMode(slot.tex, SDL_BLENDMODE_BLEND);
        slot.w = w;
        slot.h = h;
    }
    void* dst;
    int pitch;
    if (SDL_LockTexture(slot.tex, nullptr, &dst, &pitch) != 0) return;
    // Copied row by row, because the locked texture's pitch may be larger than w * 4 bytes.
    for (int row = 0; row < h; row++) memcpy(static_cast<uint8_t*>(dst) + row * pitch, px + row * w, w * 4);
    SDL_UnlockTexture(slot.tex);
    const SDL_Rect d = {x, y, dw > 0 ? dw : w, dh > 0 ? dh : h};
    SDL_RenderCopy(r, slot.tex, nullptr, &d);
}

void drop_textures() {
    for (SlotTex* s : {&s_sdl_tex, &s_sdl_vol_tex, &s_sdl_rec_tex, &s_sdl_menu_tex}) {
        if (s->tex) SDL_DestroyTexture(s->tex);
        *s = {};
    }
}

}  // namespace

// Replaces the current notice, as there is no queue. A null or empty text is ignored and does not
// clear it, and a duration of zero or less means 2000 ms. At most 255 bytes are kept.
extern "C" void host_osd_push(const char* text, int duration_ms) {
    if (!text || !*text) return;
    snprintf(s_osd.msg, sizeof s_osd.msg, "%s", text);
    s_osd.expire_ms = s_now() + static_cast<uint32_t>(duration_ms > 0 ? duration_ms : 2000);
    s_osd.active = 1;
    // A visible element already asks for presents, and its expiry raises this flag again.
    s_osd.needs_clear = 0;
    s_osd.img_dirty = 1;
}

// The status line has no expiry and stays until a null or empty text clears it. Clearing returns
// whether one was showing; setting returns the length of the full text, which can exceed the 255
// bytes kept.
extern "C" int host_osd_set_status(const char* text) {
    if (!text || !*text) {
        const int was = s_osd.status_active;
        if (was) s_osd.needs_clear = 1;
        s_osd.status_active = 0;
        s_osd.status_msg[0] = 0;
        s_osd.status_dirty = 1;
        return was;
    }
    const int n = snprintf(s_osd.status_msg, sizeof s_osd.status_msg, "%s", text);
    s_osd.status_active = 1;
    s_osd.status_dirty = 1;
    s_osd.needs_clear = 0;
    return n;
}

// The lines are cut to 37 characters before the comparison, so a caller may pass the same values
// each frame without causing a redraw. The result is 0 both for unchanged lines and when the two
// have just become empty.
extern "C" int host_osd_set_diagnostics(const char* line1, const char* line2) {
    char a[38], b[38];
    snprintf(a, sizeof a, "%.37s", line1 ? line1 : "");
    snprintf(b, sizeof b, "%.37s", line2 ? line2 : "");
    if (strcmp(a, s_osd.diagnostic_msg[0]) == 0 && strcmp(b, s_osd.diagnostic_msg[1]) == 0) return 0;
    memcpy(s_osd.diagnostic_msg[0], a, sizeof a);
    memcpy(s_osd.diagnostic_msg[1], b, sizeof b);
    const int any = (*a || *b) ? 1 : 0;
    if (!any && s_osd.diagnostic_active) s_osd.needs_clear = 1;
    s_osd.diagnostic_active = any;
    s_osd.diagnostic_dirty = 1;
    return any;
}

extern "C" void host_osd_show_volume(int percent, int duration_ms) {
    s_osd.vol_pct = percent < 0 ? 0 : (percent > 100 ? 100 : percent);
    s_osd.vol_expire_ms = s_now() + static_cast<uint32_t>(duration_ms > 0 ? duration_ms : 2000);
    s_osd.vol_active = 1;
    s_osd.needs_clear = 0;
    s_osd.vol_dirty = 1;
}

extern "C" int host_volume_get(void) { return s_osd.volume; }
extern "C" void host_volume_set(int percent) { s_osd.volume = percent < 0 ? 0 : (percent > 100 ? 100 : percent); }
// Shows the level after clamping: from 95, a delta of 10 stores and displays 100.
extern "C" int host_volume_adjust(int delta) {
    host_volume_set(s_osd.volume + delta);
    host_osd_show_volume(s_osd.volume, 2000);
    return s_osd.volume;
}

extern "C" void host_osd_set_rec(int visible) {
    // Hiding a badge that was not showing must not ask for a present.
    if (!visible && s_osd.rec_visible) s_osd.needs_clear = 1;
    s_osd.rec_visible = visible ? 1 : 0;
}

// Polling is what notices a timeout, since no timer runs. needs_clear is only read here, so after
// the last expiry the answer stays 1 until host_osd_present_done or a draw lowers it.
extern "C" int host_osd_needs_present(void) {
    expire_message();
    if (s_osd.vol_active && expired(s_osd.vol_expire_ms)) {
        s_osd.vol_active = 0;
        s_osd.needs_clear = 1;
        s_osd.vol_dirty = 1;
    }
    if (any_visible()) return 1;
    return s_osd.needs_clear;
}

// With no text to show it returns 0 and sets the outputs to null and zero. Otherwise the pointer
// refers to s_img, whose content and size the next redraw changes, so use it before then.
extern "C" int host_osd_image(const uint32_t** pixels, int* width, int* height) {
    expire_message();
    if (!s_osd.active && !s_osd.status_active && !s_osd.diagnostic_active) {
        if (pixels) *pixels = nullptr;
        if (width) *width = 0;
        if (height) *height = 0;
        return 0;
    }
    if (s_osd.img_dirty || s_osd.status_dirty || s_osd.diagnostic_dirty) render_panel();
    if (pixels) *pixels = s_img;
    if (width) *width = s_osd.img_w;
    if (height) *height = s_osd.img_h;
    return 1;
}

// On 0 the outputs are left untouched, unlike in host_osd_image, so test the result before reading
// them.
extern "C" int host_osd_volume_image(const uint32_t** pixels, int* width, int* height) {
    if (s_osd.vol_active && expired(s_osd.vol_expire_ms)) {
        s_osd.vol_active = 0;
        s_osd.needs_clear = 1;
    }
    if (!s_osd.vol_active) return 0;
    if (s_osd.vol_dirty) render_volume();
    if (pixels) *pixels = s_vol_img;
    if (width) *width = s_vol_w;
    if (height) *height = s_vol_h;
    return 1;
}

extern "C" int host_osd_rec_image(const uint32_t** pixels, int* width, int* height) {
    if (!s_osd.rec_visible) return 0;
    if (!s_osd.rec_ready) render_rec();
    if (pixels) *pixels = s_rec_img;
    if (width) *width = 72;
    if (height) *height = 16;
    return 1;
}

// Call after a present. The wipe counts as done only when nothing is visible; the result tells
// whether elements still need presenting.
extern "C" int host_osd_present_done(void) {
    if (any_visible()) return 1;
    s_osd.needs_clear = 0;
    return 0;
}

// One scale step per whole 480 lines, at most 8, with a margin of 8 scaled pixels: a height of
// 1080 gives 2 and 16, 2160 gives 4 and 32, and below 480 it stays 1 and 8.
extern "C" void host_osd_placement(int H, int* scale, int* margin) {
    int k = 1, m = 8;
    if (H >= 480) {
        k = H / 480;
        if (k > 8) k = 8;
        m = 8 * k;
    }
    *scale = k;
    *margin = m;
}

extern "C" void host_osd_draw_sdl(SDL_Renderer* renderer) {
    if (!renderer) return;
    if (renderer != s_sdl_ren) {
        // A texture belongs to the renderer that created it and cannot be drawn by another.
        drop_textures();
        s_sdl_ren = renderer;
    }
    int W = 0, H = 0;
    // With a logical size set, SDL takes copy rectangles in those units, so placement must use it
    // before the output size.
    SDL_RenderGetLogicalSize(renderer, &W, &H);
    if (W <= 0 || H <= 0) SDL_GetRendererOutputSize(renderer, &W, &H);
    if (W <= 0) W = 640;
    if (H <= 0) H = 480;
    int k, m;
    host_osd_placement(H, &k, &m);
    const uint32_t* px;
    int w, h;
    // The host menus lie under the notices, so a notice about the menu's own action shows.
    if (psx_host_menu_overlay_image(&px, &w, &h)) blit(renderer, s_sdl_menu_tex, px, w, h, 0, 0, W, H);
    if (host_osd_image(&px, &w, &h)) blit(renderer, s_sdl_tex, px, w, h, m, m, w * k, h * k);
    if (host_osd_volume_image(&px, &w, &h)) {
        // Right edge if the bar fits, otherwise the left margin. At 1920 by 1080, k is 2 and m is
        // 16, so x = 1920 - 64 - 16 = 1840 and y = (1080 - 480) / 2 = 300.
        const int x = m + k * 32 < W ? W - k * 32 - m : m;
        const int y = k * 240 < H ? (H - k * 240) / 2 : m;
        blit(renderer, s_sdl_vol_tex, px, w, h, x, y, w * k, h * k);
    }
    if (host_osd_rec_image(&px, &w, &h)) {
        const int x = m + k * 72 < W ? W - k * 72 - m : m;
        blit(renderer, s_sdl_rec_tex, px, w, h, x, m, w * k, h * k);
    }
    // The getters above may have expired the last element during this draw; the frame then already
    // lacks it and serves as the wipe.
    if (!any_visible()) s_osd.needs_clear = 0;
}

extern "C" const char* host_osd_current_message(void) {
    expire_message();
    return s_osd.active ? s_osd.msg : "";
}

// Rows past the returned count are not written, so the caller must not read them.
extern "C" int host_osd_wrap(const char* text, char lines[3][40]) {
    std::vector<std::string> out;
    layout(host_osd_font_ascii(text).c_str(), out);
    for (size_t i = 0; i < out.size() && i < 3; i++) snprintf(lines[i], 40, "%s", out[i].c_str());
    return static_cast<int>(out.size());
}

extern "C" void host_osd_set_clock(uint32_t (*now_ms)(void)) { s_now = now_ms ? now_ms : sdl_ticks; }

// Goes further than host_osd_state_reset: the textures, the renderer and a replaced clock are
// dropped too.
extern "C" void host_osd_reset(void) {
    s_osd = {};
    drop_textures();
    s_sdl_ren = nullptr;
    s_now = sdl_ticks;
}

// The messages, the volume readout and their pictures as a fresh process has them; the window's
// textures and renderer are the session's, the clock start-up's.
void host_osd_state_reset(void) {
    psx_record_reset(s_osd);
    std::memset(s_img, 0, sizeof s_img);
    std::memset(s_vol_img, 0, sizeof s_vol_img);
    std::memset(s_rec_img, 0, sizeof s_rec_img);
}

const PsxStateRecord* host_osd_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("host_osd", s_osd, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("host_osd.picture", s_img, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("host_osd.volume_picture", s_vol_img, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("host_osd.rec_picture", s_rec_img, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("host_osd.clock", s_now, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("host_osd.renderer", s_sdl_ren, PSX_STATE_SESSION),
        PSX_STATE_RECORD("host_osd.texture", s_sdl_tex, PSX_STATE_SESSION),
        PSX_STATE_RECORD("host_osd.volume_texture", s_sdl_vol_tex, PSX_STATE_SESSION),
        PSX_STATE_RECORD("host_osd.rec_texture", s_sdl_rec_tex, PSX_STATE_SESSION),
        PSX_STATE_RECORD("host_osd.menu_texture", s_sdl_menu_tex, PSX_STATE_SESSION),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}
