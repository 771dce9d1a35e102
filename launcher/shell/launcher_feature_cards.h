// The console's feature cards and picture presets: most of the console's settings are options of
// mod features behind the mod provider table (the runtime's own settings as the package
// "psx.runtime.settings" with features "general" and "display", the enhancements as packages of
// their own). These cards sort the runtime's options into groups, draw enhancement cards with an
// "Enabled" switch, the display card that mixes model settings with the internal resolution, and
// the two presets "Faithful" and "Best". Nothing is cached: every card reads the provider each
// frame, and a missing provider, feature or option makes its card or row disappear. Main thread.
#pragma once
#include "launcher/model/launcher_mod_provider.h"

struct LauncherModel;
struct LauncherTheme;

bool psx_feature(const LauncherModel* m, const char* package, const char* feature, VantorLauncherCModFeature* out);
bool psx_package_feature(const LauncherModel* m, const char* package, VantorLauncherCModFeature* out);
// "Audio", "Input", "Picture", "Display", "System", "Image" or "Effects".
const char* psx_option_group(const char* id);
bool psx_option_advanced(const char* id);

void psx_runtime_rows(LauncherModel* m, const char* feature, const char* group, bool advanced);
void psx_advanced_section(LauncherModel* m, const char* feature, const char* group);
void psx_switch_row(LauncherModel* m, const LauncherTheme* t, const char* label, const VantorLauncherCModFeature& f);
void psx_feature_card(LauncherModel* m, const LauncherTheme* t, const char* title, const char* package);
void psx_pgxp_cpu_card(LauncherModel* m, const LauncherTheme* t);
void psx_crt_card(LauncherModel* m, const LauncherTheme* t);
void psx_image_quality_card(LauncherModel* m, const LauncherTheme* t);
void psx_presentation_card(LauncherModel* m, const LauncherTheme* t);
void psx_pgxp_card(LauncherModel* m, const LauncherTheme* t);
void psx_display_card(LauncherModel* m, const LauncherTheme* t);
void psx_package_switch_row(LauncherModel* m);
void psx_package_option_row(LauncherModel* m, const LauncherTheme* t);

bool psx_preset_available(const LauncherModel* m);
// -1 Custom, 0 Faithful, 1 Best.
int psx_current_preset(const LauncherModel* m);
void psx_apply_preset(LauncherModel* m, bool best);
