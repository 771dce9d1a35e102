// Cartridge cards of the launcher model: the game's battery save (import a file over it, clear
// it, each keeping the previous save as "<save>.bak"), the progress password (a text file, or a
// checked record inside a save file), the one-time MSU-1 patch of the game file, the solar
// sensor's settings. Launcher UI thread; the file work is
// synchronous and small (a save is refused above 16 MiB).
#pragma once
#include <string>

#include "launcher/model/launcher_model.h"

// True when the save now holds the chosen file; a failure leaves the save as it was and says why.
bool launcher_model_import_sram(LauncherModel* m, const char* path, std::string* error = nullptr);
// True when the save is gone (a missing save counts); its last contents stay in the backup.
bool launcher_model_clear_sram(LauncherModel* m, std::string* error = nullptr);
// The light gun's two switches are the binding model's (launcher_bindings.h).

// True when the game offers a battery-save row: the host says so and names the save file.
bool launcher_model_battery_save_available(const LauncherModel* m);
// The password hooks: a text file or a save file holds the game's progress password.
bool launcher_model_password_offered(const LauncherModel* m);
// Reads the password into password_display ("1234-5678-1234" from a save record, the first line
// of a text file); empty when there is none or the record is damaged.
void launcher_model_password_reload(LauncherModel* m);
// Stores a new password: the text as the text file's line, or (with a save file) a code of
// exactly twelve digits 1..8, blanks, line breaks and '-' between them ignored. False with
// nothing changed for a refused code or a failed write.
bool launcher_model_password_commit(LauncherModel* m, const char* text);

// The MSU-1 patch is offered (once per game file) while the host names one and it was neither
// applied nor skipped; the model re-evaluates it whenever the game file changes. Applying it is
// a ROM patch (launcher_rom_patch.h).
void launcher_model_msu1_offer(LauncherModel* m);
void launcher_model_skip_msu1_patch(LauncherModel* m);

// Solar sensor settings; each does nothing unless the host offers the sensor.
bool launcher_model_solar_available(const LauncherModel* m);
void launcher_model_set_solar_source(LauncherModel* m, int source);
void launcher_model_set_solar_manual_step(LauncherModel* m, int step);
void launcher_model_set_solar_full_sun(LauncherModel* m, int value);
// Blanks and tabs trimmed at both ends, cut to 15 (postal code) and 7 (country) characters.
void launcher_model_set_solar_zip(LauncherModel* m, const char* text);
void launcher_model_set_solar_country(LauncherModel* m, const char* text);
