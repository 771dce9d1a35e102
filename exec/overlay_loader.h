/* The compiled-code module loader as the dispatcher and the nested-call path see it. Least form:
 * no module is loaded, so none covers any address and no native call runs. */
#ifndef PSX_EXEC_OVERLAY_LOADER_H
#define PSX_EXEC_OVERLAY_LOADER_H

#include <stddef.h>
#include <stdint.h>

#include "core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

/* What the dispatcher reads of the loader. Which modules are resident follows from guest RAM
 * (each is checked against it), so this is scratch a reset clears. */
typedef struct OverlayLoaderState {
    /* Non-zero while a loaded module could claim an address; the dispatcher asks
     * overlay_loader_is_candidate only then. Whatever changes it while guest code runs moves
     * g_dirty_ram_marks.g_interp_settle_seq, after which the run loop reads it again. */
    int g_overlay_loader_live;
} OverlayLoaderState;
extern OverlayLoaderState g_overlay_loader;
int overlay_loader_dispatch(CPUState* cpu, uint32_t target);
int overlay_loader_is_candidate(uint32_t target);
int overlay_loader_call_native(CPUState* cpu, uint32_t target);
/* CRC of the resident module covering target (resident set to 1 when one does). */
uint32_t psx_overlay_resident_crc_at(uint32_t target, uint8_t* resident);
/* No module loaded. */
void overlay_loader_reset(void);
const struct PsxStateRecord* overlay_loader_state_records(size_t* count);

#ifdef __cplusplus
}
#endif

#endif
