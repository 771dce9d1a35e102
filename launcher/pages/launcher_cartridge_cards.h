// The cartridge consoles' small launcher cards: the battery-save row (progress password, the
// save file with Import and Clear) of the game panel and the saves panel, the ROM patch card at
// the head of the Mods view, the MSU-1 patch offer of the game panel, the dashboard's Transfer
// Pak panel (one card per port holding a pak) and the solar sensor panel. Each draws only for a
// host that declares the capability; the PS1 host declares none. Main thread, inside the frame.
#pragma once

struct LauncherModel;
struct LauncherTheme;

void draw_save_row(LauncherModel* m, const LauncherTheme* t);
void draw_rom_patch(LauncherModel* m, const LauncherTheme* t);
void draw_msu1_patch_block(LauncherModel* m, const LauncherTheme* t);

void panel_tpak_draw(LauncherModel* m, const LauncherTheme* t);
void draw_pak_card(LauncherModel* m, const LauncherTheme* t, int port, float width);
void pak_body_transfer(LauncherModel* m, const LauncherTheme* t, int port);

void panel_solar_draw(LauncherModel* m, const LauncherTheme* t);

// The save line's file name cut from the end, with "…", to `width` pixels ("…" alone when
// nothing fits).
void save_name_fit(const char* name, float width, char* out, int size);
