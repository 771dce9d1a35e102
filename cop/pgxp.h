/* PGXP: precise shadows of the GTE's screen positions carried beside guest words through CPU
 * registers, GTE registers, the scratchpad and RAM, and the queries the GPU asks per vertex.
 * Emulation thread only; the statistics are atomics so diagnostics may read them from anywhere. */
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "core/cpu_state.h"
#include "core/state_record.h"

#ifdef __cplusplus
extern "C" {
#endif

// Shadow flags.
enum {
    PGXP_X = 0x01,
    PGXP_Y = 0x02,
    PGXP_Z = 0x04,
    PGXP_PROJ = 0x08,
    PGXP_X_LOOSE = 0x10,
    PGXP_Y_LOOSE = 0x20,
    PGXP_UNCLAMPED = 0x40,
};

// Memory and GTE-move hooks (after the instruction took effect); return at once while inactive.
void psx_pgxp_load(CPUState* cpu, uint32_t word, uint32_t address, uint32_t value);
void psx_pgxp_store(CPUState* cpu, uint32_t word, uint32_t address, uint32_t value);
void psx_pgxp_cop2(CPUState* cpu, uint32_t word, uint32_t value, uint32_t address);
void psx_pgxp_alu(CPUState* cpu, uint32_t word, uint32_t result, uint32_t a, uint32_t b);
void psx_pgxp_muldiv(CPUState* cpu, uint32_t word, uint32_t hi, uint32_t lo, uint32_t a, uint32_t b);
// The five hooks above in the order compiled code and the interpreter are handed them; the one
// instance is pgxp_hooks_table.
typedef struct PgxpHookTable {
    void (*load)(CPUState* cpu, uint32_t word, uint32_t address, uint32_t value);
    void (*store)(CPUState* cpu, uint32_t word, uint32_t address, uint32_t value);
    void (*alu)(CPUState* cpu, uint32_t word, uint32_t result, uint32_t a, uint32_t b);
    void (*muldiv)(CPUState* cpu, uint32_t word, uint32_t hi, uint32_t lo, uint32_t a, uint32_t b);
    void (*cop2)(CPUState* cpu, uint32_t word, uint32_t value, uint32_t address);
} PgxpHookTable;
extern const PgxpHookTable pgxp_hooks_table;
// Told whenever the active state changes, so the owner of the CPU hooks can attach or detach
// them (nothing is attached while PGXP is off). Filled at start-up.
void pgxp_set_active_listener(void (*fn)(int active));

void pgxp_invalidate_word(uint32_t address);
void pgxp_invalidate_all(void);
int pgxp_enabled(void);
int pgxp_suppress_begin(void);
int pgxp_suppress_end(void);

// GTE side.
void pgxp_gte_reg_written(uint32_t n, uint32_t value);
void pgxp_store_gte_reg(uint32_t address, uint32_t n);
void pgxp_gte_op_end(uint32_t op);
int pgxp_gte_nclip_precise(uint32_t sxy0, uint32_t sxy1, uint32_t sxy2, int64_t* area);
void pgxp_note_nclip(int changed, int applied);
int pgxp_get_gte_sxy(int index, int32_t* x, int32_t* y);
int pgxp_get_gte_sxy_checked(int index, uint32_t sxy, int checked, int32_t* x, int32_t* y);
int pgxp_get_gte_projection(int index, uint32_t sxy, float* record);
void pgxp_gte_push_sxy(int32_t x, int32_t y, uint32_t sz3, uint32_t sxy2);
int pgxp_active(void);
// One MVMVA as the GTE ran it: selectors, the matrix row by row, the vector, the translations
// (already scaled by 4096), and the MAC and IR results; flag is the GTE's flag register.
typedef struct PGXPMvmva {
    uint32_t matrix, vector, translation, shift;
    int16_t m[9], v[3];
    int64_t t[3];
    int32_t mac[3];
    uint32_t ir[3];
} PGXPMvmva;
void pgxp_gte_mvmva(const PGXPMvmva* r, uint32_t flag);
// CPU mode's double of a register (kind 1 CPU 0-33, 2 GTE data, 3 GTE control), when current.
int pgxp_debug_double(int kind, uint32_t n, uint32_t value, double* out);
int pgxp_project_precise(int64_t s1, int64_t s2, int64_t s3, int shift, int32_t ir1, int32_t ir2,
                         uint32_t sz3, uint32_t h, int32_t ofx, int32_t ofy, int64_t num,
                         int64_t den, int32_t* out_x, float* out_record);
int pgxp_ppp_accept(int32_t x, int32_t y, uint32_t sxy2);
void pgxp_gte_mark_unclamped(int32_t z);
void pgxp_gte_set_projection(const float* record);

// Queries of the GPU: 2 from a shadow, 1 from the position fallback, 0 none (outputs 16.16).
int pgxp_get_precise_vertex(uint32_t address, uint32_t word, int32_t gpu_x, int32_t gpu_y,
                            int32_t* x, int32_t* y, uint16_t* z);
int pgxp_probe_precise_vertex(uint32_t address, uint32_t word, int32_t gpu_x, int32_t gpu_y);
float pgxp_get_unclamped_depth(uint32_t address, uint32_t word);
// The GTE's projection record kept with a memory word still equal to `word` (four floats).
int pgxp_load_projection(uint32_t address, uint32_t word, float* record);
// Carries FIFO register n (12-15) to memory for a stored word that differs from the GTE's only
// above the 11-bit coordinates; the position moves by the same whole units. 1 when carried.
int pgxp_store_flagged_gte_sxy(uint32_t address, uint32_t n, uint32_t gte_word, uint32_t mem_word);
int pgxp_load_precise_word(uint32_t address, uint32_t word, int32_t* x, int32_t* y, uint32_t* z);

// Switches. Setters store 0 or 1 and return it.
void pgxp_set_enabled(int on);
int pgxp_set_cpu_mode(int on);
int pgxp_cpu_mode(void);
int pgxp_set_projection_tracking(int on);
int pgxp_projection_tracking(void);
float pgxp_set_tolerance(float t);
float pgxp_tolerance(void);
int pgxp_set_position_fallback(int on);
int pgxp_position_fallback(void);
int pgxp_set_preserve_projection(int on);
int pgxp_preserve_projection(void);
int pgxp_set_culling(int on);
int pgxp_culling(void);
int pgxp_precise_nclip_culling_enabled(void);

// Undo checkpoints: every begin is paired with a rollback; only the outermost acts.
int pgxp_checkpoint_begin(void);
void pgxp_checkpoint_rollback(void);

// One word's shadow taken out and put back inside a checkpoint (an address in masked form:
// main RAM addresses physical and masked with the RAM size).
typedef struct PgxpWordShadow {
    uint32_t address, word, gen, present;
    int32_t x, y;
    uint16_t z, flags;
    float proj[4];
} PgxpWordShadow;
// 0 for a missing record, an unaligned address, one above 0xBFFFFFFF or outside the used GPU-DMA
// arena; else 1, with present set when tracking is on and the shadow is current for word.
int pgxp_capture_word_shadow(uint32_t address, uint32_t word, PgxpWordShadow* out);
// Inside an open checkpoint that lost nothing: puts the captured shadow back at its own address
// (or, relocated, at another one); 1 when done.
int pgxp_restore_word_shadow(uint32_t address, uint32_t word, const PgxpWordShadow* record);
int pgxp_restore_relocated_word_shadow(uint32_t address, uint32_t word, const PgxpWordShadow* record);

// A mod's request for PGXP, held until the session is armed (take) or reset.
void pgxp_mod_request(int enable, int cpu, int cull);
int pgxp_mod_requested(int* cpu, int* cull);
int pgxp_mod_request_take(int* cpu, int* cull);

// Diagnostics.
enum { PGXP_STAT_COUNT = 27 };
void pgxp_get_stats(uint64_t* out);
void pgxp_note_triangle(int precise_vertices);
void pgxp_note_rect_bypass(int all);
typedef struct PgxpTriangleDetail {
    uint64_t seq;
    uint32_t frame, source_addr;
    uint8_t opcode, checkpoint;
    uint8_t result[3], index[3];
    int16_t raw_x[3], raw_y[3];
    uint32_t word[3];
    int32_t x16[3], y16[3];
    uint16_t z[3];
    uint16_t pad;
} PgxpTriangleDetail;
void pgxp_note_triangle_detail(const PgxpTriangleDetail* d);
// The newest detail record with sequence number >= seq, or 0; the count of records so far.
uint64_t pgxp_tri_ring_count(void);
int pgxp_tri_ring_get(uint64_t seq, PgxpTriangleDetail* out);
// Stores of shadowed words (SH, SW, SWC2) and misses of complete-word requests, as the two rings
// keep them; read like the triangle ring.
typedef struct PgxpStoreRecord {
    uint64_t seq;
    int32_t frame, pc;
    uint32_t address, value;
    uint8_t opcode, reg, source_current, pad;
    uint16_t source_flags, flags;
    int32_t x, y;
} PgxpStoreRecord;
typedef struct PgxpWordMissRecord {
    uint64_t seq;
    uint32_t address, asked, recorded;
    uint8_t flags, current, kind, pad;
} PgxpWordMissRecord;
uint64_t pgxp_store_ring_count(void);
// The store ring's slots: 0 until the engine is first switched on.
uint64_t pgxp_store_ring_capacity(void);
int pgxp_store_ring_get(uint64_t seq, PgxpStoreRecord* out);
uint64_t pgxp_word_miss_ring_count(void);
int pgxp_word_miss_ring_get(uint64_t seq, PgxpWordMissRecord* out);
// Where the store records read the frame number and guest pc from (null: 0).
void pgxp_set_trace_sources(const int32_t* pc, const int32_t* frame);
// kind 0 memory address, 1 CPU register 0-33, 2 GTE data register 0-31.
int pgxp_debug_shadow(int kind, uint32_t n, int* current, uint32_t* word, uint32_t* flags,
                      int32_t* x, int32_t* y, uint32_t* z);

// Projective rendering: mods allow it, a render scope (one drawing pass) opens and closes it,
// and it is on only inside a scope while a render pass is active.
void pgxp_render_projective_allow(int on);
int pgxp_render_scope_begin(void);
void pgxp_render_scope_end(void);
int pgxp_render_projective_enabled(void);
// A stretch of guest code run with tracking and CPU mode forced on; the end puts both back.
typedef struct PgxpProjectiveScope {
    uint32_t was_enabled, was_cpu_mode, open;
} PgxpProjectiveScope;
int pgxp_projective_scope_begin(PgxpProjectiveScope* scope);
void pgxp_projective_scope_end(PgxpProjectiveScope* scope);
// Test hooks: seed or read a FIFO slot (0-3: SXY0, SXY1, SXY2, SXYP), the shadow generation,
// the suppression depth and the active state.
void pgxp_test_seed_gte_sxy(int slot, uint32_t word, int32_t x, int32_t y, uint16_t z, int is_current);
int pgxp_test_get_gte_sxy(int slot, uint32_t* word, int32_t* x, int32_t* y, uint16_t* z, int* valid);
uint32_t pgxp_test_generation(void);
void pgxp_test_set_generation(uint32_t gen);
int pgxp_test_suppress_depth(void);
int pgxp_test_active(void);
// Machine reset: closes the render scope, every suppression and checkpoint, and drops every
// shadow, counter and trace record; settings stay.
void pgxp_reset(void);
// The records: shadows and checkpoint (scratch), switches (settings), counters.
const struct PsxStateRecord* pgxp_state_records(size_t* count);

#ifdef __cplusplus
}
#endif
