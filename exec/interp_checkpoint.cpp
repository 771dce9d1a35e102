// Interpreter checkpoints: where interpreted execution stands between two instructions (PC,
// delay-slot context), the second load-delay slot, and their 36-byte save-state section. The
// faithful GPU mode, interrupt delivery, save states and render passes use it on the emulation
// thread.
#include <cstring>

#include "exec/dirty_ram_interp.h"
#include "exec/interp_hooks.h"
#include "exec/overlay_loader.h"


namespace {
// When active is 0 the other four words are zero too; dirty_ram_checkpoint_validate refuses a
// section that breaks this.
struct Checkpoint {
    uint32_t active, pc, in_slot, target, taken;
};
struct CheckpointState {
    Checkpoint checkpoint{};
    // Set when a section holding an active checkpoint is read, not by dirty_ram_checkpoint_enter,
    // so only a restored position can be resumed.
    uint32_t checkpoint_resume = 0;
    // The second load-delay slot carried across a checkpoint.
    uint32_t ld_pend_rt = 0, ld_pend_val = 0, ld_pend_age = 0, ld_pend_armed = 0;
};
CheckpointState s;

// Word i sits at byte i * 4, low byte first, whatever the host's byte order or alignment; i = 1
// reads bytes 4 to 7.
uint32_t get32(const uint8_t* b, int i) {
    return uint32_t(b[i * 4]) | uint32_t(b[i * 4 + 1]) << 8 | uint32_t(b[i * 4 + 2]) << 16 |
           uint32_t(b[i * 4 + 3]) << 24;
}
void put32(uint8_t* b, int i, uint32_t v) {
    for (int k = 0; k < 4; ++k) b[i * 4 + k] = uint8_t(v >> (8 * k));
}
}  // namespace

void dirty_ram_checkpoint_enter(uint32_t pc, int in_slot, uint32_t target, int taken) {
    // Any nonzero flag is stored as 1, because validation refuses values above 1.
    s.checkpoint = {1, pc, uint32_t(in_slot ? 1 : 0), target, uint32_t(taken ? 1 : 0)};
}
void dirty_ram_checkpoint_leave(void) { s.checkpoint = {}; }
uint32_t dirty_ram_checkpoint_pc(uint32_t pc) { return s.checkpoint.active ? s.checkpoint.pc : pc; }

uint32_t dirty_ram_checkpoint_write(uint8_t* b) {
    if (!b) return 0;
    const bool faithful = g_interp_hook_settings.g_faithful_gpu_timing != 0;
    // In faithful GPU mode the four load-delay words are written as zero, since validation in that
    // mode refuses anything else there. The return value is the armed word as written, so it is 0
    // in that mode.
    uint32_t v[9] = {s.checkpoint.active, s.checkpoint.pc, s.checkpoint.in_slot, s.checkpoint.target,
                     s.checkpoint.taken,
                     faithful ? 0 : s.ld_pend_rt, faithful ? 0 : s.ld_pend_val,
                     faithful ? 0 : s.ld_pend_age, faithful ? 0 : s.ld_pend_armed};
    for (int i = 0; i < 9; ++i) put32(b, i, v[i]);
    return v[8];
}

// Changes no state, so a refused section leaves the running machine as it was.
int dirty_ram_checkpoint_validate(const uint8_t* b, uint32_t size) {
    if (!b || size != DIRTY_RAM_CHECKPOINT_BYTES) return 0;
    uint32_t active = get32(b, 0), pc = get32(b, 1), slot = get32(b, 2), target = get32(b, 3);
    uint32_t taken = get32(b, 4), rt = get32(b, 5), val = get32(b, 6), age = get32(b, 7), armed = get32(b, 8);
    if (active > 1 || slot > 1 || taken > 1) return 0;
    if (g_interp_hook_settings.g_faithful_gpu_timing) {
        if (rt || val || age || armed) return 0;
    } else if (rt > 31 || age > 1 || armed > 1 || (age == 1 && armed != 1)) {
        return 0;
    }
    if ((pc & 3) || (target & 3)) return 0;
    // An inactive checkpoint must be all zero: active 0 with pc 0x80010000 is refused even though
    // the pc is aligned.
    if (!active && (slot || pc || target || taken)) return 0;
    return 1;
}

