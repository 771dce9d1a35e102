// Mod runtime: the session's mods from start-up to the running game. Start-up scans the catalog
// and loads the selections; a commit resolves them into one plan, builds the plan's derived disc
// (a VCDIFF patch of the stock disc, decoded by the outside xdelta3 program into a private cache)
// and keeps the plan; at the game's entry the plan's writes into the main executable are applied
// when every guard byte is found, all or none. The stock disc is only ever read.
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/state_record.h"
#include "mods/mod_packages.h"
#include "mods/mod_records.h"

namespace AmbertideV4 {

bool mod_runtime_initialize(const std::string& mods_dir, const std::string& game_id, uint32_t entry_pc,
                            const std::string& game_exe, std::string& error);
bool mod_runtime_commit(const std::string& disc_path, std::string& error, bool for_session);
// The packages with a selected feature while no game id is known (no game.toml). Such a game gets
// no plan (a commit succeeds without one), so start-up tells the player about each.
std::vector<std::string> mod_runtime_unidentified_selections();
// The derived disc of the committed plan, empty for the stock disc.
std::string mod_runtime_effective_disc_path();
// The disc image the last commit measured (the stock disc); empty before one.
const std::filesystem::path& mod_runtime_measured_disc_path();
// Feeds the progress hook (start-up's watchdog heartbeat) during long disc reads for plug-ins.
void mod_runtime_progress_tick();
// The committed plan's fingerprint (64 hex digits), empty without a plan.
const std::string& mod_runtime_fingerprint();
const std::filesystem::path& mod_runtime_root();
// The session's package store (catalog and selections), for the launcher's mod pages; the
// launcher changes selections through it before PLAY commits them. Main thread.
ModPackageManager& mod_runtime_manager();
// The committed plan (empty before a commit).
const ModResolution& mod_runtime_plan();
// Whether start-up read the catalog, and the catalog itself (for option values and the selection).
bool mod_runtime_initialised();
// Marks the committed plan not valid: a session must not start on it.
void mod_runtime_invalidate_plan();
// True when the committed plan is a netplay session's.
bool mod_runtime_online();
// The plan the launcher is shown (the last resolution), the last error, the game id and the
// measured disc's digest, for the launcher's provider table.
ModResolution& mod_runtime_last_resolution();
std::string& mod_runtime_last_error();
const std::string& mod_runtime_game_id();
const std::string& mod_runtime_measured_disc_digest();

// A commit for the launcher: `progress` hears every preparation step and may cancel it.
bool mod_runtime_prepare_for_launcher(const std::string& disc_path, std::string& error,
                                      const ModPrepareProgress& progress);
// The plan fingerprint agreed for a netplay session; empty outside one.
void mod_runtime_set_session_plan_fp(const std::string& fp);
const std::string& mod_runtime_session_plan_fp();

// The save-state content scope of the committed plan: empty when its save states are shared,
// the plan fingerprint when a package isolates them, a digest over that and the fixed immediate
// operands when `immediates` (64 selector values) is given. False, with why, when no scope can
// be trusted.
bool mod_runtime_savestate_scope(std::string& scope, std::string* error, const int* immediates);

// SHA-256 (lower-case hex) of a byte range of the stock disc: raw 2352-byte sectors for
// disc_raw, the 2048-byte user data of each sector otherwise.
bool sha256_disc_range(const std::filesystem::path& disc, ModPatchTarget target, uint64_t offset, uint64_t length,
                       std::string& hex, std::string& error);

// The committed plan's disc writes and overlays by sector: plan indices in plan order, or null.
using ModSectorIndex = std::map<uint32_t, std::vector<size_t>>;
enum ModSectorIndexKind { MOD_INDEX_RAW_WRITES, MOD_INDEX_USER_WRITES, MOD_INDEX_RAW_OVERLAYS, MOD_INDEX_USER_OVERLAYS };
const std::vector<size_t>* mod_runtime_sector_index(ModSectorIndexKind kind, uint32_t sector);

// Chains the entry test into the execution spine's function-entry hook, once.
void mod_runtime_attach_entry_hook();

// The derived disc of `plan` built from `stock` into "<mods root>/cache", or reused from there
// when a file of that name has the expected digest. `out` stays empty without a derived disc.
struct DerivedDiscBuild {
    std::filesystem::path mods_root;
    std::filesystem::path stock;
    std::filesystem::path decoder;  // empty: $AMBERTIDE_XDELTA3, else xdelta3 on PATH
    std::chrono::milliseconds time_limit{std::chrono::minutes(10)};
};
bool materialize_derived_disc(const DerivedDiscBuild& build, const ModResolution& plan, std::filesystem::path& out,
                              std::string& error);


struct ModNetplayOffer;

// Netplay. A match starts from the vanilla reset (`mod_runtime_clear_for_netplay`: the committed
// plan, its plug-ins' session state, disc content and live overrides go; always true). Without
// content negotiation only the features that change this player's own view are kept (the
// own-view commit never fails the match); with it, the LAN commit runs the player's selection
// for the match (nothing saved) and agrees on its portable fingerprint. `mod_runtime_end_netplay`
// brings back the selection from before the match.
void mod_runtime_set_netplay_content_negotiation(bool on);
bool mod_runtime_netplay_content_negotiation();
bool mod_runtime_clear_for_netplay(std::string* error);
void commit_netplay_own_features(const std::string& disc, std::string* error, bool host_only_only);
bool mod_runtime_commit_netplay_view(const std::string& disc, std::string& error);
bool mod_runtime_commit_for_direct_netplay(const std::string& disc, std::string& error);
// The host's offer (read by `mod_netplay_read_offer`) becomes this match's selection; a plan that
// resolves to another fingerprint than the host's is refused. A failure leaves the selection and
// the session fingerprint as they were.
bool mod_runtime_commit_for_netplay(const std::string& disc, const ModNetplayOffer& offer, std::string& error);
// Installation's check: true outside a negotiated session or when this machine's portable
// fingerprint equals the host's.
bool mod_runtime_verify_session_plan_fp(std::string* error);
// A title's netplay profile: the match commits a plan of plug-ins only, the title's simulation
// plug-in with its agreed settings or loading option (and its renderer plug-in where it joins).
bool mod_runtime_commit_netplay(const std::string& disc, std::string& error);
bool mod_runtime_commit_netplay(const std::string& disc, const ModNetplayOffer* offer, std::string& error);
// The settings fingerprint a host's offer would give, and what it is made from.
bool mod_runtime_netplay_settings_fingerprint(const ModNetplayOffer& offer, std::string& fingerprint, std::string& error);
ModPackageManager title_loading_selection(const ModPackageManager& manager);
void mod_runtime_end_netplay();
// The committed plan's fingerprint when a peer could resolve the same (every resource verified
// by size and digest), else empty.
std::string mod_runtime_plan_fingerprint_portable();
bool mod_runtime_feature_host_only(const std::string& package, const std::string& feature);
bool mod_runtime_netplay_input_active();
bool mod_runtime_netplay_view_active();

}  // namespace AmbertideV4

