// Colours and metrics of the in-game menu's ImGui picture, one theme per console family chosen
// from the descriptor's platform word (the same prefix rule as the software palettes).
#pragma once
#include <stdint.h>

typedef struct VantorMenuTheme {
    float bg[4], bg_raised[4], panel[4], panel_hover[4], control[4], control_hover[4], border[4], accent[4],
        accent_active[4], accent_label[4], highlight[4], text[4], text_muted[4], good[4], warning[4], info[4],
        shadow[4];
    float space_xs, space_s, space_m, space_l, radius_s, radius_l, row_height, font_size;
    float extra_metric_1, extra_metric_2, extra_metric_3;
    uint32_t style_flag;
} VantorMenuTheme;

#ifdef __cplusplus
extern "C" {
#endif
// The console family of a platform word: 0 PS, 1 GBA, 2 GBC, 3 GB, 4 Genesis, 5 NDS, 6 N64,
// 7 NES, 8 default (null or anything else). Letters in any case, digits exactly.
int vantor_menu_theme_family(const char* name);
// Fills the whole record for `name` (may be null: the default theme) and returns it.
VantorMenuTheme* vantor_menu_theme_by_name(VantorMenuTheme* out, const char* name);
#ifdef __cplusplus
}
#endif
