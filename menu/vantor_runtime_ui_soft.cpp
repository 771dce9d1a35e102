// Software menu renderer: integer drawing into a 0xAARRGGBB image with a built-in 5x7 font, for
// hosts without an ImGui context. Every length is a multiple of the scale s (height / 224).
#include <cctype>
#include <cstring>

#include "menu/vantor_runtime_ui.h"
#include "menu/vantor_menu_theme.h"

namespace {

// Draws the menu panel, its rows and footer, and any toast straight into the caller's pixels. All
// drawing goes through rect, which clips to the image, so the layout code may pass coordinates
// that run past an edge. Text passes through draw_text, which leaves out bytes above 127; the
// width and wrapping code skips the same bytes, and the layout lines up only while they agree. The
// render function works from the top down, then measures the footer before the rows, because
// wrapped footer text decides how many rows fit. It keeps no state of its own between frames
// beyond the status countdown in the ui object.
struct Palette {
    uint32_t line, panel, selection, accent, muted, bright;
};

// Picks one of nine colour sets by platform. The family number indexes the table directly, so it
// has to stay within 0..8. Entries hold no alpha byte; rect supplies it when it writes a pixel.
Palette palette_for(const char* p) {
    static const Palette kPalettes[9] = {
        {0x283147, 0x121725, 0x202C45, 0x2D7CFF, 0x7D89A2, 0xE8EBF5}, {0x342F52, 0x17152A, 0x292545, 0x766CF0, 0x8582A4, 0xEBEAF4},
        {0x3B2943, 0x1A121D, 0x2D1F34, 0x9A5CFF, 0x97899E, 0xEEEAF0}, {0x2D381F, 0x141A0F, 0x232C18, 0x9A5CFF, 0x8A9279, 0xE9ECDF},
        {0x25344B, 0x111725, 0x1F2C43, 0x16A1E6, 0x7E8AA3, 0xE9ECF5}, {0x343B44, 0x13151A, 0x212A30, 0x5392EC, 0x8E97A2, 0xEBEFF4},
        {0x34363B, 0x181A1D, 0x2C2E34, 0x3473DF, 0x898E97, 0xECEDF0}, {0x33373C, 0x181B1E, 0x2C2F36, 0xE43127, 0x898E95, 0xEBEBED},
        {0x2B3550, 0x131A28, 0x242F46, 0x9A5CFF, 0x8690A8, 0xEBEDF6},
    };
    return kPalettes[vantor_menu_theme_family(p)];
}

#define Q 0x0E, 0x11, 0x02, 0x04, 0x04, 0x00, 0x04
// Characters 32..95, seven rows top to bottom, bit 4 the leftmost column; Q is the fallback.
const uint8_t kFont[64][7] = {
    {0, 0, 0, 0, 0, 0, 0},          {4, 4, 4, 4, 4, 0, 4},          {Q},
    {0x0A, 0x1F, 0x0A, 0x0A, 0x1F, 0x0A, 0}, {Q},                   {0x11, 2, 4, 4, 8, 0x10, 0x11},
    {Q},                            {4, 4, 2, 0, 0, 0, 0},          {2, 4, 8, 8, 8, 4, 2},
    {8, 4, 2, 2, 2, 4, 8},          {Q},                            {0, 4, 4, 0x1F, 4, 4, 0},
    {0, 0, 0, 0, 6, 6, 4},          {0, 0, 0, 0x1F, 0, 0, 0},       {0, 0, 0, 0, 0, 6, 6},
    {1, 2, 2, 4, 8, 8, 0x10},       {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}, {4, 0x0C, 4, 4, 4, 4, 0x0E},
    {0x0E, 0x11, 1, 2, 4, 8, 0x1F}, {0x1E, 1, 1, 0x0E, 1, 1, 0x1E}, {2, 6, 0x0A, 0x12, 0x1F, 2, 2},
    {0x1F, 0x10, 0x10, 0x1E, 1, 1, 0x1E}, {0x0E, 0x10, 0x10, 0x1E, 0x11, 0x11, 0x0E}, {0x1F, 1, 2, 4, 8, 8, 8},
    {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}, {0x0E, 0x11, 0x11, 0x0F, 1, 1, 0x0E}, {0, 4, 4, 0, 4, 4, 0},
    {Q},                            {2, 4, 8, 0x10, 8, 4, 2},       {0, 0, 0x1F, 0, 0x1F, 0, 0},
    {8, 4, 2, 1, 2, 4, 8},          {0x0E, 0x11, 1, 2, 4, 0, 4},    {Q},
    {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}, {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E},
    {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}, {0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E},
    {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}, {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10},
    {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}, {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11},
    {0x0E, 4, 4, 4, 4, 4, 0x0E},    {7, 2, 2, 2, 0x12, 0x12, 0x0C}, {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11},
    {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}, {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11},
    {0x11, 0x19, 0x15, 0x13, 0x11, 0x11, 0x11}, {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E},
    {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}, {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D},
    {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}, {0x0F, 0x10, 0x10, 0x0E, 1, 1, 0x1E},
    {0x1F, 4, 4, 4, 4, 4, 4},       {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E},
    {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 4}, {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A},
    {0x11, 0x11, 0x0A, 4, 0x0A, 0x11, 0x11}, {0x11, 0x11, 0x0A, 4, 4, 4, 4},
    {0x1F, 1, 2, 4, 8, 0x10, 0x1F}, {0x0E, 8, 8, 8, 8, 8, 0x0E},    {Q},
    {0x0E, 2, 2, 2, 2, 2, 0x0E},    {Q},                            {0, 0, 0, 0, 0, 0, 0x1F},
};
#undef Q
// The same question mark as Q, for codes with no place in the table: control characters, the
// backtick and 123..127.
const uint8_t kFallback[7] = {0x0E, 0x11, 0x02, 0x04, 0x04, 0x00, 0x04};

struct Image {
    uint32_t* px;
    // The stride is in bytes, not pixels, and may be larger than 4 * w when rows are padded.
    int w, h, stride;
    // Steps in bytes because of the stride, and widens y first so that the product is not computed
    // in int. A negative y would become a huge offset; rect clips before it calls this.
    uint32_t* row(int y) const { return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(px) + static_cast<size_t>(y) * stride); }
};