// The aspect mode of a match picture w:h for a title netplay profile: 2 for 21:9, 1 for 16:9, else
// 0 (also when either part is not positive).
uint32_t netplay_aspect_mode_of(int w, int h);
// Start-up's netplay commit of the match's mod content. The picture is the lobby's agreed aspect
// ratio when the match has one, else the local video aspect; a title profile that refuses its
// mode plays at mode 0.
bool netplay_commit_mods(const std::string& disc_path, int aspect_w, int aspect_h, std::string& error);
// The feature was noted at run time as forcing vsync off (mod_runtime_note_vsync_forced_off).
bool mod_runtime_vsync_forced(const std::string& package, const std::string& feature);

extern "C" {
// Every guest function entry; acts once, at the main executable's entry.
void mod_runtime_on_dispatch(uint32_t pc);
// A frame-pacing setter forced vsync off for the current plug-in's feature: noted for the
// launcher's listing, and said once per feature when its manifest does not declare it.
void mod_runtime_note_vsync_forced_off(void);
// After a successful state load: the plan's writes are checked against the restored memory and
// applied again, unless they were refused at this boot's entry.
void mod_runtime_on_savestate_loaded(void);
int mod_runtime_snapshot_package_active(const char* name);
// Fed by long disc reads for plug-ins so the caller's watchdog stays fed; null clears it.
void mod_runtime_set_progress_hook(void (*hook)(void));
// Machine reset: the next boot's entry checks and applies the plan's writes again; the plan stays.
void mod_runtime_machine_reset(void);
const PsxStateRecord* mod_runtime_state_records(size_t* count);
}
