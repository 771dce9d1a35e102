// Guest cycle scale: configured and live scale, gates and the reciprocal the charge paths read.
// Setters run on the emulation thread (start-up, mod code, the VBlank edge); the clock's freeze
// windows restore the record when they end.
#include "core/psx_cycle_scale.h"
#include "core/psx_cycle_scale_internal.h"

#include "platform/env_switch.h"

#include <stdlib.h>

#include "core/memory_hooks.h"
#include "core/state_record.h"

// Turns a requested speed-up into the 16.16 reciprocal that the inline charge path multiplies by.
// Setters, gates and the VBlank poll change the state record, then gcs_apply picks the configured
// scale or, while a gate holds, 1. The reciprocal and fraction live outside that record, so
// gcs_set_live rewrites them whenever the live scale moves. RAM gates are compared with guest
// memory only at VBlank, through a reader that must be registered first.
uint32_t g_psx_gcs_recip_q16 = 0x10000u;
uint32_t g_psx_gcs_frac = 0;
uint32_t g_psx_gcs_batch = 0;

namespace {

// Address is physical, and value is already masked, so the poll compares it directly.
struct RamGate {
    uint32_t address, size, mask, value;
};

// Configured and live scale with the gates; a machine reset puts the scale back to 1.
struct CycleScaleState {
    uint32_t s_psx_gcs_cfg = 1;
    uint32_t s_psx_gcs_live = 1;
    int s_psx_gcs_gated = 0;
    int s_psx_gcs_open = 0;
    RamGate s_psx_gcs_ram[8] = {};
    uint32_t s_psx_gcs_ram_n = 0;
    int s_psx_gcs_ram_open = 0;
    PsxGcsRamRead s_psx_gcs_ram_read = nullptr;
};
CycleScaleState g_gcs;

// Rounded to nearest: scale 6 gives (3 + 65536) / 6 = 10923. Scales 0 and 1 both give 0x10000,
// which the charge path takes as unscaled.
uint32_t gcs_recip(uint32_t live) {
    if (live <= 1) return 0x10000u;
    uint32_t n = live < PSX_GCS_MAX ? live : PSX_GCS_MAX;
    return (n / 2 + 0x10000u) / n;
}

void gcs_set_live(uint32_t live) {
    g_gcs.s_psx_gcs_live = live;
    g_psx_gcs_recip_q16 = gcs_recip(live);
    memory_poll_mode_note(PSX_POLL_MODE_CYCLE_SCALE, g_psx_gcs_recip_q16 != 0x10000u);
    // The remainder was built with the old reciprocal. At scale 4, for example, 10 cycles charge 2
    // and carry 0x8000.
    g_psx_gcs_frac = 0;
}

// Each kind of gate counts only when in use: the mod gate once gating is on, the RAM gates once
// one is added. Either kind, if closed, holds the scale.
bool gcs_held() {
    return (g_gcs.s_psx_gcs_gated && !g_gcs.s_psx_gcs_open) || (g_gcs.s_psx_gcs_ram_n > 0 && !g_gcs.s_psx_gcs_ram_open);
}

// Acts only on a difference, so a repeated call leaves the carried fraction alone.
void gcs_apply() {
    if (gcs_held()) {
        if (g_gcs.s_psx_gcs_live != 1) gcs_set_live(1);
    } else if (g_gcs.s_psx_gcs_live != g_gcs.s_psx_gcs_cfg) {
        gcs_set_live(g_gcs.s_psx_gcs_cfg);
    }
}

} // namespace

void psx_guest_cycle_scale_set(uint32_t n) {
    g_gcs.s_psx_gcs_cfg = n == 0 ? 1 : (n < PSX_GCS_MAX ? n : PSX_GCS_MAX);
    gcs_apply();
}

void psx_guest_cycle_scale_set_gated(int gated) {
    g_gcs.s_psx_gcs_gated = gated != 0;
    gcs_apply();
}

void psx_guest_cycle_scale_gate_open(int open) {
    g_gcs.s_psx_gcs_open = open != 0;
    gcs_apply();
}

namespace {
int (*s_mod_host_output_scope)(void) = nullptr;
}

void psx_guest_cycle_scale_set_mod_scope_probe(int (*in_host_output_scope)(void)) {
    s_mod_host_output_scope = in_host_output_scope;
}

void psx_mod_set_guest_cycle_scale_gate(int open) {
    if (s_mod_host_output_scope && s_mod_host_output_scope()) return;
    psx_guest_cycle_scale_gate_open(open);
}

void psx_guest_cycle_scale_set_ram_reader(PsxGcsRamRead reader) { g_gcs.s_psx_gcs_ram_read = reader; }

