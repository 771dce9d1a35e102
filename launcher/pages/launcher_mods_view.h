// The launcher's Mods view: a choice between the features page and the installed-packages page
// (launcher_mod_packages) when the provider lists packages; on the features page a toolbar
// (Disable all, search), the mod features grouped by their group on the left with a switch each,
// and the selected feature's details and options on the right; plus the visibility rules every
// launcher mod list follows. The mod system's provider table is the one source of truth, asked
// again every frame. Main thread, inside the frame.
#pragma once
#include <string>
#include <vector>

#include "launcher/model/launcher_mod_provider.h"

struct LauncherModel;
struct LauncherTheme;

// Packages the settings pages present; no mod list shows them.
bool launcher_mod_builtin_package(const char* id);
// 1 when a hidden feature stays out of every list (the provider hides hidden features).
int launcher_mod_feature_concealed(const VantorLauncherCModProvider* p, const VantorLauncherCModFeature* f);
// 1 when the feature is listed: not hidden, or hidden but switched on while hidden ones show.
int launcher_mod_feature_listed(const VantorLauncherCModProvider* p, const VantorLauncherCModFeature* f);
// Order of the feature list: group, name, package id, feature id, each byte-wise.
bool mod_feature_less(const VantorLauncherCModFeature& a, const VantorLauncherCModFeature& b);
// The search: the whole query (ASCII case folded) inside the feature's texts.
bool mod_feature_matches(const char* query, const VantorLauncherCModFeature& f);
// Switches every listed, enabled feature off; all or nothing (a refusal switches the ones already
// off back on and reports the provider's text). True when all went off.
bool mod_disable_all(LauncherModel* m);

// The lines of a feature's "Validation" section, in order; none when the provider has no findings
// for it. `error` marks a line drawn in the error colour.
struct ModValidationLine {
    std::string text;
    bool error;
};
std::vector<ModValidationLine> mod_validation_lines(const VantorLauncherCModProvider* p, const char* package,
                                                    const char* feature);

void draw_mods_view(LauncherModel* m, const LauncherTheme* t);
// Whether the view has anything to offer (a provider with features).
bool mods_view_available(const LauncherModel* m);
