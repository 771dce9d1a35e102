// Netplay block of the launcher model (see the header).
#include "launcher/model/launcher_netplay_model.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "launcher/model/launcher_model.h"

// Rebuilds the whole block, so a later call would also wipe open dialogs and typed text. The
// client table, display list and note are kept as pointers, not copied, and must stay valid while
// the model uses them.
void launcher_netplay_model_init(LauncherModel* m) {
    if (!m) return;
    LauncherNetplayView& n = m->net;
    n = LauncherNetplayView{};
    // Zeroing alone would select row 0 and leave a browse mode that is neither 1 nor 2. Both are
    // set before the return below, so they hold without a game too.
    n.selected_lobby = -1;
    n.browse_mode = 1;
    const VantorLauncherCGameInfo* g = m->game;
    if (!g) return;
    n.netplay_offered = g->netplay_offered ? 1 : 0;
    n.netplay = g->netplay_callbacks;
    n.display_choices = g->display_choices;
    // A missing list or a negative count gives 0, so a loop over the count doesn't touch a null
    // list.
    n.display_choice_count = g->display_choices ? std::max(0, g->display_choice_count) : 0;
    n.identity_offered = g->offers_identity ? 1 : 0;
    n.identity_note = g->identity_note;
}

bool launcher_netplay_active(const LauncherModel* m) { return m && m->net.netplay_offered && m->net.netplay; }

// Doesn't look at the client table, so it can answer 1 while launcher_netplay_active is false.
int launcher_model_netplay_disc_ok(const LauncherModel* m) {
    if (!m || !m->net.netplay_offered) return 0;
    if (!m->profile || !m->profile->media_discs) return 1;
    // A disc the check accepted and whose track list gave a fingerprint both peers can compare.
    return m->rom_selected && m->verify.verdict == 1 && m->verify.fingerprint[0] ? 1 : 0;
}

int launcher_model_netplay_room_max_players(const LauncherModel* m, int lan) {
    if (!m) return 2;
    const VantorLauncherCNetplayCallbacks* np = m->net.netplay;
    if (np && np->room_size) {
        const int r = np->room_size(np->user, lan, m->seat_count > 0 ? m->seat_count : 0);
        // An answer of 12 gives 8. An answer of 1 falls through: seat_count 4 then gives 4, and
        // seat_count 0 gives 2.
        if (r > 1) return std::min(r, 8);
    }
    if (m->seat_count > 1) return std::min(m->seat_count, 8);
    return 2;
}

// The texts are string literals, so callers must not free them. An unknown code gives null, and
// flag matters only for relay_unavailable.
const char* launcher_model_relay_error_text(const char* code, bool flag) {
    if (!code || !*code) return nullptr;
    if (!std::strcmp(code, "ice_not_connected"))
        return "Couldn't start: not every player has a connection to the host yet. Wait for each seat to show "
               "connected, remove anyone stuck, and press Play again. Spectators can't join a match carried by the "
               "host.";
    if (!std::strcmp(code, "host_relay_unproven"))
        return "Couldn't start through the host: a guest hasn't proven it can reach you. Wait for every seat to show "
               "connected, then press Play again.";
    if (!std::strcmp(code, "host_relay_spectators"))
        return "A match carried by the host can't include spectators. Remove them and press Play again.";
    if (!std::strcmp(code, "relay_unavailable"))
        return flag ? "Couldn't start through the host. A guest has no connection to you yet. Wait for each seat to "
                      "show connected and remove any spectators."
                    : "Couldn't start through the host. A guest can't reach your port, or no public endpoint was "
                      "found. Check port forwarding/UPnP and remove any spectators.";
    return nullptr;
}

void np_status(LauncherModel* m, const char* fmt, ...) {
    if (!m) return;
    va_list ap;
    va_start(ap, fmt);
    // No argument may point into netplay_status itself, as vsnprintf must not read from the buffer
    // it writes.
    std::vsnprintf(m->net.netplay_status, sizeof m->net.netplay_status, fmt, ap);
    va_end(ap);
}
