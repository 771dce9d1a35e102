/* Widescreen rules at guest-code sites, attached to the interpreter's hook points
 * (exec/interp_hooks.h): per-PC caches of the automatic cull and backdrop detectors over a window
 * of guest code, and the per-instruction dispatch to the rules in enhance/widescreen.h. Start-up
 * calls ws_sites_attach once, after the interpreter's hook table is otherwise filled. */
#ifndef PSX_ENHANCE_WIDESCREEN_SITES_H
#define PSX_ENHANCE_WIDESCREEN_SITES_H

#include <stddef.h>
#include <stdint.h>

#include "core/cpu_state.h"
#include "core/state_record.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Installs the site hooks and hands the widescreen layer's liveness to the interpreter's gate. */
void ws_sites_attach(void);
/* Forgets every cached site answer and the last backdrop bounds (machine reset). */
void ws_sites_reset(void);
void ws_backdrop_reset(void);
const PsxStateRecord* ws_sites_state_records(size_t* count);
const PsxStateRecord* ws_backdrop_state_records(size_t* count);

/* The hooks themselves (InterpHooks.site_exec / site_result). */
int ws_site_exec(CPUState* cpu, uint32_t pc, uint32_t word);
uint32_t ws_site_result(CPUState* cpu, uint32_t pc, uint32_t word, uint32_t a, uint32_t b, uint32_t value);

int ws_cull_site(uint32_t pc);
int ws_bltz_taken(uint32_t pc, uint32_t word, uint32_t rs_value);
/* RAM word at a physical address for the screen-XY rule; all ones outside 8 MB. */
uint32_t sxy_fold_word(uint32_t addr);

int psx_ws_backdrop_kind_at(int count, uint32_t start, uint32_t pc, int16_t* magnitude);
int psx_ws_bd_constant(int index, int lowest, uint32_t reg, int depth, uint32_t* value);
int psx_ws_bd_camera(int index, int lowest, uint32_t reg, int hops);
/* The 258-word window the backdrop scan reads (filled on a cache miss; tests fill it directly). */
uint32_t* ws_backdrop_window(void);
int ws_backdrop_lookup(uint32_t pc, int16_t* magnitude);
int ws_backdrop_site(CPUState* cpu, uint32_t pc, uint32_t word);
/* The guest address range of the backdrop table the scan found last (0 and 0: none). */
uint32_t ws_backdrop_table_lo(void);
uint32_t ws_backdrop_table_hi(void);

#ifdef __cplusplus
}
#endif

#endif