// Fills a rectangle, blending by alpha from 0 to 255; values outside that range act as the nearer
// end. The written pixel always gets alpha 0xFF, whatever was there before.
void rect(const Image& im, int x, int y, int w, int h, uint32_t colour, int alpha) {
    int x0 = x < 0 ? 0 : x, y0 = y < 0 ? 0 : y;
    int x1 = x + w > im.w ? im.w : x + w, y1 = y + h > im.h ? im.h : y + h;
    // An empty or fully clipped rectangle ends here, and so does one with a negative width or
    // height.
    if (x0 >= x1 || y0 >= y1) return;
    const uint32_t cr = colour >> 16 & 0xFF, cg = colour >> 8 & 0xFF, cb = colour & 0xFF;
    for (int yy = y0; yy < y1; yy++) {
        uint32_t* p = im.row(yy);
        if (alpha >= 255) {
            const uint32_t v = 0xFF000000u | (colour & 0xFFFFFFu);
            for (int xx = x0; xx < x1; xx++) p[xx] = v;
            continue;
        }
        // The two weights add up to 255, so a blended channel cannot exceed 255 and spill into its
        // neighbour. With alpha 238, a channel of 18 over 100 gives (18 * 238 + 100 * 17) / 255 =
        // 23, rounded down.
        const uint32_t a = static_cast<uint32_t>(alpha < 0 ? 0 : alpha), ia = 255 - a;
        for (int xx = x0; xx < x1; xx++) {
            const uint32_t o = p[xx];
            const uint32_t r = (cr * a + (o >> 16 & 0xFF) * ia) / 255, g = (cg * a + (o >> 8 & 0xFF) * ia) / 255,
                           b = (cb * a + (o & 0xFF) * ia) / 255;
            p[xx] = 0xFF000000u | r << 16 | g << 8 | b;
        }
    }
}

