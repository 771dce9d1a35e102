/* Ordering-table hints: a few guest addresses in the window where the tables live, with tags
 * that rank the batch table's candidates. Nothing in this build calls them but plug-ins. */
#include "cop/ordering_table_hints.h"

namespace {

struct OtHintsState {
    uint32_t batch = 0, batch_code = 0, batch_glow = 0, batch_box = 0;  // batch table, by tag
    uint32_t sibling = 0;
};
OtHintsState s;

constexpr uint32_t TAG_CODE = 0x45444F43u, TAG_GLOW = 0x574F4C47u, TAG_BOX = 0x5F584F42u;

bool accepted(uint32_t a) { return (a & 3) == 0 && a >= 0x800F0000u && a <= 0x800F7FFFu; }

}  // namespace

extern "C" {

void psx_nd_note_wood_batch_ot(uint32_t address) {
    if (accepted(address)) s.batch = address;
}

void psx_nd_note_wood_batch_ot_tagged(uint32_t address, uint32_t tag) {
    if (!accepted(address)) return;
    s.batch = address;
    if (tag == TAG_CODE) s.batch_code = address;
    else if (tag == TAG_GLOW) s.batch_glow = address;
    else if (tag == TAG_BOX) s.batch_box = address;
}

uint32_t psx_nd_wood_batch_ot(void) {
    if (s.batch_code) return s.batch_code;
    if (s.batch_glow) return s.batch_glow;
    if (s.batch_box) return s.batch_box;
    return s.batch;
}

void psx_nd_note_sibling_ot_hint(uint32_t address) {
    if (accepted(address)) s.sibling = address;
}

uint32_t psx_nd_sibling_ot_hint(void) { return s.sibling; }

void psx_nd_ot_reset(void) { s = OtHintsState{}; }

}  // extern "C"
