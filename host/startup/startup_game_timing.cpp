// Idle skip and guest cycle scale from game.toml, with the switches that override them.
#include "host/startup/startup_game_timing.h"

#include "platform/host_deadline.h"
#include "exec/idle_skip.h"
#include "core/memory.h"
#include "core/psx_cycle_scale.h"
#include "core/psx_ram_geometry.h"
#include "platform/console.h"
#include "platform/env_switch.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Settles two timing features from the configuration and the environment, then hands the results
// to the idle-skip and cycle-scale modules, which hold the state. An environment variable that is
// present takes the place of the matching switch, while the scale factor is replaced just by a
// positive number. The log lines read the values back from those modules, so they report what is
// in force. The RAM reader at the end is passed as a callback for the gate's predicates.
void startup_apply_idle_skip(const AmbertideV4::RuntimeConfig& rt) {
    const bool env = psx_env_present("PSX_IDLE_SKIP");
    // Presence decides the source, so a variable that is set can turn the skip off even when
    // idle_skip is true.
    psx_idle_skip_set_switch(env ? psx_env_first_is_1("PSX_IDLE_SKIP") : (rt.idle_skip ? 1 : 0));
    psx_idle_skip_set_host_writer(psx_host_write_word);
    uint32_t *track, *last_addr, *last_value;
    // Fetches pointers to the memory module's own tracker words, so idle skip is given those words
    // and not a snapshot.
    memory_store_tracker_words(&track, &last_addr, &last_value);
    psx_idle_skip_set_store_tracker(track, last_addr, last_value);
    const bool env_ext = psx_env_present("PSX_IDLE_SKIP_EXT");
    psx_idle_skip_set_store_counters_switch(env_ext ? psx_env_first_is_1("PSX_IDLE_SKIP_EXT") : (rt.idle_skip_store_counters ? 1 : 0));
    psx_idle_skip_set_store_counter_sites(rt.idle_skip_store_counter_sites.data(),
                                          (int)rt.idle_skip_store_counter_sites.size());
    // A result of 0 or more means the build supplied its wait family; the messages below then name
    // or count that source ahead of the environment and the configuration.
    const int build_count = psx_build_idle_wait_configure();
    psx_verbose_printf("ambertide: idle_skip %s%s\n", psx_idle_skip_switch() ? "enabled" : "disabled",
                build_count >= 0 ? " (build-selected wait family)" : env ? " (environment override)" : "");
    if (psx_idle_skip_switch() && psx_idle_skip_store_counters_switch()) {
        // With a build count of 3 and five configured sites this reports 3; with -1 it reports 5.
        const size_t n = build_count >= 0 ? (size_t)build_count : rt.idle_skip_store_counter_sites.size();
        psx_verbose_printf("ambertide: idle_skip store-counter loops on%s, %zu audited site(s)%s\n",
                           env_ext ? " (environment override)" : "", n,
                           n == 0 ? " -- none listed, so nothing is skipped" : "");
    }
}

void startup_apply_cycle_scale(const AmbertideV4::RuntimeConfig& rt) {
    psx_guest_cycle_scale_set_gated(rt.guest_cycle_scale_gated ? 1 : 0);
    psx_gcs_set_batch(psx_env_present("PSX_GCS_BATCH") ? (uint32_t)psx_env_first_is_1("PSX_GCS_BATCH")
                                                       : (rt.guest_cycle_scale_batch ? 1u : 0u));
    // Predicates are appended one at a time, so the old ones are dropped first or a second call
    // would stack them.
    psx_guest_cycle_scale_ram_gate_clear();
    psx_guest_cycle_scale_set_ram_reader(gcs_gate_read_ram);
    for (const AmbertideV4::CycleScaleGatePredicate& p : rt.guest_cycle_scale_gate)
        psx_guest_cycle_scale_ram_gate_add(p.addr, p.size, p.mask, p.value);
    psx_guest_cycle_scale_set(rt.guest_cycle_scale);
    if (const char* v = psx_env_raw("PSX_GUEST_CYCLE_SCALE")) {
        const long n = std::strtol(v, nullptr, 10);
        // strtol gives 0 for text without leading digits, so "abc", "0" and "-4" keep the
        // configured scale, while "3x" sets 3.
        if (n > 0) psx_guest_cycle_scale_set((uint32_t)n);
    }
    const uint32_t scale = psx_guest_cycle_scale_config();
    if (scale != 1)
        std::fprintf(stderr, "[timing] guest_cycle_scale %u%s%s (instructions charge 1/%u of their "
                     "guest cycles; VBlank/timers/CD/SPU/DMA unchanged)\n", scale,
                     rt.guest_cycle_scale_gate.empty() ? "" : ", RAM gate",
                     rt.guest_cycle_scale_gated ? ", mod gate" : "", scale);
}

uint32_t gcs_gate_read_ram(uint32_t address, uint32_t size) {
    // Dropping the top three bits folds the cached and uncached views together: 0x80001000 and
    // 0xA0001000 both become 0x00001000.
    const uint32_t phys = address & 0x1FFFFFFFu;
    // Four RAM sizes are accepted because RAM repeats there: with 2 MB and a mask of size - 1,
    // 0x00201000 wraps to 0x1000.
    if (phys >= psx_ram_size() * 4u || (size != 1 && size != 2 && size != 4)) return 0;
    const uint8_t* ram = memory_get_ram_ptr();
    const uint32_t at = phys & psx_ram_mask();
    // A read across the end of RAM gives 0 instead of wrapping or running past the buffer, for
    // example 2 bytes at 0x1FFFFF with 2 MB.
    if (at + size > psx_ram_size()) return 0;
    // Zeroed first because a 1 or 2 byte read fills just part of it; memcpy also copes with
    // unaligned addresses.
    uint32_t v = 0;
    std::memcpy(&v, ram + at, size);
    return v;
}
