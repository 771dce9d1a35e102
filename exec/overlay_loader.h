/* The compiled-code module loader as the dispatcher and the nested-call path see it. Least form:
 * no module is loaded, so none covers any address and no native call runs. */
#ifndef PSX_EXEC_OVERLAY_LOADER_H
#define PSX_EXEC_OVERLAY_LOADER_H

#include <stdint.h>

#include "core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Non-zero while a loaded module could claim an address; the dispatcher asks
 * overlay_loader_is_candidate only then. Whatever changes it while guest code runs moves
 * g_dirty_ram_marks.g_interp_settle_seq, after which the run loop reads it again. */
extern int g_overlay_loader_live;
int overlay_loader_dispatch(CPUState* cpu, uint32_t target);
int overlay_loader_is_candidate(uint32_t target);
int overlay_loader_call_native(CPUState* cpu, uint32_t target);
/* CRC of the resident module covering target (resident set to 1 when one does). */
uint32_t psx_overlay_resident_crc_at(uint32_t target, uint8_t* resident);

#ifdef __cplusplus
}
#endif

#endif
