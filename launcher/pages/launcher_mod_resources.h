// The files a mod feature needs (a disc image, a texture-pack folder and the like) on the
// launcher's Mods view: the "Files" section of the feature details (status, the chosen path,
// choose, clear, open the folder), the picker that stores a path through the provider (which
// checks it), the walk that asks for every required file still missing right after a feature is
// switched on, and the file URL of a folder for the system's file manager. Main thread; picks
// go through the launcher's picking layer, so an answer may come in a later frame.
#pragma once
#include <functional>
#include <string>

#include "launcher/model/launcher_mod_provider.h"

struct LauncherModel;
struct LauncherTheme;

// The provider offers the three resource slots.
bool mod_resources_offered(const VantorLauncherCModProvider* p);
// The Files section for one feature; nothing when it has no files.
void draw_mod_feature_files(LauncherModel* m, const LauncherTheme* t, const VantorLauncherCModFeature& f);
// Opens the picker for one resource (a folder picker for "directory" and "folder") and stores
// the chosen path; `done` then gets 1 stored, 0 refused (the provider's reason in the notice), -1
// cancelled. The built-in browser answers in a later frame, the desktop's dialog before return.
void pick_mod_feature_resource(LauncherModel* m, const char* package, const char* feature,
                               const VantorLauncherCModResource& r, std::function<void(int)> done = {});
// Asks, one after another, for each required resource without a path from index `first` on; a
// cancelled picker stops the walk with a notice naming the file.
void prompt_missing_mod_resources(LauncherModel* m, const char* package, const char* feature, int first);
// The picker's patterns: the comma-separated pieces, empty ones dropped (blanks kept).
int mod_resource_patterns(const char* text, std::string out[16]);

// The file URL of an existing folder; false with the reason when there is none.
bool launcher_directory_url(const char* path, std::string* url, std::string* error);
// "file:///C:/Mods/HD%20pack" for "C:\Mods\HD pack", "file:///srv/x" for "/srv/x": the path made
// lexically normal, backslashes as slashes, every byte but the unreserved ones, '/' and a drive
// letter's colon percent-encoded.
std::string launcher_directory_path_url(const char* path);
// The feature switch: through the provider, a refusal (or no way to switch) noted; a feature
// switched on asks at once for the files it still needs.
bool change_mod_feature(LauncherModel* m, const VantorLauncherCModFeature& f, bool on);