// Draws the frame as four strips inside the rectangle. The strips overlap at the corners, which
// does not show because they are opaque; blended strips would leave the corners darker or lighter.
void outline(const Image& im, int x, int y, int w, int h, int t, uint32_t colour) {
    rect(im, x, y, w, t, colour, 255);
    rect(im, x, y + h - t, w, t, colour, 255);
    rect(im, x, y, t, h, colour, 255);
    rect(im, x + w - t, y, t, h, colour, 255);
}

// Counts 6s for each drawn character, five columns and a gap, so the result includes the gap after
// the last one: "ON" at s = 2 is 24. Null text is 0 wide.
int text_width(const char* t, int s) {
    int n = 0;
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(t ? t : ""); *c; c++)
        if (*c < 128) n++;
    return n * 6 * s;
}

// Draws text from its top left corner and stops before the first glyph that would cross `right`,
// so no glyph is cut in half.
void draw_text(const Image& im, int x, int y, int s, uint32_t colour, const char* text, int right) {
    if (!text) return;
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c; c++) {
        unsigned ch = *c;
        // Skips without moving x, so a UTF-8 multibyte character takes no room at all.
        if (ch >= 128) continue;
        // Tests the five glyph columns without the gap, so text may end exactly at `right`. From x
        // = 0 at s = 1 with right = 10, the second glyph would need 11 and is dropped.
        if (x + 5 * s > right) return;
        // The font has capitals only, so lower case is folded before the lookup.
        if (ch >= 'a' && ch <= 'z') ch -= 32;
        const uint8_t* g = (ch >= 32 && ch <= 95) ? kFont[ch - 32] : kFallback;
        // Each set bit becomes an s by s square. A row value of 4 is binary 00100 and lights the
        // middle column.
        for (int r = 0; r < 7; r++)
            for (int col = 0; col < 5; col++)
                if (g[r] >> (4 - col) & 1u) rect(im, x + col * s, y + r * s, s, s, colour, 255);
        x += 6 * s;
    }
}

// One line of wrapped footer text: `n` bytes from `p`, then "..." when text was left over.
struct WrapLine {
    // Points into the wrapped text, which is not terminated at the line's end and must outlive
    // this record.
    const char* p;
    // Counts bytes, including those that draw nothing, so it can be larger than the column count.
    int n;
    bool more;
};

// The longest run from `p` of at most `cols` characters that ends at a word (or, for a word
// longer than the line, the first `cols`); returns its end and sets `next` past the spaces after.
const char* wrap_break(const char* p, int cols, const char** next) {
    int vis = 0;
    const char* q = p;
    // Once the columns are full, bytes above 127 are still taken, so a multibyte character is not
    // split across two lines.
    while (*q && (vis < cols || static_cast<unsigned char>(*q) >= 128)) {
        if (static_cast<unsigned char>(*q) < 128) vis++;  // bytes above 127 draw nothing
        q++;
    }
    const char* end = q;
    // Stopping at a space or at the end means the last word fits whole. Otherwise the cut is
    // inside a word and moves back to the space before it: "UP/DOWN SELECT" at 10 columns stops at
    // the L, returns "UP/DOWN" and sets `next` to the S.
    if (*q && *q != ' ') {
        const char* sp = q;
        while (sp > p && *sp != ' ') sp--;
        // With no space to go back to, `end` stays at the full width and the word is split. This
        // also keeps the caller moving forward.
        if (sp > p) end = sp;
    }
    *next = end;
    while (**next == ' ') (*next)++;
    while (end > p && end[-1] == ' ') end--;
    return end;
}

