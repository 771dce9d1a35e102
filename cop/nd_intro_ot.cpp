/* Ordering-table hints: a few guest addresses in the window where the tables live, with tags
 * that rank the batch table's candidates. Nothing in this build calls them but plug-ins. */
#include "cop/nd_intro_ot.h"

namespace {

uint32_t s_wood_batch_ot = 0, s_wood_batch_ot_code = 0, s_wood_batch_ot_glow = 0, s_wood_batch_ot_box = 0;
uint32_t s_sibling_ot_hint = 0;

constexpr uint32_t TAG_CODE = 0x45444F43u, TAG_GLOW = 0x574F4C47u, TAG_BOX = 0x5F584F42u;

bool accepted(uint32_t a) { return (a & 3) == 0 && a >= 0x800F0000u && a <= 0x800F7FFFu; }

}  // namespace

extern "C" {

void psx_nd_note_wood_batch_ot(uint32_t address) {
    if (accepted(address)) s_wood_batch_ot = address;
}

void psx_nd_note_wood_batch_ot_tagged(uint32_t address, uint32_t tag) {
    if (!accepted(address)) return;
    s_wood_batch_ot = address;
    if (tag == TAG_CODE) s_wood_batch_ot_code = address;
    else if (tag == TAG_GLOW) s_wood_batch_ot_glow = address;
    else if (tag == TAG_BOX) s_wood_batch_ot_box = address;
}

uint32_t psx_nd_wood_batch_ot(void) {
    if (s_wood_batch_ot_code) return s_wood_batch_ot_code;
    if (s_wood_batch_ot_glow) return s_wood_batch_ot_glow;
    if (s_wood_batch_ot_box) return s_wood_batch_ot_box;
    return s_wood_batch_ot;
}

void psx_nd_note_sibling_ot_hint(uint32_t address) {
    if (accepted(address)) s_sibling_ot_hint = address;
}

uint32_t psx_nd_sibling_ot_hint(void) { return s_sibling_ot_hint; }

void psx_nd_ot_reset(void) {
    s_wood_batch_ot = s_wood_batch_ot_code = s_wood_batch_ot_glow = s_wood_batch_ot_box = 0;
    s_sibling_ot_hint = 0;
}

}  // extern "C"
