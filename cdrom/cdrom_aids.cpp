// Loading aids of the drive: the speed divisor and instant rate that shorten data reads and
// seeks, and warm routes (known Setloc sequences read at their own rate). Audio streaming keeps
// real timing. Start-up and replays set these; the stream and command files consult them.
#include <stdio.h>
#include <string.h>
#include "cdrom/cdrom_debug.h"
#include "cdrom/cdrom_internal.h"
#include "core/psx_video_timing.h"

namespace cdrom_detail {

// Sets the speed figures that timing code elsewhere divides by, and follows warm routes as a small
// state machine in g_cdrom_aids. Each valid Setloc reaches warm_route_match, which arms a route at
// its start position, makes it active when its first entry comes next, and steps through the
// entries until some other position drops it. While a route is active, warm_route_period gives its
// sector period. Routes have to be registered first, since matching does nothing until one has set
// configured and enabled. The queries at the end tell callers whether a data load is running.
AidsState g_cdrom_aids;
AidsCounts g_cdrom_aids_counts;

namespace {


// Returns to idle without touching the registered routes or the enabled flag. The -1 values mark
// no position and no route, as 0 is a valid LBA and a valid index.
void clear_route_state() {
    g_cdrom_aids.armed = 0;
    g_cdrom_aids.armed_lba = -1;
    g_cdrom_aids.active = 0;
    g_cdrom_aids.active_index = -1;
    g_cdrom_aids.next = 0;
    g_cdrom_aids.last_lba = -1;
}

} // namespace

void aids_reset() {
    psx_record_reset(g_cdrom_aids);
    psx_record_reset(g_cdrom_aids_counts);
    // These two counters live outside g_cdrom_aids_counts but appear in the same JSON, so they
    // restart together with the route counters.
    g_cdrom_counts.warm_consumer_waits = g_cdrom_counts.warm_consumer_wait_cycles = 0;
}

void warm_route_disarm() { clear_route_state(); }

int warm_route_active() { return g_cdrom_aids.active; }

void warm_route_count_sector() {
    if (g_cdrom_aids.active) g_cdrom_aids_counts.sectors++;
}

int32_t warm_route_period() {
    // Without a valid active index the rate falls back to 32 sectors per frame. Registered rates
    // lie between 1 and 4096, so the division below cannot meet a zero.
    int32_t rate = (g_cdrom_aids.active_index >= 0 && g_cdrom_aids.active_index < g_cdrom_aids.routes_count) ? g_cdrom_aids.routes[g_cdrom_aids.active_index].rate : 32;
    int32_t d = kFrameCycles / rate;
    // The floor of 500 cycles is the one short_delay applies too; a high rate is therefore capped
    // by it.
    return d < 500 ? 500 : d;
}

void warm_route_match(int32_t l) {
    if (!g_cdrom_aids.configured || !g_cdrom_aids.enabled) return;
    // Start positions are tested first, so one restarts the match even in the middle of an active
    // route, and no mismatch is counted. With start 1000 and entries 2000, 3000: Setloc 1000 arms,
    // 2000 activates with next = 1, a second 2000 is ignored, 3000 moves next to 2.
    for (int i = 0; i < g_cdrom_aids.routes_count; ++i) {
        if (g_cdrom_aids.routes[i].start_lba == l) {
            clear_route_state();
            g_cdrom_aids.armed = 1;
            g_cdrom_aids.armed_lba = l;
            g_cdrom_aids.last_lba = l;
            return;
        }
    }
    if (!g_cdrom_aids.active && g_cdrom_aids.armed) {
        for (int i = 0; i < g_cdrom_aids.routes_count; ++i) {
            // Routes may share a start position; the first entry then decides between them, and
            // the earliest registered wins a tie.
            if (g_cdrom_aids.routes[i].start_lba == g_cdrom_aids.armed_lba && g_cdrom_aids.routes[i].entries[0] == l) {
                g_cdrom_aids_counts.matches++;
                g_cdrom_aids.armed = 0;
                g_cdrom_aids.active = 1;
                g_cdrom_aids.active_index = i;
                g_cdrom_aids.next = 1;
                g_cdrom_aids.last_lba = l;
                return;
            }
        }
        // An armed route gets one chance: a position that is no route's first entry disarms it
        // until a start position comes again.
        g_cdrom_aids_counts.mismatches++;
        g_cdrom_aids.armed = 0;
        return;
    }
    if (g_cdrom_aids.active) {
        // Setting the same position twice in a row neither advances nor breaks the route.
        if (l == g_cdrom_aids.last_lba) return;
        const CdromWarmRoute& r = g_cdrom_aids.routes[g_cdrom_aids.active_index];
        // The bound check comes first because next equals count once the last entry has been
        // matched; from then on, a new position ends the route through the mismatch path.
        if (g_cdrom_aids.next < r.count && r.entries[g_cdrom_aids.next] == l) {
            g_cdrom_aids.next++;
            g_cdrom_aids.last_lba = l;
            return;
        }
        g_cdrom_aids_counts.mismatches++;
        clear_route_state();
    }
}

} // namespace cdrom_detail

using namespace cdrom_detail;

