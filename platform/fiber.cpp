// Host fibers on ucontext (see fiber.h). Each created fiber owns an mmap'ed region whose lowest
// page is PROT_NONE, so a stack overflow faults instead of corrupting the neighbour's memory.
#include "platform/fiber.h"

#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdint>

struct PsxFiberRec {
    ucontext_t ctx;
    void* map = nullptr;
    size_t map_bytes = 0;
    PsxFiberStart start = nullptr;
    void* param = nullptr;
};

namespace {
PsxFiberRec s_main;
bool s_converted = false;
PsxFiberRec* s_current = nullptr;

// makecontext passes int arguments only: the record's address travels as two halves.
void trampoline(int lo, int hi) {
    auto* f = reinterpret_cast<PsxFiberRec*>((uintptr_t(uint32_t(hi)) << 32) | uintptr_t(uint32_t(lo)));
    f->start(f->param);
}
}  // namespace

PsxFiber psx_fiber_convert_thread(void) {
    if (!s_converted) {
        s_converted = true;
        s_current = &s_main;
    }
    return &s_main;
}

PsxFiber psx_fiber_current(void) { return s_current; }

PsxFiber psx_fiber_create(size_t stack_bytes, PsxFiberStart start, void* param) {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    stack_bytes = (stack_bytes + page - 1) / page * page;
    const size_t total = stack_bytes + page;
    void* m = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (m == MAP_FAILED) return nullptr;
    if (mprotect(m, page, PROT_NONE) != 0) {
        munmap(m, total);
        return nullptr;
    }
    auto* f = new PsxFiberRec;
    f->map = m;
    f->map_bytes = total;
    f->start = start;
    f->param = param;
    getcontext(&f->ctx);
    f->ctx.uc_stack.ss_sp = static_cast<char*>(m) + page;
    f->ctx.uc_stack.ss_size = stack_bytes;
    f->ctx.uc_link = nullptr;  // a start routine never returns
    const uintptr_t a = reinterpret_cast<uintptr_t>(f);
    makecontext(&f->ctx, reinterpret_cast<void (*)()>(trampoline), 2, int(uint32_t(a)), int(uint32_t(a >> 32)));
    return f;
}

void psx_fiber_switch(PsxFiber to) {
    PsxFiberRec* from = s_current ? s_current : psx_fiber_convert_thread();
    if (to == from) return;
    s_current = to;
    swapcontext(&from->ctx, &to->ctx);
}

void psx_fiber_destroy(PsxFiber f) {
    if (!f || f == &s_main || f == s_current) return;
    munmap(f->map, f->map_bytes);
    delete f;
}

void psx_fiber_forget_current(void) {
    if (s_converted) s_current = &s_main;
}
