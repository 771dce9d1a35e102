// The dashboard's "game" card: what the player is about to play. For disc consoles the cover art
// (a gallery of the artwork found for the disc's serial, else the box art), the disc's verdict
// with its checklist, the file name, the disc picker, the "Disc to boot" chooser of a multi-disc
// set, a missing-BIOS warning and the model's notice; cartridge profiles get a simpler layout.
// Every value comes from the model and every action is a model operation or a file pick. Main
// thread, inside the launcher frame.
#pragma once
#include <stdint.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "launcher/model/launcher_texture.h"

struct LauncherModel;
struct LauncherTheme;

// Set by the dashboard: fill the column given (true) or fit the content (false), and the
// dashboard window's height, from which the art height follows.
void game_panel_set_fill(bool fill);
void game_panel_set_visible_height(float height);
// Images the frame loop loaded; an empty texture is drawn without.
struct GamePanelImages {
    LauncherTexture boxart, verdict_ok, verdict_warn, verdict_bad, verdict_none;
};
void game_panel_images_set(const GamePanelImages& images);

void panel_game_draw(LauncherModel* m, const LauncherTheme* t);
void draw_game_panel(LauncherModel* m, const LauncherTheme* t, bool fill);
void draw_verdict_block(LauncherModel* m, const LauncherTheme* t, float width, bool show_disc_selection,
                        bool reveal_note);
// The texture at height h (width w at most), centred; without one a stylised case.
void hero_boxart_centered(const LauncherTexture& tex, float h, float w);
// The fetched cover (launcher-cover.jpg in the game's folder) in place of the box art, when it
// passes the cover check and loads.
void cover_show(LauncherModel* m);
// Up to two serials to look a cover or a save up by: the current disc's, then the first disc's for
// a later disc of a set. Returns how many.
int cover_serials(const LauncherModel* m, char out[2][16]);
// launcher-icon.ico and launcher-icon.png in the game's folder, and the desktop entry with its icon
// in the player's data folder; the status line says where it went. True when a file was written.
bool icon_write(LauncherModel* m, const uint8_t* rgba, int width, int height, bool pixel_art);
// Frees the artwork textures (the frame loop, when it ends).
void game_panel_release();

// Room the rows under the art need, before the notice text.
struct GamePanelNeeds {
    bool disc_profile, tabbed, battery_save, password_hooks, bios_missing, msu1_patch, picker_fallback;
    int discs;
};
float game_panel_reserved(const GamePanelNeeds& n);
// The art's height (at most 368); below 96 no art is drawn.
float game_panel_art_height(float visible_h, float window_pad_y, float reserved);
// The artwork root: the regional folder when given, else `exe_dir`, with "artwork" appended.
std::filesystem::path game_panel_artwork_root(const char* regional_dir, const std::string& exe_dir);
// Which images load within the pixel budget (33,554,432 pixels), by their sizes in order.
std::vector<size_t> artwork_within_budget(const std::vector<std::pair<int, int>>& sizes);