extern "C" {

// A divisor of 0 selects the instant rate in short_delay; other values divide the delay.
void cdrom_set_speed(int divisor) { g_cdrom.speed_divisor = divisor; }
int cdrom_get_speed(void) { return g_cdrom.speed_divisor; }
// Only stores the value; it reaches the drive when cdrom_notify_game_started copies it.
void cdrom_set_game_speed(int divisor) { g_cdrom_settings.game_divisor = divisor; }
int cdrom_get_game_speed(void) { return g_cdrom_settings.game_divisor; }
void cdrom_notify_game_started(void) { g_cdrom.speed_divisor = g_cdrom_settings.game_divisor; }

int cdrom_set_instant_rate(int rate) {
    // Clamped to 1..4096 because short_delay divides a frame's cycles by it.
    g_cdrom_settings.instant_max_per_frame = rate <= 0 ? 1 : (rate > 4096 ? 4096 : rate);
    return 1;
}

int cdrom_get_instant_rate(void) { return g_cdrom_settings.instant_max_per_frame; }

// Copies the entries, so the caller keeps its array. A bad argument or a seventeenth route is
// ignored silently. Success also switches matching back on after cdrom_warm_route_set_enabled(0)
// and forgets any match under way.
void cdrom_register_warm_route(int32_t start_lba, const int32_t* entries, int count, int rate) {
    if (count < 1 || count > 64 || !entries || start_lba < 0 || g_cdrom_aids.routes_count >= 16) return;
    CdromWarmRoute& r = g_cdrom_aids.routes[g_cdrom_aids.routes_count++];
    r.start_lba = start_lba;
    memcpy(r.entries, entries, sizeof(int32_t) * (size_t)count);
    r.count = count;
    r.rate = rate < 1 ? 1 : (rate > 4096 ? 4096 : rate);
    g_cdrom_aids.configured = g_cdrom_aids.enabled = 1;
    clear_route_state();
}

// Writes bare members without enclosing braces, for the caller to embed. The result is snprintf's
// full length, which can exceed size when the text was cut; without a usable buffer, size itself
// comes back.
int cdrom_warm_route_stats_json(char* buffer, int size) {
    if (!buffer || size <= 0) return size;
    // With no active route the details describe route 0, even if a different one is armed.
    int idx = g_cdrom_aids.active ? g_cdrom_aids.active_index : (g_cdrom_aids.routes_count > 0 ? 0 : -1);
    const CdromWarmRoute* r = idx >= 0 ? &g_cdrom_aids.routes[idx] : nullptr;
    return snprintf(buffer, (size_t)size,
                    "\"configured\":%d,\"enabled\":%d,\"armed\":%d,\"active\":%d,\"routes\":%d,\"active_route\":%d,"
                    "\"arm_lba\":%d,\"route_entries\":%d,\"next_entry\":%d,\"rate\":%d,\"matches\":%llu,"
                    "\"mismatches\":%llu,\"sectors\":%llu,\"consumer_waits\":%llu,\"consumer_wait_cycles\":%llu",
                    g_cdrom_aids.configured, g_cdrom_aids.enabled, g_cdrom_aids.armed, g_cdrom_aids.active, g_cdrom_aids.routes_count, g_cdrom_aids.active ? g_cdrom_aids.active_index : -1,
                    r ? r->start_lba : -1, r ? r->count : 0, g_cdrom_aids.next, r ? r->rate : 0, (unsigned long long)g_cdrom_aids_counts.matches,
                    (unsigned long long)g_cdrom_aids_counts.mismatches, (unsigned long long)g_cdrom_aids_counts.sectors,
                    (unsigned long long)g_cdrom_counts.warm_consumer_waits, (unsigned long long)g_cdrom_counts.warm_consumer_wait_cycles);
}

int cdrom_warm_route_set_enabled(int enabled) {
    g_cdrom_aids.enabled = enabled ? 1 : 0;
    // Disabling drops the match in progress, so enabling again starts from idle.
    if (!g_cdrom_aids.enabled) clear_route_state();
    return g_cdrom_aids.enabled;
}

// Bridges short gaps between reads: with the newest burst's last sector in frame 100, frames up to
// 130 still count as loading and 131 does not. The sum is 64-bit so that a large frame number
// cannot wrap. An active XA stream is never a load.
int cdrom_load_in_progress(void) {
    if (g_cdrom.xa_stream_active) return 0;
    if (g_cdrom.reading) return 1;
    uint32_t last = 0;
    return cdrom_newest_burst_frame(&last) && (uint64_t)last + 30 >= psx_video_timing_frame_count() ? 1 : 0;
}
// Stricter than cdrom_data_read_active: mode bit 0x40, whose absence makes Setmode reset the XA
// stream, and CD audio playback also rule it out.
int cdrom_data_load_read_now(void) {
    return g_cdrom.reading && !(g_cdrom.mode_reg & 0x40) && !g_cdrom.xa_stream_active && !g_cdrom.cdda_playing ? 1 : 0;
}
int cdrom_data_read_active(void) { return g_cdrom.reading && !g_cdrom.xa_stream_active ? 1 : 0; }

} // extern "C"
