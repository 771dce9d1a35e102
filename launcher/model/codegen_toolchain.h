// The portable toolchain of the setup back end: the pack layout (a folder whose bin/ holds a C
// compiler, optionally CMake and a Python), the cache of installed packs shared by every game,
// finding the active pack and putting it in front of PATH, the health check that actually
// compiles, installing a pack archive (downloaded with its published SHA-256 checked, or picked
// by the player), and pruning the packs the cache itself installed. The system compiler on PATH
// serves when no pack is installed. Runs on the prepare thread for jobs, the main thread for the
// readiness queries; changes the process environment without a lock.
#pragma once
#include <stddef.h>

#include <filesystem>
#include <string>
#include <vector>

#include "launcher/model/launcher_records.h"

// Launcher hooks.
int host_toolchain_is_ready(void);
int host_ensure_toolchain_with_progress(int mode, const char* archive, char* err, size_t err_size,
                                        VantorLauncherProgressFn progress, void* user);
int host_toolchain_update_available(char* local, size_t local_size, char* remote, size_t remote_size);
const char* host_toolchain_repair_note(void);

// The archive name of this platform's pack and the marker every pack the cache installed holds.
extern const char* const kToolchainAsset;
extern const char* const kToolchainPackMarker;

std::vector<std::filesystem::path> toolchain_cache_bases();
std::filesystem::path toolchain_shared_cache();
// The active bin folder (a pack's, never the system's); false when no pack is found.
bool resolve_toolchain_bin(std::string* out);
// The bin folder of a pack in `folder` or directly below it (not a rejected one); 1 when found.
int resolve_toolchain_bin_under(const std::filesystem::path& folder, std::string* out);
// Puts the active pack's bin in front of PATH (once) and sets the toolchain variables.
void activate_toolchain_path();
// The C compiler a rebuild runs: the active pack's, else $CC, else "cc" on PATH.
std::string toolchain_compiler();
// Runs the compiler and compiles a one-line program in a private temporary folder; the failed
// step's text in *step.
bool toolchain_compiler_is_healthy(const std::string& compiler, std::string* step);
// The check of a pack's bin folder, its failed step (empty after a pass) in the state's tc_check_step.
int toolchain_bin_is_healthy(const std::filesystem::path& bin);
// Whether the active pack's manifest meets SOLVANE_TOOLCHAIN_MIN_VERSION (always, with the test off).
int active_toolchain_meets_min();
// Makes the pack in (or directly below) `folder` the active one, recorded in the project's stamp;
// 1 when it is now the pack in front of PATH.
int activate_installed_pack_root(const std::filesystem::path& folder);
int version_cmp(const char* a, const char* b);
std::string read_pack_version(const std::filesystem::path& pack_root);
// The cache folder name of a pack version: unsafe characters become '_', "offline" for an
// empty one or "latest".
std::string toolchain_tag(const std::string& version);
// Installs an archive into the shared cache (extract, check, set the old pack aside, move in,
// point latest at it, prune). False with the player's message in *err.
bool host_install_toolchain_archive(const std::filesystem::path& archive, VantorLauncherProgressFn progress,
                                    void* user, std::string* err);
// Downloads the latest pack from the release address ($AMBERTIDE_TOOLCHAIN_REPO, https:// only)
// with curl at kToolchainCurl, and installs it only when it is the pack this build carries the
// SHA-256 of (toolchain_install_carried).
bool host_download_and_install_toolchain(VantorLauncherProgressFn progress, void* user, std::string* err);
// Installs `archive` when its SHA-256 is the carried one; the player's message in *err otherwise.
bool toolchain_install_carried(const std::filesystem::path& archive, VantorLauncherProgressFn progress, void* user,
                               std::string* err);
// The release address the player may be shown: $AMBERTIDE_TOOLCHAIN_REPO without trailing '/',
// empty unless it is an https:// one (the only kind downloaded from).
std::string toolchain_release_address();
// The download's command: curl by its absolute path, https only, redirects included.
extern const char* const kToolchainCurl;
std::vector<std::string> toolchain_curl_argv(const std::string& url, const std::filesystem::path& file);
// The pack's SHA-256 this build carries (the build's AMBERTIDE_TOOLCHAIN_PACK_SHA256, lower-case
// hex; empty when the build was given none, and then nothing is downloaded). The setter is for a
// distributor's start-up that carries it otherwise, and for tests.
const std::string& toolchain_carried_digest();
void toolchain_set_carried_digest(const std::string& hex);
// Removes, in `cache`, the older packs this cache installed (they carry the marker) and the
// leftovers of finished installs; never `keep`, a link, or a folder the cache did not make. Packs
// an interrupted install set aside are put back first.
int toolchain_prune(const std::filesystem::path& cache, const std::filesystem::path& keep);
// Moves back, in `cache`, each pack an install that did not finish set aside (".old-<pid>-<name>"
// of a process no longer running) while its former place is free; the number put back.
int toolchain_put_back_set_aside(const std::filesystem::path& cache);
// Heals the cache's `latest` pointers, after putting back what interrupted installs set aside: a
// link whose pack is gone is removed (not under the read-only switch); a pack there that fails its
// check is rejected for the rest of the process, never deleted, and named in the repair note, and
// the project's stamp is forgotten. The number of packs that failed.
int toolchain_heal_pointers();
// Searches PATH for an executable file; empty when none.
std::string codegen_find_on_path(const std::string& name);