int psx_guest_cycle_scale_ram_gate_add(uint32_t address, uint32_t size, uint32_t mask, uint32_t value) {
    if (g_gcs.s_psx_gcs_ram_n >= 8) return 0;
    if (size != 1 && size != 2 && size != 4) return 0;
    // Size is a power of two here, so size - 1 masks the misaligned bits.
    if (address & (size - 1)) return 0;
    uint32_t phys = address & 0x1FFFFFFFu;
    // Stripping the segment bits turns 0x80010000 into 0x00010000; a physical address of 0x800000
    // or above is then refused.
    if (phys & 0x1F800000u) return 0;
    g_gcs.s_psx_gcs_ram_open = 0;
    if (size == 1) mask &= 0xFFu;
    if (size == 2) mask &= 0xFFFFu;
    // Value bits outside the mask are dropped, or the gate could never match.
    g_gcs.s_psx_gcs_ram[g_gcs.s_psx_gcs_ram_n++] = RamGate{phys, size, mask, value & mask};
    // Held until the next VBlank finds every gate matching.
    if (g_gcs.s_psx_gcs_live != 1) gcs_set_live(1);
    return 1;
}

void psx_guest_cycle_scale_ram_gate_clear(void) {
    g_gcs.s_psx_gcs_ram_n = 0;
    g_gcs.s_psx_gcs_ram_open = 0;
    gcs_apply();
}

void psx_guest_cycle_scale_vblank(void) {
    // Without a reader the last gate result stands.
    if (g_gcs.s_psx_gcs_ram_n == 0 || !g_gcs.s_psx_gcs_ram_read) return;
    int open = 1;
    for (uint32_t i = 0; i < g_gcs.s_psx_gcs_ram_n; ++i) {
        const RamGate& g = g_gcs.s_psx_gcs_ram[i];
        if ((g_gcs.s_psx_gcs_ram_read(g.address, g.size) & g.mask) != g.value) {
            open = 0;
            break;
        }
    }
    if (open != g_gcs.s_psx_gcs_ram_open) {
        g_gcs.s_psx_gcs_ram_open = open;
        gcs_apply();
    }
}

uint32_t psx_guest_cycle_scale(void) { return g_gcs.s_psx_gcs_live; }
uint32_t psx_mod_guest_cycle_scale(void) { return psx_guest_cycle_scale(); }
uint32_t psx_guest_cycle_scale_config(void) { return g_gcs.s_psx_gcs_cfg; }

void psx_guest_cycle_scale_snapshot(PsxGuestCycleScaleRecord* out) {
    if (!out) return;
    out->frac = g_psx_gcs_frac & 0xFFFFu;
    out->mod_gate_open = (uint32_t)g_gcs.s_psx_gcs_open;
    out->ram_gates_open = (uint32_t)g_gcs.s_psx_gcs_ram_open;
}

// The configured scale is not in the record, so the restored gates act on the current one.
void psx_guest_cycle_scale_restore(const PsxGuestCycleScaleRecord* in) {
    if (!in) return;
    g_gcs.s_psx_gcs_open = in->mod_gate_open != 0;
    g_gcs.s_psx_gcs_ram_open = in->ram_gates_open != 0;
    gcs_apply();
    // Written after gcs_apply, which may clear the fraction.
    g_psx_gcs_frac = g_gcs.s_psx_gcs_live > 1 ? (in->frac & 0xFFFFu) : 0;
}

void psx_guest_cycle_scale_env_init(uint32_t configured) {
    const char* v = psx_env_raw("PSX_GUEST_CYCLE_SCALE");
    if (v && *v) {
        char* end = nullptr;
        long n = strtol(v, &end, 10);
        // Capped before narrowing to 32 bits; the setter then limits it to PSX_GCS_MAX. Zero,
        // negative or non-numeric text keeps the caller's value.
        if (end != v && n > 0) configured = (uint32_t)(n > 1000 ? 1000 : n);
    }
    g_psx_gcs_batch = psx_env_first_is_1("PSX_GCS_BATCH") ? 1u : 0u;
    psx_guest_cycle_scale_set(configured);
}

void psx_guest_cycle_scale_reset(void) {
    psx_record_reset(g_gcs);
    g_psx_gcs_batch = 0;
    // Brings the reciprocal, fraction and poll mode, which the record does not hold, back in line
    // with scale 1.
    gcs_set_live(1);
}

const PsxStateRecord* psx_guest_cycle_scale_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("cycle_scale", g_psx_gcs_frac, PSX_STATE_GUEST),
        PSX_STATE_RECORD("cycle_scale.scale", g_gcs, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("cycle_scale.recip", g_psx_gcs_recip_q16, PSX_STATE_CACHE),
        PSX_STATE_RECORD("cycle_scale.batch", g_psx_gcs_batch, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("cycle_scale.mod_scope", s_mod_host_output_scope, PSX_STATE_SETTINGS),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}

uint32_t psx_gcs_batch(void) { return g_psx_gcs_batch; }
void psx_gcs_set_batch(uint32_t on) { g_psx_gcs_batch = on; }
