/* Installs its own exception handler at 0x80000080, enables the VBlank line and waits until the
 * handler has counted three VBlank interrupts. Prints PASS or FAIL and returns the failures. */
#include "psx_guest.h"

extern void irq_handler(void);
volatile uint32_t vblank_count;

#define REG32(a) (*(volatile uint32_t*)(a))

static void install_vector(void) {
    uint32_t h = (uint32_t)irq_handler;
    uint32_t hi = (h >> 16) + ((h & 0x8000u) ? 1u : 0u);
    volatile uint32_t* v = (volatile uint32_t*)0x80000080u;
    v[0] = 0x3C1A0000u | hi;             /* lui   k0, hi */
    v[1] = 0x275A0000u | (h & 0xFFFFu);  /* addiu k0, k0, lo */
    v[2] = 0x03400008u;                  /* jr    k0 */
    v[3] = 0;                            /* nop */
}

static void set_sr(uint32_t sr) { __asm__ volatile("mtc0 %0, $12" : : "r"(sr)); }

int main(void) {
    install_vector();
    REG32(0x1F801070u) = 0;  /* acknowledge everything pending */
    REG32(0x1F801074u) = 1;  /* I_MASK: VBlank */
    /* Seven cycles before the wait, so that the first VBlank rises on a branch of the wait loop and
     * is deliverable in its delay slot: the reference hand-off's test needs one such interrupt. */
    __asm__ volatile(".rept 7\n nop\n .endr");
    set_sr(0x401);
    uint32_t spins = 0;
    while (vblank_count < 3 && ++spins < 50000000u) {
    }
    set_sr(0);
    uint32_t n = vblank_count;
    guest_puts(n >= 3 ? "PASS vblank handler ran " : "FAIL vblank handler ran ");
    guest_put_dec((int32_t)n);
    guest_puts(" times\n");
    return n >= 3 ? 0 : 1;
}
