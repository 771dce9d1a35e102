// Mod runtime internals shared by its commit (mod_runtime.cpp) and netplay commit
// (mod_runtime_netplay.cpp): the session's mod record, this boot's application of the plan and the
// netplay selection. Internal to mods/.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "mods/mod_packages.h"
#include "mods/mod_runtime.h"

namespace AmbertideV4 {
namespace mod_runtime_detail {

namespace fs = std::filesystem;

struct RuntimeMods {
    ModPackageManager manager;
    ModResolution plan;
    ModResolution last_resolution;
    std::string game_id;
    std::string last_error;
    std::string measured_disc_digest;
    fs::path measured_disc_path;
    std::string effective_disc_path;
    uint32_t main_entry = 0;
    bool initialised = false;
    bool installed = false;
    // A netplay match keeps features for this player's own view.
    bool online = false;
    // Plan indices of the committed plan's disc writes and overlays, by sector.
    ModSectorIndex raw_writes, user_writes, raw_overlays, user_overlays;
};

RuntimeMods& state();

// What this boot did with the plan's writes into the main executable. Runtime, not a setting:
// the plan stays for the session, but a machine reset starts a new boot whose entry must check
// and apply the writes again.
struct Application {
    bool main_writes_handled = false;
    // Set when this boot's entry refused the writes: a state load must not apply them later.
    bool rejected = false;
};
extern Application s_applied;

std::string& session_plan_fp();

struct Netplay {
    bool netplay_content_negotiation_enabled = false;
    // The player's selection before the first netplay commit of a match changed it.
    std::optional<ModPackageManager> offline_manager_before_netplay;
};
extern Netplay s_netplay;

bool measure_disc(RuntimeMods& m, const std::string& disc, std::string& error);
// `netplay`: every resource must carry its verified size and digest, so that peers compare the
// same content.
bool install_plan(RuntimeMods& m, ModResolution plan, bool persist, bool netplay, std::string& error);

}  // namespace mod_runtime_detail
using namespace mod_runtime_detail;
}  // namespace AmbertideV4
