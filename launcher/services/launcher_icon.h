// Launcher icon writer: fits an RGBA picture (R, G, B, A bytes, rows from the top) into a square
// with a transparent border, writes it as a four-size icon file or a square PNG of our own
// minimal encoder, each through a temporary file replaced at once, and finds the icon of a game's
// save on a memory-card image. On this platform the desktop finds a user's own launchers under
// $XDG_DATA_HOME (else ~/.local/share): the icon goes there as a hicolor PNG beside a desktop entry.
#pragma once
#include <stdint.h>

#include <string>

void launcher_icon_square(const uint8_t* src, int width, int height, int size, int nearest, uint8_t* dst);
// 1 written, 0 not (nothing is left behind then).
int launcher_icon_write_ico(const char* path, const uint8_t* src, int width, int height, int nearest);
int launcher_icon_write_png(const char* path, const uint8_t* src, int width, int height, int size, int nearest);
// 1 when a save of one of the serials is on the card: its first 16 x 16 icon frame goes to `icon`
// (1024 bytes) and its directory frame (1-15) to `frame` when given.
int launcher_icon_from_memcard(const char* card_path, const char* const* serials, int count, uint8_t* icon,
                               int* frame);

// "ambertide-" and the title folded to lower-case letters and digits, other runs as one '-'.
std::string launcher_desktop_icon_id(const char* title);
// The desktop entry that starts `exec` (quoted and escaped as the desktop's format wants) with
// the named theme icon.
std::string launcher_desktop_entry_text(const char* name, const char* exec, const char* icon);
// $XDG_DATA_HOME when absolute, else $HOME/.local/share; empty without either.
std::string launcher_desktop_data_home();
// Writes icons/hicolor/256x256/apps/<id>.png and applications/<id>.desktop under the data home;
// 1 written (the entry's path to `entry_path` when given), 0 not.
int launcher_icon_install_desktop(const char* title, const char* exec, const uint8_t* src, int width, int height,
                                  int nearest, std::string* entry_path);
