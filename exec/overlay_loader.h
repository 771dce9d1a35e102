/* The compiled-code module loader as the rest of the program sees it: start-up, the callback
 * table every module receives, dispatch of guest addresses into native code (with miss reasons
 * when it declines), the interrupt and cycle callbacks native code calls, validation against
 * guest RAM, publication of new modules, tier holds and their witness. Start-up's worker thread
 * calls overlay_loader_init; all else runs on the emulation thread except
 * overlay_loader_prepare_published. Diagnostics are in overlay_loader_diag.h. */
#ifndef PSX_EXEC_OVERLAY_LOADER_H
#define PSX_EXEC_OVERLAY_LOADER_H

#include <stddef.h>
#include <stdint.h>

#include "core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

/* What the dispatcher reads of the loader. */
typedef struct OverlayLoaderState {
    /* Non-zero while a loaded module could claim an address; the dispatcher asks
     * overlay_loader_is_candidate only then. Whatever changes it while guest code runs moves
     * dirty_ram_marks()->g_interp_settle_seq, after which the run loop reads it again. */
    int g_overlay_loader_live;
} OverlayLoaderState;

/* The 59 slots handed to every module's overlay_init; the order is the module interface. */
typedef struct OverlayCallbacks {
    void* slot[59];
} OverlayCallbacks;
#ifdef __cplusplus
static_assert(sizeof(OverlayCallbacks) == 59 * 8, "module interface: 59 pointer slots");
#endif

/* A module mapped on a publisher's thread, waiting for the emulation thread to register it. */
typedef struct PublishedShard {
    void* handle;
    char path[768];
} PublishedShard;

typedef struct OverlayTierWitness {
    int32_t holders[2];
    int native_exec, load_frozen;
    int32_t candidates, dlls;
    uint64_t native_entries;
    uint64_t intervals, admission_checks, blocked_admissions, dispatch_checks, blocked_dispatches, blocked_flag_changes;
    uint64_t begin_frame, begin_cycle, end_frame, end_cycle, begin_native_entries, end_native_entries;
    int32_t begin_candidates, end_candidates, begin_dlls, end_dlls;
    uint64_t first_violation_frame, first_violation_cycle;
    uint32_t first_violation_pc, violations;
    int32_t overflow;
} OverlayTierWitness;

/* Start-up. Scans cache_root/game_id/{gcc,tcc}/linux-x64/cg19_976cef21_gcHHHHHHHH_f0. */
void overlay_loader_init(const char* cache_root, const char* game_id, uint32_t config_hash);
int overlay_loader_active(void);
const OverlayCallbacks* overlay_loader_callbacks(void);
/* The slots whose entry points live above this layer (widescreen sites 12-15, 34, 36-41, 44,
 * 47-49; mod and immediate-operand hooks 45, 51-54), filled at start-up by their owners. A slot
 * outside those is ignored; a module loaded before the fill sees the entry from then on. */
void overlay_loader_set_callback_slot(int slot, void* entry);
uint32_t overlay_loader_abi_tag(void);
int overlay_loader_codegen_ver(void);
uint32_t overlay_loader_codegen_hash(void);
const char* overlay_loader_arch_abi(void);
void overlay_loader_check_cache(uint32_t addr, uint32_t len);

/* Dispatch: 1 when native code ran. */
int overlay_loader_dispatch(CPUState* cpu, uint32_t target);
int overlay_loader_is_candidate(uint32_t target);
int overlay_loader_call_native(CPUState* cpu, uint32_t target);
/* The fingerprint log of guest calls (overlay_shadow.cpp), on while PSX_OVERLAY_FP_LOG is set
 * (read once). A snapshot is gpr 0-31, hi, lo; the log returns the call's out fingerprint. */
int overlay_fp_enabled(void);
void overlay_regs_snap(uint32_t out[34], const CPUState* cpu);
uint32_t overlay_fp_log(uint32_t addr, const uint32_t in[34], const CPUState* cpu, int native);
/* Miss reason of the last dispatch that declined (-1 after a native run). */
int overlay_loader_last_miss_reason(void);
int overlay_unit_defer_enabled(void);
void overlay_ci_wrapper(CPUState* cpu);
void overlay_ci_at_wrapper(CPUState* cpu, uint32_t pc);
void overlay_cpu_charge(uint32_t cycles);
void psx_native_bad_entry(CPUState* cpu, uint32_t owner, uint32_t pc);
int overlay_loader_get_native_exec(void);
uint32_t overlay_loader_native_inprogress(void);
/* Non-zero for the whole of a shadowed call (native and interpreted runs of one function side by
 * side); the GTE asks it through its hook. */
int psx_overlay_shadow_diff_active(void);
uint32_t overlay_loader_get_inprogress(void);
void overlay_loader_native_nesting(int* depth, uint32_t* entry);
void overlay_loader_set_native_nesting(int depth, uint32_t entry);
void overlay_loader_clear_lazy_miss(void);

/* Validation. */
void overlay_loader_active_write_check(uint32_t addr, uint32_t size);
void overlay_loader_note_code_write(void);
void overlay_loader_resync_validation_after_restore(void);
/* Writes 0 to resident and returns the last CRC validation computed. */
uint32_t psx_overlay_resident_crc_at(uint32_t target, uint8_t* resident);

/* Publication (prepare on any thread, commit on the emulation thread). */
PublishedShard* overlay_loader_prepare_published(const char* path);
int overlay_loader_commit_published(PublishedShard* shard);
void overlay_loader_discard_prepared(PublishedShard* shard);

/* Tier holds: holder 0 replay, 1 netplay. */
int overlay_loader_tier_hold(int holder);
void overlay_loader_tier_release(int holder);
void overlay_loader_set_load_freeze(int on);
int overlay_loader_load_frozen(void);
void overlay_loader_tier_witness(OverlayTierWitness* out);
int overlay_loader_tier_witness_json(char* buf, int size);

/* A machine reset keeps loaded modules and re-checks them against the new RAM. */
void overlay_loader_reset(void);
/* Drops every table and module (tests; a fresh process has none). */
void overlay_loader_forget(void);
const struct PsxStateRecord* overlay_loader_state_records(size_t* count);

#ifdef __cplusplus
}
#endif

#endif
