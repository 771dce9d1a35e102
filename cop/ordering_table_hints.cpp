/* Ordering-table hints: a few guest addresses in the window where the tables live, with tags
 * that rank the batch table's candidates. Nothing in this build calls them but plug-ins. */
#include "cop/ordering_table_hints.h"

namespace {

OtHintsState g_ot_hints;

constexpr uint32_t TAG_CODE = 0x45444F43u, TAG_GLOW = 0x574F4C47u, TAG_BOX = 0x5F584F42u;

bool accepted(uint32_t a) { return (a & 3) == 0 && a >= 0x800F0000u && a <= 0x800F7FFFu; }

}  // namespace

extern "C" {

void psx_nd_note_wood_batch_ot(uint32_t address) {
    if (accepted(address)) g_ot_hints.s_wood_batch_ot = address;
}

void psx_nd_note_wood_batch_ot_tagged(uint32_t address, uint32_t tag) {
    if (!accepted(address)) return;
    g_ot_hints.s_wood_batch_ot = address;
    if (tag == TAG_CODE) g_ot_hints.s_wood_batch_ot_code = address;
    else if (tag == TAG_GLOW) g_ot_hints.s_wood_batch_ot_glow = address;
    else if (tag == TAG_BOX) g_ot_hints.s_wood_batch_ot_box = address;
}

uint32_t psx_nd_wood_batch_ot(void) {
    if (g_ot_hints.s_wood_batch_ot_code) return g_ot_hints.s_wood_batch_ot_code;
    if (g_ot_hints.s_wood_batch_ot_glow) return g_ot_hints.s_wood_batch_ot_glow;
    if (g_ot_hints.s_wood_batch_ot_box) return g_ot_hints.s_wood_batch_ot_box;
    return g_ot_hints.s_wood_batch_ot;
}

void psx_nd_note_sibling_ot_hint(uint32_t address) {
    if (accepted(address)) g_ot_hints.s_sibling_ot_hint = address;
}

uint32_t psx_nd_sibling_ot_hint(void) { return g_ot_hints.s_sibling_ot_hint; }

void psx_nd_ot_reset(void) { psx_record_reset(g_ot_hints); }

const PsxStateRecord* psx_nd_ot_state_records(size_t* count) {
    static const PsxStateRecord records[] = {PSX_STATE_RECORD("ot_hints", g_ot_hints, PSX_STATE_SCRATCH)};
    if (count) *count = 1;
    return records;
}

}  // extern "C"
