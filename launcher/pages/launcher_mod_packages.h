// The Mods view's "Installed packages" page: a searchable list of the installed mod packages and
// the selected package's details (author with links, description, source, licence), with
// install from a package file, rollback to another installed version and removal. Switching
// and configuring stay with the features page, unless the provider has no features: then each
// package is switched and configured whole here. Every frame asks the provider again; failures
// go to the model's notice line. Main thread, inside the launcher frame.
#pragma once
#include "launcher/model/launcher_mod_provider.h"

struct LauncherModel;
struct LauncherTheme;

void draw_mod_packages(LauncherModel* m, const LauncherTheme* t);
// The package search: the whole query, ASCII case folded, inside "name id author description".
bool mod_text_matches(const char* query, const VantorLauncherCModPackage& p);
// 1 unless the provider hides hidden features and every feature of the package is hidden.
int launcher_mod_package_listed(const VantorLauncherCModProvider* p, const char* package_id);
// Whether the page can list packages at all.
bool mod_packages_offered(const VantorLauncherCModProvider* p);
// The author line split at its links: pieces in order, each with the link's index or -1.
struct ModAuthorPiece {
    int begin, end, link;
};
int mod_author_pieces(const char* author, const VantorLauncherCModAuthorLink* links, int link_count,
                      ModAuthorPiece* out, int max);
