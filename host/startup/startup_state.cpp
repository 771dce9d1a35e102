// Starting values of the entry's session state, in the order start-up relies on them.
#include "host/startup/startup_state.h"
#include "core/state_contents.h"

#include <cctype>

static std::unordered_map<std::string, std::string> startup_state_map() {
    std::unordered_map<std::string, std::string> m;
    m.max_load_factor(1.0f);
    return m;
}

namespace {

// The set's serials by upper-cased stem and the route discs' netplay fingerprints, kept as the
// configuration gave them; the roster holds what start-up reads back.
std::unordered_map<std::string, std::string> g_disc_serials = startup_state_map();
std::vector<std::string> g_route_disc_netplay_fps;

}  // namespace

static std::string startup_state_stem_key(const std::filesystem::path& p) {
    std::string k = p.stem().string();
    for (char& c : k) c = (char)std::toupper((unsigned char)c);
    return k;
}

void startup_state_set_disc_set(const std::vector<std::filesystem::path>& discs,
                                const std::vector<std::string>& serials,
                                const std::vector<std::string>& netplay_fps,
                                const std::vector<int32_t>& program_discs) {
    disc_roster_set_metadata_roster(discs);
    disc_roster_set_route_serials(serials);
    g_route_disc_netplay_fps = netplay_fps;
    disc_roster_set_program_discs(program_discs);
    g_disc_serials.clear();
    std::map<std::string, std::string> fps;
    for (size_t i = 0; i < discs.size(); ++i) {
        const std::string key = startup_state_stem_key(discs[i]);
        // Entries without a value stay out of the maps.
        if (i < serials.size() && !serials[i].empty()) g_disc_serials[key] = serials[i];
        if (i < netplay_fps.size() && !netplay_fps[i].empty()) fps[key] = netplay_fps[i];
    }
    disc_roster_set_netplay_fps(std::move(fps));
}

const PsxStateRecord* startup_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_OBJECT("startup_state.disc_serials", g_disc_serials, PSX_STATE_SETTINGS),
        PSX_STATE_OBJECT("startup_state.route_netplay_fps", g_route_disc_netplay_fps, PSX_STATE_SETTINGS),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}