int dirty_ram_checkpoint_read(const uint8_t* b, uint32_t size) {
    if (!dirty_ram_checkpoint_validate(b, size)) return 0;
    if (!g_interp_hook_settings.g_faithful_gpu_timing) {
        s.ld_pend_rt = get32(b, 5);
        s.ld_pend_val = get32(b, 6);
        s.ld_pend_age = get32(b, 7);
        s.ld_pend_armed = get32(b, 8);
    }
    s.checkpoint = {get32(b, 0), get32(b, 1), get32(b, 2), get32(b, 3), get32(b, 4)};
    // Reading an inactive checkpoint also cancels a resume left pending by an earlier read.
    s.checkpoint_resume = s.checkpoint.active;
    return 1;
}

int dirty_ram_checkpoint_resume_pending(void) { return int(s.checkpoint_resume); }

int dirty_ram_checkpoint_resume(CPUState* cpu) {
    if (!s.checkpoint_resume) return 0;
    return psx_run_precise(cpu);
}

// Hands the restored position out once: a second call returns 0 and leaves the outputs unwritten.
int dirty_ram_checkpoint_take(uint32_t* pc, int* in_slot, uint32_t* target, int* taken) {
    if (!s.checkpoint_resume) return 0;
    *pc = s.checkpoint.pc;
    *in_slot = int(s.checkpoint.in_slot);
    *target = s.checkpoint.target;
    *taken = int(s.checkpoint.taken);
    s.checkpoint = {};
    s.checkpoint_resume = 0;
    return 1;
}

// Returns the register the second slot wrote, or 0 when nothing was armed or the load named r0.
// The CPU's own pending load is committed first, so if both name one register the second slot's
// value stands.
int dirty_ram_ld_delay_flush(CPUState* cpu) {
    cpu_commit_load_delay(cpu);
    if (!s.ld_pend_armed) return 0;
    s.ld_pend_armed = 0;
    s.ld_pend_age = 0;
    // The mask keeps the index within the register file, as dirty_ram_ld_delay_restore copies the
    // number unchecked.
    if (s.ld_pend_rt) cpu->gpr[s.ld_pend_rt & 31] = s.ld_pend_val;
    cpu->gpr[0] = 0;
    return int(s.ld_pend_rt);
}

void dirty_ram_ld_delay_discard(void) { s.ld_pend_rt = s.ld_pend_val = s.ld_pend_age = s.ld_pend_armed = 0; }

void dirty_ram_ld_delay_save(DirtyRamLdDelay* r) {
    if (r) *r = {s.ld_pend_rt, s.ld_pend_val, s.ld_pend_age, s.ld_pend_armed};
}
void dirty_ram_ld_delay_restore(const DirtyRamLdDelay* r) {
    if (!r) return;
    s.ld_pend_rt = r->reg;
    s.ld_pend_val = r->value;
    s.ld_pend_age = r->age;
    s.ld_pend_armed = r->armed;
}

int dirty_ram_ld_delay_second_pending(void) { return s.ld_pend_armed && s.ld_pend_age == 0; }

PsxStateRecord dirty_ram_checkpoint_record(void) {
    return PSX_STATE_RECORD("interp.checkpoint", s, PSX_STATE_GUEST);
}

void dirty_ram_checkpoint_reset(void) {
    // The record covers only this file's state, so the two g_interp fields are cleared separately.
    psx_record_reset(s);
    g_interp.g_dirty_safe_resume_pc = 0;
    g_interp.g_cosim_dirty_pump_site = 0;
}
