// Least form of the external pad pipeline and the pad helpers of the session (the local pad
// view alone, no mod sources or transforms); the modules that own them replace these.
#pragma once
#include "host/pad_sampling.h"

struct PadExtCallbacks {
    void* user;
};

bool pad_ext_resolve(const PadExtCallbacks* table, int player, PsxNetPad* out);
extern "C" {
void psx_pad_update_input(int port, const PsxNetPad* pad);
void psx_pad_apply_to_sio(int port, const PsxNetPad* pad);
int savestate_input_guard_active(void);
}
