/* Ordering-table hints: plug-ins and patches note guest ordering-table addresses they have
 * identified; renderer-side code asks for the preferred one. Emulation thread only. */
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void psx_nd_note_wood_batch_ot(uint32_t address);
void psx_nd_note_wood_batch_ot_tagged(uint32_t address, uint32_t tag);
uint32_t psx_nd_wood_batch_ot(void);
void psx_nd_note_sibling_ot_hint(uint32_t address);
uint32_t psx_nd_sibling_ot_hint(void);
void psx_nd_ot_reset(void);

#ifdef __cplusplus
}
#endif
