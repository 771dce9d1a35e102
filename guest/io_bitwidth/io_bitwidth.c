/* Stores of 0x12345678 as 8, 16 and 32 bits to memory regions and I/O registers, each read back
 * as 32, 16 and 8 bits, printed in the layout of the console's own table of the same accesses.
 * RAM and the scratchpad are cleared before each store; a word store to a half-word address
 * raises an address error on the console and is not made. A word load at a half-word address is
 * the LWR/LWL pair a compiler gives an unaligned word. Every access runs with interrupts off
 * (I_MASK takes the test's bits); the registers that could disturb the rest of the program are
 * put back before anything is printed. */
#include "psx_guest.h"
#include "guest_ops.h"

#define REG16(a) (*(volatile uint16_t*)(a))
#define REG32(a) (*(volatile uint32_t*)(a))

enum { kRows = 18, kCrash = 1 };

static const struct {
    const char* name;
    uint32_t addr;
    int cleared;
} rows[kRows] = {
    {"RAM", 0x80080000u, 1},        {"BIOS", 0xBFC00000u, 0},       {"SCRATCHPAD", 0x1F800000u, 1},
    {"EXPANSION2", 0x1F802000u, 0}, {"EXPANSION3", 0x1FA00000u, 0}, {"DMA0_ADDR", 0x1F801080u, 0},
    {"DMAC_CTRL", 0x1F8010F0u, 0},  {"DMAC_INTR", 0x1F8010F4u, 0},  {"JOY_MODE", 0x1F801048u, 0},
    {"JOY_CTRL", 0x1F80104Au, 0},   {"SIO_MODE", 0x1F801058u, 0},   {"SIO_CTRL", 0x1F80105Au, 0},
    {"I_MASK", 0x1F801074u, 0},     {"T0_TARGET", 0x1F801108u, 0},  {"CDROM_STAT", 0x1F801800u, 0},
    {"GPUSTAT", 0x1F801814u, 0},    {"MDECSTAT", 0x1F801824u, 0},   {"SPUCNT", 0x1F801DAAu, 0},
};

/* [read width 32, 16, 8][row][write width 8, 16, 32] */
static uint32_t got[3][kRows][3];
static uint8_t crashed[kRows];

static uint32_t load_word_any(uint32_t a) {
    if (!(a & 3)) return GT_LOAD("lw", a);
    uint32_t v = 0;
    __asm__ volatile("lwr %0, 0(%1)\n\tlwl %0, 3(%1)\n\tnop" : "+r"(v) : "r"(a) : "memory");
    return v;
}

static uint32_t cell(int row, int write_bits, int read_bits) {
    const uint32_t a = rows[row].addr, v = 0x12345678u;
    if (rows[row].cleared) GT_STORE("sw", 0u, a);
    if (write_bits == 8) GT_STORE("sb", v, a);
    else if (write_bits == 16) GT_STORE("sh", v, a);
    else GT_STORE("sw", v, a);
    if (read_bits == 32) return load_word_any(a);
    if (read_bits == 16) return GT_LOAD("lhu", a);
    return GT_LOAD("lbu", a);
}

static void measure(void) {
    for (int r = 0; r < 3; ++r) {
        const int read_bits = 32 >> r;
        for (int row = 0; row < kRows; ++row)
            for (int w = 0; w < 3 && (8 << w) <= read_bits; ++w) {
                if (w == 2 && (rows[row].addr & 3)) {
                    crashed[row] = kCrash;
                    continue;
                }
                got[r][row][w] = cell(row, 8 << w, read_bits);
            }
    }
}

static void put_padded(const char* s, int width, int left) {
    int n = (int)strlen(s);
    if (!left)
        for (; n < width; ++n) bios_putchar(' ');
    guest_puts(s);
    if (left)
        for (; n < width; ++n) bios_putchar(' ');
}

/* As C's "%#x": lower-case digits after 0x, and a bare 0. */
static void hex_text(uint32_t v, char* out) {
    char digits[9];
    int n = 0;
    do {
        digits[n++] = "0123456789abcdef"[v & 15];
        v >>= 4;
    } while (v);
    char* p = out;
    if (n > 1 || digits[0] != '0') {
        *p++ = '0';
        *p++ = 'x';
    }
    while (n) *p++ = digits[--n];
    *p = 0;
}

static void print_table(int r) {
    const int read_bits = 32 >> r;
    static const char* const kWidths[3] = {"8bit", "16bit", "32bit"};
    guest_puts("Reading as ");
    guest_put_dec(read_bits);
    guest_puts("bit, writing as:\n");
    put_padded("SEGMENT", 10, 1);
    guest_puts(" (   ADDRESS)   ");
    for (int w = 0; w < 3 && (8 << w) <= read_bits; ++w) put_padded(kWidths[w], 14, 1);
    guest_puts("\n");
    for (int row = 0; row < kRows; ++row) {
        char text[12];
        put_padded(rows[row].name, 10, 1);
        hex_text(rows[row].addr, text);
        guest_puts(" (");
        guest_puts(text);
        guest_puts(")   ");
        for (int w = 0; w < 3 && (8 << w) <= read_bits; ++w) {
            if (w == 2 && crashed[row]) {
                put_padded("--CRASH--", 14, 1);
                continue;
            }
            hex_text(got[r][row][w], text);
            put_padded(text, 10, 0);
            guest_puts("    ");
        }
        guest_puts("\n");
    }
}

int main(void) {
    const uint32_t dpcr = REG32(0x1F8010F0u), dicr = REG32(0x1F8010F4u), imask = REG32(0x1F801074u);
    const uint16_t spucnt = REG16(0x1F801DAAu), t0_target = REG16(0x1F801108u);
    uint32_t sr;
    __asm__ volatile("mfc0 %0, $12\n\tnop" : "=r"(sr));
    __asm__ volatile("mtc0 %0, $12\n\tnop\n\tnop" : : "r"(sr & ~1u));
    measure();
    REG32(0x1F801074u) = imask;
    REG32(0x1F8010F4u) = dicr & 0x00FFFFFFu;
    REG32(0x1F8010F0u) = dpcr;
    REG16(0x1F801108u) = t0_target;
    REG16(0x1F801DAAu) = spucnt;
    *(volatile uint8_t*)0x1F801800u = 0;
    __asm__ volatile("mtc0 %0, $12\n\tnop\n\tnop" : : "r"(sr));

    guest_puts("cpu/io-access-bitwidth\n");
    guest_puts("Test how writes with different bitwidths behaves for different io devices\n\n");
    for (int r = 0; r < 3; ++r) {
        if (r) guest_puts("\n");
        print_table(r);
    }
    guest_puts("Done.\n");
    return 0;
}
