// The nine menu themes.
#include "menu/vantor_menu_theme.h"

#include <string.h>

namespace {

// Turns a platform word into a colour and metric record for the menu picture. The word is reduced
// to a Family value, which picks a row of the packed RGB table, and each colour in that row is
// unpacked into four floats. The enumerator order is shared state: it indexes the table and is
// also the number handed to C callers, so the enum and the rows must be changed together.
enum Family { PS, GBA, GBC, GB, GENESIS, NDS, N64, NES, DEFAULT, FAMILIES };

// Per family: bg, bg_raised, panel, panel_hover, control, control_hover, border, accent,
// accent_active, accent_label, highlight, text, text_muted.
const uint32_t kColours[FAMILIES][13] = {
    {0x0A0C14, 0x10141F, 0x121826, 0x1C2740, 0x161D2E, 0x212D45, 0x283248, 0x2E7DFF, 0x1A5AD6, 0xFFFFFF, 0x2E7DFF,
     0xE8ECF5, 0x7E8AA3},
    {0x0C0B17, 0x151325, 0x18162A, 0x25223F, 0x1E1C33, 0x292645, 0x343053, 0x766DF1, 0x534ABD, 0xFFFFFF, 0x766DF1,
     0xEBEAF4, 0x8682A5},
    {0x0E0A10, 0x17101A, 0x1A121D, 0x281B2D, 0x211725, 0x2E2034, 0x3C2943, 0xDB3D9D, 0xA42873, 0xFFFFFF, 0x9A5CFF,
     0xEFEAF1, 0x988A9E},
    {0x0B0E08, 0x12170D, 0x151A0F, 0x1F2716, 0x192012, 0x242D19, 0x2E3820, 0x8BAC0F, 0x608219, 0x0B0E08, 0x9A5CFF,
     0xE9EDE0, 0x8B9279},
    {0x090C13, 0x0F1521, 0x111826, 0x1B273C, 0x151D2D, 0x1F2C43, 0x26344C, 0x17A2E6, 0x0E73B3, 0xFFFFFF, 0x17A2E6,
     0xE9EDF5, 0x7F8BA4},
    {0x090B0E, 0x0F1216, 0x13161A, 0x1D2228, 0x181C21, 0x222A31, 0x343C44, 0x14C9E2, 0x0C8DAA, 0x050B0E, 0x5492ED,
     0xECF0F4, 0x8E98A3},
    {0x131416, 0x1B1C1F, 0x191A1D, 0x25272B, 0x202125, 0x2D2F34, 0x34363C, 0xE03A2F, 0xAF251D, 0xFFFFFF, 0x3473E0,
     0xEDEEF1, 0x8A8E98},
    {0x0D0E10, 0x16181B, 0x191B1E, 0x26292E, 0x202327, 0x2C3036, 0x33373D, 0xE53227, 0xA81E17, 0xFFFFFF, 0xE53227,
     0xECECEE, 0x8A8E96},
    {0x0A0D16, 0x121725, 0x141A28, 0x202A3E, 0x1B2335, 0x253047, 0x2B3550, 0x9A5CFF, 0x6E3FCF, 0xFFFFFF, 0x9A5CFF,
     0xECEEF6, 0x8790A8},
};

// ASCII only and independent of the locale; digits pass through unchanged, so "n64" and "N64" both
// match.
char up(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Looks at no more than three letters, so "PS2" is PS and "Genesis" is matched by "GE". The third
// letter is read only when the second is not the terminator, which keeps a one-letter word in
// bounds.
Family family_of(const char* n) {
    if (!n || !n[0]) return DEFAULT;
    const char a = up(n[0]), b = up(n[1]), c = b ? up(n[2]) : 0;
    if (a == 'P' && b == 'S') return PS;
    if (a == 'G' && b == 'B') return c == 'A' ? GBA : c == 'C' ? GBC : GB;
    if (a == 'G' && b == 'E') return GENESIS;
    if (a == 'N' && b == 'D' && c == 'S') return NDS;
    if (a == 'N' && b == '6' && c == '4') return N64;
    if (a == 'N' && b == 'E' && c == 'S') return NES;
    return DEFAULT;
}

// Each component as a fraction with three decimals.
void set(float out[4], uint32_t rgb, float alpha = 1.0f) {
    for (int k = 0; k < 3; ++k) {
        // The shift runs 16, 8, 0, giving red, green, blue. For example 0x80 is 128 / 255 * 1000 +
        // 0.5 = 502.46, cut to 502 and stored as 0.502.
        const unsigned v = (rgb >> (16 - 8 * k)) & 0xFFu;
        out[k] = static_cast<float>(static_cast<int>(v / 255.0 * 1000.0 + 0.5)) / 1000.0f;
    }
    out[3] = alpha;
}

}  // namespace

extern "C" int vantor_menu_theme_family(const char* name) { return family_of(name); }

extern "C" VantorMenuTheme* vantor_menu_theme_by_name(VantorMenuTheme* out, const char* name) {
    if (!out) return out;
    memset(out, 0, sizeof *out);
    const Family f = family_of(name);
    const uint32_t* c = kColours[f];
    // The order here must match the column order of kColours, since the loop below pairs them by
    // index.
    float* slots[13] = {out->bg,      out->bg_raised,     out->panel,  out->panel_hover,   out->control,
                        out->control_hover, out->border, out->accent, out->accent_active, out->accent_label,
                        out->highlight, out->text,        out->text_muted};
    for (int k = 0; k < 13; ++k) set(slots[k], c[k]);
    set(out->good, 0x46E39B);
    set(out->warning, 0xF5B23C);
    set(out->info, 0x38E1E6);
    set(out->shadow, 0x000000, 0.18f);
    // The metrics are the same for all families; apart from the table colours, only style_flag
    // depends on the name.
    out->space_xs = 4;
    out->space_s = 8;
    out->space_m = 16;
    out->space_l = 24;
    out->radius_s = 6;
    out->radius_l = 14;
    out->row_height = 44;
    out->font_size = 18;
    out->extra_metric_1 = 34;
    out->extra_metric_2 = 13;
    out->extra_metric_3 = 2.5f;
    out->style_flag = (f == GENESIS || f == NES || f == DEFAULT) ? 1u : 0u;
    return out;
}
