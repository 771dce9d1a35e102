/* The compiled-code loader's diagnostic interface: status and counters, candidate and shadow
 * dumps, native execution on or off with a per-address block list, interrupt-check suppression,
 * shadow comparison, and periodic capture's figures (capture itself is overlay_capture.h,
 * background compilation autocompile.h).
 * Every dump writes at most size bytes and stops adding entries before its margin. */
#ifndef PSX_EXEC_OVERLAY_LOADER_DIAG_H
#define PSX_EXEC_OVERLAY_LOADER_DIAG_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct OverlayLoaderStatus {
    int active, registered, regions_checked;
    uint32_t last_crc;
    int file_found;
    char cache_dir[512];
    char game_id[64];
    int checked_count;
    uint32_t checked[8];
} OverlayLoaderStatus;
typedef struct OverlayLoaderCounters {
    int regions;
    uint32_t loads, invalidations, revalidations, unregistered_funcs;
    uint64_t dispatch_native, dispatch_interp_fallback, stale_blocked;
    uint32_t last_write_pc, last_write_addr, last_write_size;
} OverlayLoaderCounters;
typedef struct OverlayLoaderReloadDebug {
    int r0_valid;
    uint32_t r0_writes_since_invalid, r0_fn_lo, r0_fn_hi, r0_crc_live, reval_attempts, reval_crc_miss, last_reval_crc;
} OverlayLoaderReloadDebug;
typedef struct OverlayCpsProbe {
    uint32_t probe_pc;
    uint64_t count;
    uint32_t chosen_addr;
    int ci, chosen_nranges, cands_in_range, crc_matched, outcome;
} OverlayCpsProbe;
typedef struct OverlayCiSkipDiag {
    uint64_t unit, supp, none, sr, deliv, enter;
} OverlayCiSkipDiag;
typedef struct OverlayAutocaptureStatus {
    int enabled;
    uint32_t triggers, futile_skips, backoff_mult;
    uint64_t last_pressure, last_insns_pressure, ms_since_sample;
    int capture_active, write_state, write_job_pending;
    uint32_t write_job_attempts;
    int provider_pending;
    uint32_t provider_attempts;
    const char* gate;
} OverlayAutocaptureStatus;

void overlay_loader_get_status(OverlayLoaderStatus* out);
const char* overlay_loader_last_msg(void);
void overlay_loader_get_counters(OverlayLoaderCounters* out);
void overlay_loader_get_reload_debug(OverlayLoaderReloadDebug* out);
uint64_t overlay_loader_gen_fastpath(void);
uint64_t overlay_loader_candidate_overflow(void); /* candidates dropped for a full table */
uint64_t overlay_loader_pair_aliases(void);
uint64_t overlay_loader_segment_alias_interp(void);
uint64_t overlay_loader_segment_native(void);
int overlay_loader_range_link_count(void);
int overlay_loader_range_index_overflow(void);
int overlay_loader_lazy_manifest_count(void);
int overlay_loader_lazy_manifest_overflow(void);
void overlay_loader_get_ci_skip_diag(OverlayCiSkipDiag* out);
int overlay_loader_call_unit_depth(void);
void overlay_loader_image_warm(long* loaded, long* pending);
/* JSON dumps into the caller's buffer; each returns the text length. */
int overlay_loader_dump_candidates(char* buf, int size);
int overlay_loader_dump_candidates_at(uint32_t pc, char* buf, int size);
int overlay_loader_dump_lazy_at(uint32_t pc, char* buf, int size);
int overlay_loader_dump_native_ring(char* buf, int size);
int overlay_loader_dump_shadow(char* buf, int size);
int overlay_loader_dump_shadow_detail(char* buf, int size);
void overlay_loader_rescan(void);
void overlay_loader_set_native_exec(int on);
int overlay_loader_native_exec(void);
void overlay_loader_native_block_clear(void);
int overlay_loader_native_block_add(uint32_t addr);
int overlay_loader_native_block_list(uint32_t* out, int max);
uint64_t overlay_loader_native_block_hits(void);
int overlay_loader_set_irq_suppress(int on, int ratelimit);
uint64_t overlay_loader_get_irq_suppress(void);
int overlay_loader_set_diff_mode(int on);
/* Writes the loaded functions' fingerprints as JSON into `f` (the caller opens and closes it);
 * returns the entry count, -1 when the write fails. */
int overlay_loader_write_fp_file(FILE* f);
void overlay_loader_cps_probe_set(uint32_t addr);
void overlay_loader_cps_probe_get(OverlayCpsProbe* out);
/* Periodic capture's figures (overlay_autocapture.cpp). */
void overlay_autocapture_get_status(OverlayAutocaptureStatus* out);

void overlay_loader_get_load_timing(uint64_t* total_us, uint64_t* max_us, uint64_t* last_us);
/* Outside the kernel window, then inside it. */
void overlay_loader_get_miss_reasons(uint64_t out[11], uint64_t kernel[11]);
void overlay_loader_take_hot_native(uint32_t* addr, uint64_t* count);
/* Shadow comparison (overlay_shadow.cpp): calls, divergences, first divergent address (0 none). */
void overlay_loader_get_shadow_summary(uint64_t* calls, uint64_t* divergences, uint32_t* first_addr);
int overlay_loader_registered_count(void);

void overlay_loader_diag_reset(void);
const struct PsxStateRecord* overlay_loader_diag_state_records(size_t* count);

#ifdef __cplusplus
}
#endif

#endif
