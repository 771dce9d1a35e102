/* Guest for game.toml's backdrop X sites: two copies of one halfword store, placed in RAM at
 * fixed addresses so that game.toml can name the first, each store the X of the display's left
 * edge (0) once a field. The interpreter widens the value stored at a listed site only; each
 * pair of values that differs from the last pair is printed. */
#include "guest_gpu.h"
#include "psx_guest.h"

#define SH_A1_A0 0xA4850000u /* sh $a1, 0($a0) */
#define JR_RA 0x03E00008u
#define NOP 0u

typedef void (*Store)(volatile int16_t* dst, int32_t x);

static void place(volatile uint32_t* at) {
    at[0] = SH_A1_A0;
    at[1] = JR_RA;
    at[2] = NOP;
}

int main(void) {
    volatile uint32_t* const listed = (volatile uint32_t*)0x80100000u;
    volatile uint32_t* const other = (volatile uint32_t*)0x80100040u;
    static volatile int16_t a, b;
    gpu_show_320x240();
    place(listed);
    place(other);
    int32_t last_a = 1, last_b = 1;
    for (;;) {
        gpu_next_field();
        ((Store)listed)(&a, 0);
        ((Store)other)(&b, 0);
        if (a != last_a || b != last_b) {
            last_a = a, last_b = b;
            guest_puts("backdrop x listed ");
            guest_put_dec(a);
            guest_puts(" other ");
            guest_put_dec(b);
            guest_puts("\n");
        }
    }
    return 0;
}