// Word-wraps `text` into at most `max_lines` lines of `cols` characters. The last line gives up
// three characters to "..." when the text does not end on it, so a cut never passes unnoticed.
int wrap_text(const char* text, int cols, int max_lines, WrapLine* out) {
    // Below four columns the shortened last line would have no column left beside the dots, and
    // wrap_break could return without advancing.
    if (!text || cols < 4) return 0;
    int n = 0;
    const char* p = text;
    while (*p == ' ') p++;
    while (*p && n < max_lines) {
        const char* next;
        const char* end = wrap_break(p, cols, &next);
        bool more = false;
        // Only the last permitted line is broken again, and only if something other than spaces
        // follows it. With 12 columns and one line, "UP/DOWN SELECT" becomes "UP/DOWN...".
        if (n == max_lines - 1 && *next) {
            end = wrap_break(p, cols - 3, &next);
            more = true;
        }
        out[n++] = {p, static_cast<int>(end - p), more};
        p = next;
    }
    return n;
}

void draw_line(const Image& im, int x, int y, int s, uint32_t colour, const WrapLine& l, int right) {
    char buf[512];
    // Leaves room in the buffer for the dots and the terminator, 504 bytes at most.
    const int n = l.n < 500 ? l.n : 500;
    memcpy(buf, l.p, static_cast<size_t>(n));
    memcpy(buf + n, l.more ? "..." : "", l.more ? 4 : 1);
    draw_text(im, x, y, s, colour, buf, right);
}

// Draws the toast box centred near the top. The title, if there is one, and the body's lines share
// eight places; further body lines are dropped.
void render_toast_argb(const VantorRuntimeUi* ui, const Image& im, int s, const Palette& pal) {
    const char* lines[8];
    int lens[8];
    int n = 0;
    bool title = ui->toast_title[0] != 0;
    if (title) {
        lines[n] = ui->toast_title;
        lens[n++] = static_cast<int>(strlen(ui->toast_title));
    }
    const char* b = ui->toast_body;
    // Blank lines inside the body keep their place, but a newline at the very end adds none.
    while (*b && n < 8) {
        const char* e = strchr(b, '\n');
        const int len = e ? static_cast<int>(e - b) : static_cast<int>(strlen(b));
        lines[n] = b;
        lens[n++] = len;
        if (!e) break;
        b = e + 1;
    }
    if (n == 0) return;
    // The body's lines end at a newline rather than a terminator, so each is copied out before it
    // is measured and drawn.
    char buf[8][320];
    int widest = 0;
    for (int k = 0; k < n; k++) {
        memcpy(buf[k], lines[k], static_cast<size_t>(lens[k]));
        buf[k][lens[k]] = 0;
        const int w = text_width(buf[k], s);
        if (w > widest) widest = w;
    }
    int bw = widest + 8 * s;
    // Leaves a margin of s on each side; draw_text then cuts lines that are too long for the box.
    if (bw > im.w - 2 * s) bw = im.w - 2 * s;
    // Lines are 9s apart and the sum leaves 4s above the first and below the last. One line at s =
    // 1 gives a box from 4 to 19 with glyphs from 8 to 15.
    const int bh = 9 * s * n + 6 * s, bx = (im.w - bw) / 2, by = 4 * s;
    rect(im, bx, by, bw, bh, pal.panel, static_cast<int>(230 * ui->opacity));
    // Halving a scale of 1 would give a border of thickness zero.
    outline(im, bx, by, bw, bh, s == 1 ? 1 : s / 2, pal.accent);
    for (int k = 0; k < n; k++)
        draw_text(im, bx + 4 * s, 8 * s + 9 * s * k, s, (k == 0 && title) ? pal.accent : pal.bright, buf[k],
                  bx + bw - 4 * s);
}

}  // namespace

