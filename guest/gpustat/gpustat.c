/* GPUSTAT's DMA and readiness bits (25-30) before, while and after the GPU draws a large quad sent
 * by the CPU, by a linked-list DMA and by a block DMA under GPU DMA directions 1 and 2. Bits 29-30
 * show the direction GP1(04) set; bit 25, the DMA request, is 0 with the direction off, the FIFO's
 * "not full" with direction 1, bit 28 (ready for a DMA block) with direction 2 and bit 27 (ready to
 * send VRAM) with direction 3. Idle, the GPU is ready for command words and DMA blocks and has no
 * VRAM to send. While it draws, whether it is still busy depends on its drawing time, so those
 * checks hold the bits to the rules only, not to a busy or idle state. */
#include <stdint.h>

#include "guest_gpu.h"
#include "pass_list.h"
#include "psx_regs.h"

#define STAT GP1
#define BIT(s, n) (((s) >> (n)) & 1u)

static uint32_t s_list[16] __attribute__((aligned(4)));

static int rules_hold(uint32_t s, uint32_t dir) {
    if (((s >> 29) & 3u) != dir) return 0;
    switch (dir) {
    case 0: return BIT(s, 25) == 0;
    case 2: return BIT(s, 25) == BIT(s, 28);
    case 3: return BIT(s, 25) == BIT(s, 27);
    default: return 1;
    }
}

/* Idle: ready for words and blocks, nothing to send, the request by the direction's rule. */
static int idle_holds(uint32_t s, uint32_t dir) {
    return rules_hold(s, dir) && BIT(s, 26) && BIT(s, 28) && !BIT(s, 27) && (dir != 1 || BIT(s, 25));
}

static void wait_idle(void) {
    for (uint32_t spins = 0; !(STAT & (1u << 26)) && spins < 1000000u; ++spins) {
    }
}

/* A flat 512 x 256 quad: enough pixels to keep the console's GPU busy for a while. */
static const uint32_t k_quad[5] = {CMD(0x28, 0x203040), XY(0, 0), XY(511, 0), XY(0, 255), XY(511, 255)};

static void wait_channel(void) {
    for (uint32_t spins = 0; (CHCR(2) & 0x01000000u) && spins < 1000000u; ++spins) {
    }
}

static void run_cpu(void) {
    GP1 = 0x04000000u;
    wait_idle();
    pl_check("testGpustat_CPU_beforeRender", idle_holds(STAT, 0));
    for (int i = 0; i < 5; ++i) GP0 = k_quad[i];
    pl_check("testGpustat_CPU_dringRender", rules_hold(STAT, 0));
    wait_idle();
    pl_check("testGpustat_CPU_afterRender", idle_holds(STAT, 0));
}

static void run_linked_list(void) {
    GP1 = 0x04000002u;
    s_list[0] = (5u << 24) | 0x00FFFFFFu;
    for (int i = 0; i < 5; ++i) s_list[1 + i] = k_quad[i];
    wait_idle();
    pl_check("testGpustat_linkedListDMA_beforeRender", idle_holds(STAT, 2));
    MADR(2) = (uint32_t)s_list & 0x1FFFFCu;
    BCR(2) = 0;
    CHCR(2) = 0x01000401u;
    pl_check("testGpustat_LinkedListDMA_duringRender", rules_hold(STAT, 2));
    wait_channel();
    wait_idle();
    pl_check("testGpustat_LinkedListDA_afterRender", idle_holds(STAT, 2));
}

static void run_blocks(uint32_t dir, const char* before, const char* during, const char* after) {
    GP1 = 0x04000000u | dir;
    for (int i = 0; i < 5; ++i) s_list[i] = k_quad[i];
    wait_idle();
    pl_check(before, idle_holds(STAT, dir));
    MADR(2) = (uint32_t)s_list & 0x1FFFFCu;
    BCR(2) = (1u << 16) | 5u;
    CHCR(2) = 0x01000201u;
    pl_check(during, rules_hold(STAT, dir));
    wait_channel();
    wait_idle();
    pl_check(after, idle_holds(STAT, dir));
}

int main(void) {
    pl_title("gpu/gpustat");
    gpu_reset_draw_whole_vram();
    DPCR |= 0x800u;
    run_cpu();
    run_linked_list();
    run_blocks(1, "testGpustat_SyncModeDMA_DMAdirection1_beforeRender", "testGpustat_SyncModeDMA_DMAdirection1_duringRender",
               "testGpustat_SyncModeDMA_DMAdirection1_afterRender");
    run_blocks(2, "testGpustat_SyncModeDMA_DMAdirection2_beforeRender", "testGpustat_SyncModeDMA_DMAdirection2_duringRender",
               "testGpustat_SyncModeDMA_DMAdirection2_afterRender");
    GP1 = 0x04000000u;
    return pl_done();
}
