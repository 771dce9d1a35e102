// Loading aids of the drive: the speed divisor and instant rate that shorten data reads and
// seeks, and warm routes (known Setloc sequences read at their own rate). Audio streaming keeps
// real timing. Start-up and replays set these; the stream and command files consult them.
#include <stdio.h>
#include <string.h>
#include "cdrom/cdrom_debug.h"
#include "cdrom/cdrom_internal.h"
#include "core/psx_video_timing.h"

namespace cdrom_detail {

namespace {

struct WarmRoute {
    int32_t start_lba;
    int32_t entries[64];
    int32_t count;
    int32_t rate;
};

// The route table and its match state; aids_reset assigns a fresh record. The match counters
// only feed the report.
struct AidsState {
    WarmRoute routes[16];
    int32_t routes_count;
    int32_t configured, enabled;
    int32_t armed, armed_lba = -1;
    int32_t active, active_index = -1, next, last_lba = -1;
};
struct AidsCounters {
    uint64_t matches, mismatches, sectors;
};
AidsState s;
AidsCounters counts;

void clear_route_state() {
    s.armed = 0;
    s.armed_lba = -1;
    s.active = 0;
    s.active_index = -1;
    s.next = 0;
    s.last_lba = -1;
}

} // namespace

void aids_reset() {
    s = AidsState{};
    counts = AidsCounters{};
    cd.warm_consumer_waits = cd.warm_consumer_wait_cycles = 0;
}

void warm_route_disarm() { clear_route_state(); }

int warm_route_active() { return s.active; }

void warm_route_count_sector() {
    if (s.active) counts.sectors++;
}

int32_t warm_route_period() {
    int32_t rate = (s.active_index >= 0 && s.active_index < s.routes_count) ? s.routes[s.active_index].rate : 32;
    int32_t d = kFrameCycles / rate;
    return d < 500 ? 500 : d;
}

void warm_route_match(int32_t l) {
    if (!s.configured || !s.enabled) return;
    for (int i = 0; i < s.routes_count; ++i) {
        if (s.routes[i].start_lba == l) {
            clear_route_state();
            s.armed = 1;
            s.armed_lba = l;
            s.last_lba = l;
            return;
        }
    }
    if (!s.active && s.armed) {
        for (int i = 0; i < s.routes_count; ++i) {
            if (s.routes[i].start_lba == s.armed_lba && s.routes[i].entries[0] == l) {
                counts.matches++;
                s.armed = 0;
                s.active = 1;
                s.active_index = i;
                s.next = 1;
                s.last_lba = l;
                return;
            }
        }
        counts.mismatches++;
        s.armed = 0;
        return;
    }
    if (s.active) {
        if (l == s.last_lba) return;
        const WarmRoute& r = s.routes[s.active_index];
        if (s.next < r.count && r.entries[s.next] == l) {
            s.next++;
            s.last_lba = l;
            return;
        }
        counts.mismatches++;
        clear_route_state();
    }
}

} // namespace cdrom_detail

using namespace cdrom_detail;

extern "C" {

void cdrom_set_speed(int divisor) { cd.speed_divisor = divisor; }
int cdrom_get_speed(void) { return cd.speed_divisor; }
void cdrom_set_game_speed(int divisor) { cd.game_divisor = divisor; }
int cdrom_get_game_speed(void) { return cd.game_divisor; }
void cdrom_notify_game_started(void) { cd.speed_divisor = cd.game_divisor; }

int cdrom_set_instant_rate(int rate) {
    cd.instant_max_per_frame = rate <= 0 ? 1 : (rate > 4096 ? 4096 : rate);
    return 1;
}

int cdrom_get_instant_rate(void) { return cd.instant_max_per_frame; }

void cdrom_register_warm_route(int32_t start_lba, const int32_t* entries, int count, int rate) {
    if (count < 1 || count > 64 || !entries || start_lba < 0 || s.routes_count >= 16) return;
    WarmRoute& r = s.routes[s.routes_count++];
    r.start_lba = start_lba;
    memcpy(r.entries, entries, sizeof(int32_t) * (size_t)count);
    r.count = count;
    r.rate = rate < 1 ? 1 : (rate > 4096 ? 4096 : rate);
    s.configured = s.enabled = 1;
    clear_route_state();
}

int cdrom_warm_route_stats_json(char* buffer, int size) {
    if (!buffer || size <= 0) return size;
    int idx = s.active ? s.active_index : (s.routes_count > 0 ? 0 : -1);
    const WarmRoute* r = idx >= 0 ? &s.routes[idx] : nullptr;
    return snprintf(buffer, (size_t)size,
                    "\"configured\":%d,\"enabled\":%d,\"armed\":%d,\"active\":%d,\"routes\":%d,\"active_route\":%d,"
                    "\"arm_lba\":%d,\"route_entries\":%d,\"next_entry\":%d,\"rate\":%d,\"matches\":%llu,"
                    "\"mismatches\":%llu,\"sectors\":%llu,\"consumer_waits\":%llu,\"consumer_wait_cycles\":%llu",
                    s.configured, s.enabled, s.armed, s.active, s.routes_count, s.active ? s.active_index : -1,
                    r ? r->start_lba : -1, r ? r->count : 0, s.next, r ? r->rate : 0, (unsigned long long)counts.matches,
                    (unsigned long long)counts.mismatches, (unsigned long long)counts.sectors,
                    (unsigned long long)cd.warm_consumer_waits, (unsigned long long)cd.warm_consumer_wait_cycles);
}

int cdrom_warm_route_set_enabled(int enabled) {
    s.enabled = enabled ? 1 : 0;
    if (!s.enabled) clear_route_state();
    return s.enabled;
}

int cdrom_load_in_progress(void) {
    if (cd.xa_stream_active) return 0;
    if (cd.reading) return 1;
    uint32_t last = 0;
    return cdrom_newest_burst_frame(&last) && (uint64_t)last + 30 >= s_frame_count ? 1 : 0;
}
int cdrom_data_load_read_now(void) {
    return cd.reading && !(cd.mode_reg & 0x40) && !cd.xa_stream_active && !cd.cdda_playing ? 1 : 0;
}
int cdrom_data_read_active(void) { return cd.reading && !cd.xa_stream_active ? 1 : 0; }

} // extern "C"
