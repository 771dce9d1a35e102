// The dashboard view: the profile's cards (game, controller, save, Transfer Pak, identity) in one
// or two columns by the window's width, and the start-from list (power-on, one of the game's save
// states, or a replay) with thumbnails, dates and warnings. Thumbnails are read once per file and
// offset and kept for the launcher run. Main thread, inside the launcher frame.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

#include "launcher/model/launcher_model.h"

struct LauncherTheme;

void draw_dashboard(LauncherModel* m, const LauncherTheme* t, float avail_w);
// The list's content inside the child region "start_from" the caller opened; it closes it.
void draw_start_from(LauncherModel* m, const LauncherTheme* t);
bool start_row(const char* id, bool selected, bool with_thumb, const struct LauncherTexture* tex, const char* title,
               const char* subtitle, const char* badge, const LauncherTheme* t, float width);
// Frees the thumbnail textures (the frame loop, when it ends).
void dashboard_release();

// Title and subtitle of an entry's row; `time_text` is its creation time as shown.
std::string start_entry_title(const LauncherStartEntry& e);
std::string start_entry_subtitle(const LauncherStartEntry& e, const char* time_text);
// Where the list goes in the wide, tabbed layout: beside the right column (true) or inside it.
bool start_from_beside(float avail_after_game, float gap);
// Reads an entry's thumbnail as RGBA (B, G, R, X in the file); empty when the sizes are out of
// bounds (each side 1..512) or the file holds fewer bytes than they need past the offset, which
// is checked before anything is allocated.
bool start_thumb_read(const char* path, uint32_t offset, uint32_t width, uint32_t height,
                      std::vector<uint8_t>* rgba);