// Draws one frame. With the menu closed only a visible toast is drawn, and the status countdown
// does not move.
extern "C" void vantor_runtime_ui_render_argb8888(VantorRuntimeUi* ui, uint32_t* pixels, int width, int height,
                                                  int stride) {
    if (!ui || !pixels || width <= 0 || height <= 0 || stride < 4 * width) return;
    const Image im{pixels, width, height, stride};
    // The scale never drops below 1, since later divisions use it. A height of 480 gives 2 and
    // 1080 gives 4.
    const int s = height < 224 ? 1 : height / 224;
    const Palette pal = palette_for(ui->desc.platform);
    const bool toast = vantor_runtime_ui_toast_visible(ui) != 0;
    if (!ui->open) {
        if (toast) render_toast_argb(ui, im, s, pal);
        return;
    }
    // Scales the backdrop so that 0.5882353 gives about 130 and 1.0 about 221 out of 255.
    int dim = static_cast<int>(130.0f * ui->backdrop / 0.5882353f);
    if (dim > 255) dim = 255;
    rect(im, 0, 0, width, height, 0x000000, dim);
    int pw = 244 * s;
    // Keeps at least 6s free on both sides. At 640x480 the panel is 488 wide and starts at x = 76.
    if (pw > width - 12 * s) pw = width - 12 * s;
    const int ph = height - 12 * s, px = (width - pw) / 2;
    rect(im, px, 6 * s, pw, ph, pal.panel, static_cast<int>(238 * ui->opacity));
    outline(im, px, 6 * s, pw, ph, s, pal.accent);

    const char* title = ui->desc.title ? ui->desc.title : "Settings";
    char page[192];
    const char* right_text = ui->desc.subtitle;
    if (ui->in_section && ui->folder_depth > 0 && vantor_runtime_ui_page_title(ui, page, sizeof page)) right_text = page;
    const int inner_r = px + pw - 8 * s;
    draw_text(im, px + 8 * s, 14 * s, s, pal.accent, title, inner_r);
    const int tw = text_width(title, s), rw = text_width(right_text, s);
    // When the two headings and a 4s gap do not fit side by side, the right one drops to its own
    // line, and `shift` moves the rule and the rows down 10s with it.
    const bool wrapped = right_text && right_text[0] && tw + rw + 4 * s > pw - 16 * s;
    const int shift = wrapped ? 10 * s : 0;
    if (right_text && right_text[0]) {
        int rx = inner_r - rw;
        // Text wider than the panel starts at the left margin and loses its end instead of its
        // beginning.
        if (rx < px + 8 * s) rx = px + 8 * s;
        draw_text(im, rx, 14 * s + shift, s, pal.muted, right_text, inner_r);
    }
    const int inner_w = pw - 16 * s;
    if (inner_w > 0) rect(im, px + 8 * s, 30 * s + shift, inner_w, s, pal.line, 255);

    // Footer: the hint word-wrapped over up to three lines and the status over up to two, both
    // inside the panel's inner width; the status keeps its line at the bottom and the hint and
    // the footer line move up by 9s for each extra line, taking room from the rows.
    const char* hint = "UP/DOWN SELECT  LEFT/RIGHT CHANGE  ENTER ACCEPT";
    if (ui->in_section) {
        char name[96];
        const VantorRuntimeUiItem* it = vantor_runtime_ui_page_entry(ui, ui->row, name, sizeof name);
        if (it && it->help && it->help[0]) hint = it->help;
        else if (!it && name[0]) hint = "ENTER OPEN  ESC BACK";
    }
    // A panel at its full 244s has 38 columns at any scale, so the 47 characters of the default
    // hint take two lines.
    const int cols = inner_w > 0 ? (inner_w + s) / (6 * s) : 0;  // the last glyph needs 5s, not 6s
    WrapLine hint_lines[3], status_lines[2];
    const int nh = wrap_text(hint, cols, 3, hint_lines);
    const int ns = ui->status_frames > 0 ? wrap_text(ui->status, cols, 2, status_lines) : 0;
    const int status_y = height - 18 * s - (ns > 1 ? 9 * s * (ns - 1) : 0);
    // Works upwards from the bottom, keeping 13s between the last hint line and the first status
    // line. At height 480 with two hint lines and one status line, status_y is 444, hint_y 400 and
    // footer_y 386.
    const int hint_y = (ns > 1 ? status_y - 13 * s : height - 31 * s) - (nh > 1 ? 9 * s * (nh - 1) : 0);
    const int footer_y = hint_y - 7 * s;

    const int y0 = 38 * s + shift;
    const size_t count = vantor_runtime_ui_view_row_count(ui);
    const size_t sel = vantor_runtime_ui_view_selected_row(ui);
    // Rows are 15s apart. The extra 4s lets the last highlight reach the lower edge of the footer
    // line but not beyond it. With footer_y 386, y0 76 and s = 2 this is 318 / 30, so 10 rows.
    int vis = (footer_y + 4 * s - y0) / (15 * s);
    if (vis < 1) vis = 1;
    // No scroll position is stored: the list starts at the top until the selection passes the last
    // visible row, then keeps it at the bottom. With 10 visible rows, selecting row 12 shows rows
    // 3 to 12.
    const size_t first = sel < static_cast<size_t>(vis) ? 0 : sel - static_cast<size_t>(vis) + 1;
    for (size_t k = first; k < count && k < first + static_cast<size_t>(vis); k++) {
        VantorRuntimeUiRow row;
        if (!vantor_runtime_ui_view_row(ui, k, &row)) break;
        const int y = y0 + static_cast<int>(k - first) * 15 * s;
        const bool selected = k == sel;
        // The band goes down before the text, which would otherwise be covered.
        if (selected) rect(im, px + 4 * s, y - 3 * s, pw - 8 * s, 15 * s, pal.selection, 255);
        if (!row.item) {
            draw_text(im, px + 8 * s, y, s, selected ? pal.bright : pal.muted, row.label, px + pw - 20 * s);
            // The arrow is 5s wide and ends exactly at inner_r; starting it further right would
            // make draw_text drop it.
            draw_text(im, px + pw - 13 * s, y, s, selected ? pal.accent : pal.muted, ">", inner_r);
        } else {
            // A disabled row still gets the selection band, but its text stays muted.
            const bool lit = selected && row.enabled;
            const int vw = text_width(row.value, s);
            draw_text(im, inner_r - vw, y, s, lit ? pal.accent : pal.muted, row.value, inner_r);
            // The label stops 8s short of the value, so a long label is cut instead of running
            // into it.
            draw_text(im, px + 8 * s, y, s, lit ? pal.bright : pal.muted, row.label, inner_r - vw - 8 * s);
        }
    }

    // Drawn after the rows so that it stays visible where the last highlight reaches it.
    if (inner_w > 0) rect(im, px + 8 * s, footer_y, inner_w, s, pal.line, 255);
    for (int k = 0; k < nh; k++) draw_line(im, px + 8 * s, hint_y + 9 * s * k, s, pal.muted, hint_lines[k], inner_r);
    for (int k = 0; k < ns; k++) {
        const WrapLine& l = status_lines[k];
        int lx = inner_r - 6 * s * (l.n + (l.more ? 3 : 0));
        // Gives back the width counted for bytes that draw nothing, so the line still ends at the
        // right margin. Ten bytes with two above 127 and the dots take 66s.
        for (int i = 0; i < l.n; i++) lx += static_cast<unsigned char>(l.p[i]) >= 128 ? 6 * s : 0;
        if (lx < px + 8 * s) lx = px + 8 * s;
        draw_line(im, lx, status_y + 9 * s * k, s, pal.accent, l, inner_r);
    }
    // Counts drawn frames, not time, so rendering more often makes the status vanish sooner.
    if (ui->status_frames > 0) ui->status_frames--;
    // Comes last so that the toast lies over the panel.
    if (toast) render_toast_argb(ui, im, s, pal);
}
