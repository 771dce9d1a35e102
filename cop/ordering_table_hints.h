/* Ordering-table hints: plug-ins and patches note guest ordering-table addresses they have
 * identified; renderer-side code asks for the preferred one. Emulation thread only. */
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "core/state_record.h"

#ifdef __cplusplus
extern "C" {
#endif

// Hints noted during a run; a reset drops them (the notes come again with new frames).
typedef struct OtHintsState {
    uint32_t s_wood_batch_ot;  // the batch table, and its candidates by tag
    uint32_t s_wood_batch_ot_code, s_wood_batch_ot_glow, s_wood_batch_ot_box;
    uint32_t s_sibling_ot_hint;
} OtHintsState;
const struct PsxStateRecord* psx_nd_ot_state_records(size_t* count);

void psx_nd_note_wood_batch_ot(uint32_t address);
void psx_nd_note_wood_batch_ot_tagged(uint32_t address, uint32_t tag);
uint32_t psx_nd_wood_batch_ot(void);
void psx_nd_note_sibling_ot_hint(uint32_t address);
uint32_t psx_nd_sibling_ot_hint(void);
void psx_nd_ot_reset(void);

#ifdef __cplusplus
}
#endif
