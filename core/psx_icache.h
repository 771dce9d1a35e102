// Instruction cache model: the guest CPU's 4 KiB direct-mapped cache, with tags, contents and
// refill costs, the guest's cache-isolation writes, a save-state quartet and shadow copies for
// speculative comparison runs. Generated code reads the tags inline (their layout is part of the
// compiled-code interface) and calls in on a miss; also home of the CPU step boundary.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "core/cpu_state.h"
#include "core/psx_icache_internal.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_ICACHE_SNAPSHOT_BYTES 9216u
#define PSX_ICACHE_TAGS_BYTES 4096u

// The model's switch as it stands (-1: not read from the environment yet; psx_icache_enabled
// reads it) and the tag and data words, for probes, checkpoints and tests.
static inline int32_t psx_icache_active(void) { return g_psx_icache_active; }
static inline void psx_icache_set_active(int32_t on) { g_psx_icache_active = on; }
static inline uint32_t psx_icache_tag(uint32_t i) { return g_psx_icache_tv[i & (PSX_ICACHE_WORDS - 1)]; }
static inline void psx_icache_set_tag(uint32_t i, uint32_t tag) { g_psx_icache_tv[i & (PSX_ICACHE_WORDS - 1)] = tag; }
static inline const uint32_t* psx_icache_tags(void) { return g_psx_icache_tv; }
static inline const uint32_t* psx_icache_data_words(void) { return g_psx_icache_data; }
// All tags put back at once (a render pass's checkpoint restore).
void psx_icache_restore_tags(const uint32_t tags[PSX_ICACHE_WORDS]);

// The step boundary the fetch calls (null: none; the comparison GPU runtime owns it while on),
// and the debug server's instruction histogram with its switch (PsxIcacheHooks).
static inline PsxStepBoundaryFn psx_cpu_step_boundary_hook(void) { return g_psx_icache_hooks.g_psx_cpu_step_boundary_callback; }
static inline void psx_cpu_set_step_boundary_hook(PsxStepBoundaryFn fn) { g_psx_icache_hooks.g_psx_cpu_step_boundary_callback = fn; }
static inline int input_instruction_histogram_active(void) { return g_psx_icache_hooks.g_input_instruction_histogram_active; }
static inline void input_instruction_histogram_set_active(int on) { g_psx_icache_hooks.g_input_instruction_histogram_active = on; }
static inline void input_instruction_histogram_set_hook(PsxHistogramFn fn) { g_psx_icache_hooks.g_input_instruction_histogram_callback = fn; }

int psx_icache_enabled(void);
void psx_icache_reset(void);
void psx_icache_attach_ram(const uint8_t* ram, uint32_t size);
void psx_icache_fetch(CPUState* cpu, uint32_t pc);
void psx_icache_fetch_fn(CPUState* cpu, uint32_t pc);
void psx_icache_fetch_miss(CPUState* cpu, uint32_t pc);
void psx_icache_isc_store(uint32_t cache_control, uint32_t address, uint32_t value);
void psx_icache_isolated_store(uint32_t address, uint32_t cache_control);
void psx_icache_rederive_data(void);

size_t psx_icache_snapshot_bytes(void);
void psx_icache_snapshot_write(uint8_t* out);
int psx_icache_snapshot_validate(const uint8_t* blob, size_t size);
int psx_icache_snapshot_read(const uint8_t* blob, size_t size);

int psx_icache_shadow_record_begin(void);
int psx_icache_shadow_replay_begin(void);
void psx_icache_shadow_replay_end(void);
void psx_icache_shadow_abort(void);

int psx_cpu_step_boundary_enabled(int force);
void psx_cpu_step_boundary_fn(CPUState* cpu, uint32_t pc);
void input_instruction_histogram_sample(uint32_t pc);

// Tags, contents, held marks (guest), the switch, the shadow copies, the attached RAM and hooks.
const struct PsxStateRecord* psx_icache_state_records(size_t* count);
// Forgets the cached PSX_ICACHE answer (tests).
void psx_icache_reset_switch(void);

#ifdef __cplusplus
}
#endif
