// Loading aids of the drive: the speed divisor and instant rate that shorten data reads and
// seeks, and warm routes (known Setloc sequences read at their own rate). Audio streaming keeps
// real timing. Start-up and replays set these; the stream and command files consult them.
#include <stdio.h>
#include <string.h>
#include "cdrom/cdrom_debug.h"
#include "cdrom/cdrom_internal.h"
#include "core/psx_video_timing.h"

namespace cdrom_detail {

AidsState aids_state;
AidsCounts aids_counts;

namespace {


void clear_route_state() {
    aids_state.armed = 0;
    aids_state.armed_lba = -1;
    aids_state.active = 0;
    aids_state.active_index = -1;
    aids_state.next = 0;
    aids_state.last_lba = -1;
}

} // namespace

void aids_reset() {
    psx_record_reset(aids_state);
    psx_record_reset(aids_counts);
    g_cdrom_counts.warm_consumer_waits = g_cdrom_counts.warm_consumer_wait_cycles = 0;
}

void warm_route_disarm() { clear_route_state(); }

int warm_route_active() { return aids_state.active; }

void warm_route_count_sector() {
    if (aids_state.active) aids_counts.sectors++;
}

int32_t warm_route_period() {
    int32_t rate = (aids_state.active_index >= 0 && aids_state.active_index < aids_state.routes_count) ? aids_state.routes[aids_state.active_index].rate : 32;
    int32_t d = kFrameCycles / rate;
    return d < 500 ? 500 : d;
}

void warm_route_match(int32_t l) {
    if (!aids_state.configured || !aids_state.enabled) return;
    for (int i = 0; i < aids_state.routes_count; ++i) {
        if (aids_state.routes[i].start_lba == l) {
            clear_route_state();
            aids_state.armed = 1;
            aids_state.armed_lba = l;
            aids_state.last_lba = l;
            return;
        }
    }
    if (!aids_state.active && aids_state.armed) {
        for (int i = 0; i < aids_state.routes_count; ++i) {
            if (aids_state.routes[i].start_lba == aids_state.armed_lba && aids_state.routes[i].entries[0] == l) {
                aids_counts.matches++;
                aids_state.armed = 0;
                aids_state.active = 1;
                aids_state.active_index = i;
                aids_state.next = 1;
                aids_state.last_lba = l;
                return;
            }
        }
        aids_counts.mismatches++;
        aids_state.armed = 0;
        return;
    }
    if (aids_state.active) {
        if (l == aids_state.last_lba) return;
        const WarmRoute& r = aids_state.routes[aids_state.active_index];
        if (aids_state.next < r.count && r.entries[aids_state.next] == l) {
            aids_state.next++;
            aids_state.last_lba = l;
            return;
        }
        aids_counts.mismatches++;
        clear_route_state();
    }
}

} // namespace cdrom_detail

using namespace cdrom_detail;

extern "C" {

void cdrom_set_speed(int divisor) { g_cdrom.speed_divisor = divisor; }
int cdrom_get_speed(void) { return g_cdrom.speed_divisor; }
void cdrom_set_game_speed(int divisor) { g_cdrom_settings.game_divisor = divisor; }
int cdrom_get_game_speed(void) { return g_cdrom_settings.game_divisor; }
void cdrom_notify_game_started(void) { g_cdrom.speed_divisor = g_cdrom_settings.game_divisor; }

int cdrom_set_instant_rate(int rate) {
    g_cdrom_settings.instant_max_per_frame = rate <= 0 ? 1 : (rate > 4096 ? 4096 : rate);
    return 1;
}

int cdrom_get_instant_rate(void) { return g_cdrom_settings.instant_max_per_frame; }

void cdrom_register_warm_route(int32_t start_lba, const int32_t* entries, int count, int rate) {
    if (count < 1 || count > 64 || !entries || start_lba < 0 || aids_state.routes_count >= 16) return;
    WarmRoute& r = aids_state.routes[aids_state.routes_count++];
    r.start_lba = start_lba;
    memcpy(r.entries, entries, sizeof(int32_t) * (size_t)count);
    r.count = count;
    r.rate = rate < 1 ? 1 : (rate > 4096 ? 4096 : rate);
    aids_state.configured = aids_state.enabled = 1;
    clear_route_state();
}

int cdrom_warm_route_stats_json(char* buffer, int size) {
    if (!buffer || size <= 0) return size;
    int idx = aids_state.active ? aids_state.active_index : (aids_state.routes_count > 0 ? 0 : -1);
    const WarmRoute* r = idx >= 0 ? &aids_state.routes[idx] : nullptr;
    return snprintf(buffer, (size_t)size,
                    "\"configured\":%d,\"enabled\":%d,\"armed\":%d,\"active\":%d,\"routes\":%d,\"active_route\":%d,"
                    "\"arm_lba\":%d,\"route_entries\":%d,\"next_entry\":%d,\"rate\":%d,\"matches\":%llu,"
                    "\"mismatches\":%llu,\"sectors\":%llu,\"consumer_waits\":%llu,\"consumer_wait_cycles\":%llu",
                    aids_state.configured, aids_state.enabled, aids_state.armed, aids_state.active, aids_state.routes_count, aids_state.active ? aids_state.active_index : -1,
                    r ? r->start_lba : -1, r ? r->count : 0, aids_state.next, r ? r->rate : 0, (unsigned long long)aids_counts.matches,
                    (unsigned long long)aids_counts.mismatches, (unsigned long long)aids_counts.sectors,
                    (unsigned long long)g_cdrom_counts.warm_consumer_waits, (unsigned long long)g_cdrom_counts.warm_consumer_wait_cycles);
}

int cdrom_warm_route_set_enabled(int enabled) {
    aids_state.enabled = enabled ? 1 : 0;
    if (!aids_state.enabled) clear_route_state();
    return aids_state.enabled;
}

int cdrom_load_in_progress(void) {
    if (g_cdrom.xa_stream_active) return 0;
    if (g_cdrom.reading) return 1;
    uint32_t last = 0;
    return cdrom_newest_burst_frame(&last) && (uint64_t)last + 30 >= s_frame_count ? 1 : 0;
}
int cdrom_data_load_read_now(void) {
    return g_cdrom.reading && !(g_cdrom.mode_reg & 0x40) && !g_cdrom.xa_stream_active && !g_cdrom.cdda_playing ? 1 : 0;
}
int cdrom_data_read_active(void) { return g_cdrom.reading && !g_cdrom.xa_stream_active ? 1 : 0; }

} // extern "C"
