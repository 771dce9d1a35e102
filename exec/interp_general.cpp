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
    return interp_delay_slot<false>(c, slot_pc, target, taken);
}

int interp_decoded_slot_ram_out(CPUState* c, uint32_t slot_pc, uint32_t target, int taken) {
    return interp_decoded_slot_ram<false>(c, slot_pc, target, taken);
}

void interp_slot_busy(CPUState* c, const InterpDecoded* d, uint32_t slot_pc) {
    uint32_t next;
    if (c->delay_reg) interp_decoded_body<true, true, false>(c, d, slot_pc, next, nullptr);
    else interp_decoded_body<true, false, false>(c, d, slot_pc, next, nullptr);
}
