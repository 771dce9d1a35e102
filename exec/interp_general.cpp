// The hook-free run loop's out-of-line steps: the general decoder for the kinds without a record
// handler, the general delay slot, the main-RAM slot of a branch that ends the fast fetch's page
// and the quiet slot run while a load-use countdown or a load result is pending. Called only by
// interp_run_loop.cpp's loop, on the emulation thread; a file of their own keeps that file's
// compile short.
#include "exec/interp_threaded.h"

int interp_general_step(CPUState* c, uint32_t pc, uint32_t w, uint32_t* next) {
    return interp_context<false, true>(c, pc, w, next, 0, 0, 0);
}

int interp_general_slot(CPUState* c, uint32_t slot_pc, uint32_t target, int taken) {
    const int res = interp_delay_slot<false>(c, slot_pc, target, taken);
    g_interp.g_interp_sb_idle = 0;
    return res ? 1 : 2;
}

namespace {
// The decision of the branch at pc in the page whose records are `records`.
int fast_decision(const CPUState* c, const InterpDecoded* records, uint32_t pc, uint32_t& target) {
    const InterpDecoded* const d = records + ((pc & 0xFFCu) >> 2);
    return interp_branch_decide(c, d, d->kind, pc, target);
}
}  // namespace

int interp_fast_slot_general(CPUState* c, const InterpDecoded* records, uint32_t pc) {
    uint32_t target;
    const int taken = fast_decision(c, records, pc, target);
    return interp_general_slot(c, pc + 4, target, taken);
}

int interp_undecoded_run(CPUState* c, uint32_t pc, uint32_t* next, const uint8_t* host, InterpDecoded* records) {
    const InterpFastPage fp{host, records};
    uint32_t w;
    __builtin_memcpy(&w, host + (pc & 0xFFCu), 4);
    InterpDecoded* const d = interp_page_record(records, pc & 0xFFCu);
    interp_decode_page_record(w, d, pc & 0xFFCu);
    uint32_t nx = *next;
    const int res = interp_decoded_run(c, d, pc, w, nx, &fp);
    *next = nx;
    return res;
}

void interp_slot_busy(CPUState* c, const InterpDecoded* d, uint32_t slot_pc) {
    uint32_t next;
    if (c->delay_reg) interp_decoded_body<true, true, false>(c, d, slot_pc, next, nullptr);
    else interp_decoded_body<true, false, false>(c, d, slot_pc, next, nullptr);
}
