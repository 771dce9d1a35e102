/* The product's demo: a rotating, lit, textured cube drawn with the GTE and the GPU, with a line
 * of text, until the window is closed. Bare metal: GTE through cop2, GPU packets collected in an
 * ordering table and sent by the GPU DMA channel as a linked list, VBlank polled in I_STAT. */
#include "psx_guest.h"
#include "demo_font.h"

#define REG32(a) (*(volatile uint32_t*)(a))
#define GP0 REG32(0x1F801810)
#define GP1 REG32(0x1F801814)
#define I_STAT REG32(0x1F801070)
#define DPCR REG32(0x1F8010F0)
#define D2_MADR REG32(0x1F8010A0)
#define D2_BCR REG32(0x1F8010A4)
#define D2_CHCR REG32(0x1F8010A8)

#define OT_LEN 256
#define TEX_X 640  /* texture page: cube texture at u 0..63, font at u 64..191 */
#define TPAGE 0x10A /* x base 640, 15-bit direct colour */

static uint32_t ot[OT_LEN];
static uint32_t packets[2048];
static uint32_t* next_packet;

#define MTC2(reg, v) __asm__ volatile("mtc2 %0, $" #reg "\n\tnop" : : "r"(v))
#define CTC2(reg, v) __asm__ volatile("ctc2 %0, $" #reg "\n\tnop" : : "r"(v))
#define MFC2(reg, out) __asm__ volatile("mfc2 %0, $" #reg "\n\tnop" : "=r"(out))
#define COP2(op) __asm__ volatile("nop\n\tnop\n\t.word " #op)

static int16_t sin_tab[256]; /* 4.12 fixed point, one turn = 256 steps */

static void build_sine(void) {
    /* Rotate (4096, 0) by 2*pi/256 per step with the 16.16 cos/sin of that step. */
    int32_t x = 4096 << 8, y = 0;
    const int32_t c = 65516, s = 1608; /* cos and sin of 2*pi/256 in 16.16 */
    for (int i = 0; i < 256; i++) {
        sin_tab[i] = (int16_t)(y >> 8);
        int32_t nx = (int32_t)(((int64_t)x * c - (int64_t)y * s) >> 16);
        int32_t ny = (int32_t)(((int64_t)x * s + (int64_t)y * c) >> 16);
        x = nx;
        y = ny;
    }
}
static int32_t isin(int a) { return sin_tab[a & 255]; }
static int32_t icos(int a) { return sin_tab[(a + 64) & 255]; }

static void gpu_wait_idle(void) {
    while (!(GP1 & 0x04000000)) {
    }
}

static void upload(int x, int y, int w, int h, const uint16_t* px) {
    gpu_wait_idle();
    GP0 = 0xA0000000;
    GP0 = (uint32_t)(y << 16 | x);
    GP0 = (uint32_t)(h << 16 | w);
    for (int i = 0; i < w * h; i += 2) GP0 = px[i] | (uint32_t)px[i + 1] << 16;
}

static uint16_t texbuf[128 * 48];

static void make_textures(void) {
    /* Cube face: amber tiles with dark grout and a light bevel. */
    for (int v = 0; v < 64; v++)
        for (int u = 0; u < 64; u++) {
            int grout = (u % 16) == 0 || (v % 16) == 0;
            int bevel = (u % 16) == 1 || (v % 16) == 1;
            int r = grout ? 6 : (bevel ? 31 : 28), g = grout ? 4 : (bevel ? 26 : 18), b = grout ? 3 : (bevel ? 12 : 4);
            texbuf[v * 64 + u] = (uint16_t)(0x8000 | b << 10 | g << 5 | r);
        }
    upload(TEX_X, 0, 64, 64, texbuf);
    /* Font atlas: 16 glyphs a row, set pixels white, others 0 (transparent). */
    for (int c = 0; c < 95; c++)
        for (int row = 0; row < 8; row++)
            for (int col = 0; col < 8; col++) {
                int ax = (c % 16) * 8 + col, ay = (c / 16) * 8 + row;
                texbuf[ay * 128 + ax] = (demo_font[c][row] >> col & 1) ? 0x7FFF : 0;
            }
    upload(TEX_X + 64, 0, 128, 48, texbuf);
}

static void add_prim(uint32_t* p, int words, int z) {
    p[0] = (uint32_t)words << 24 | (ot[z] & 0x00FFFFFF);
    ot[z] = (uint32_t)p & 0x00FFFFFF;
}

static const char demo_text[] = "AMBERTIDE  GTE + GPU CUBE";

static void add_text(int x, int y) {
    for (const char* s = demo_text; *s; s++, x += 8) {
        int c = *s - 32;
        if (c <= 0 || c >= 95) continue;
        uint32_t* p = next_packet;
        next_packet += 5;
        p[1] = 0x64FFE0B0; /* textured rectangle, modulated, warm white */
        p[2] = (uint32_t)(y << 16 | x);
        p[3] = (uint32_t)((c / 16) * 8) << 8 | (uint32_t)(64 + (c % 16) * 8);
        p[4] = 8 << 16 | 8;
        add_prim(p, 4, 0);
    }
}

/* Cube corners and faces; each face lists its corners in the GPU's quad order (two triangles
 * v0 v1 v2 and v1 v2 v3) and its outward normal axis. */
#define S 100
static const int16_t corner[8][3] = {{-S, -S, -S}, {S, -S, -S}, {-S, S, -S}, {S, S, -S},
                                     {-S, -S, S},  {S, -S, S},  {-S, S, S},  {S, S, S}};
static const uint8_t face[6][4] = {{0, 1, 2, 3}, {5, 4, 7, 6}, {4, 0, 6, 2}, {1, 5, 3, 7}, {4, 5, 0, 1}, {2, 3, 6, 7}};
static const int8_t normal[6][3] = {{0, 0, -1}, {0, 0, 1}, {-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}};

static int32_t rot[3][3];

static void set_rotation(int ax, int ay) {
    /* R = Ry(ay) * Rx(ax), 4.12 fixed point. */
    int32_t cx = icos(ax), sx = isin(ax), cy = icos(ay), sy = isin(ay);
    rot[0][0] = cy;  rot[0][1] = (sy * sx) >> 12;  rot[0][2] = (sy * cx) >> 12;
    rot[1][0] = 0;   rot[1][1] = cx;               rot[1][2] = -sx;
    rot[2][0] = -sy; rot[2][1] = (cy * sx) >> 12;  rot[2][2] = (cy * cx) >> 12;
    CTC2(0, (rot[0][0] & 0xFFFF) | rot[0][1] << 16);
    CTC2(1, (rot[0][2] & 0xFFFF) | rot[1][0] << 16);
    CTC2(2, (rot[1][1] & 0xFFFF) | rot[1][2] << 16);
    CTC2(3, (rot[2][0] & 0xFFFF) | rot[2][1] << 16);
    CTC2(4, rot[2][2]);
}

static void gte_setup(void) {
    uint32_t sr;
    __asm__ volatile("mfc0 %0, $12" : "=r"(sr));
    sr |= 0x40000000; /* coprocessor 2 usable */
    __asm__ volatile("mtc0 %0, $12\n\tnop\n\tnop" : : "r"(sr));
    CTC2(5, 0);
    CTC2(6, 0);
    CTC2(7, 520);           /* translation: the cube sits 520 units in front */
    CTC2(24, 160 << 16);    /* screen centre */
    CTC2(25, 120 << 16);
    CTC2(26, 300);          /* projection distance */
    CTC2(30, 4096 / 16);    /* ZSF4: ordering-table depth = sum of four z / 16 */
    /* Light: one direction from the upper left front; white; ambient a quarter. */
    CTC2(8, (uint32_t)(-2365 & 0xFFFF) | (uint32_t)(-2365 & 0xFFFF) << 16);
    CTC2(9, (uint32_t)(-2365 & 0xFFFF));
    CTC2(10, 0);
    CTC2(11, 0);
    CTC2(12, 0);
    CTC2(13, 1024);
    CTC2(14, 1024);
    CTC2(15, 1024);
    CTC2(16, 4096);
    CTC2(17, 4096 << 16);
    CTC2(18, 0);
    CTC2(19, 4096);
    CTC2(20, 0);
}

static void draw_cube(void) {
    for (int f = 0; f < 6; f++) {
        const uint8_t* q = face[f];
        MTC2(0, (uint32_t)(corner[q[0]][0] & 0xFFFF) | (uint32_t)corner[q[0]][1] << 16);
        MTC2(1, corner[q[0]][2]);
        MTC2(2, (uint32_t)(corner[q[1]][0] & 0xFFFF) | (uint32_t)corner[q[1]][1] << 16);
        MTC2(3, corner[q[1]][2]);
        MTC2(4, (uint32_t)(corner[q[2]][0] & 0xFFFF) | (uint32_t)corner[q[2]][1] << 16);
        MTC2(5, corner[q[2]][2]);
        COP2(0x4A280030); /* RTPT */
        COP2(0x4B400006); /* NCLIP */
        int32_t side;
        MFC2(24, side);
        if (side <= 0) continue; /* facing away: clockwise on screen (y down) is the front */
        uint32_t xy0, xy1, xy2, xy3;
        MFC2(12, xy0);
        MFC2(13, xy1);
        MFC2(14, xy2);
        MTC2(0, (uint32_t)(corner[q[3]][0] & 0xFFFF) | (uint32_t)corner[q[3]][1] << 16);
        MTC2(1, corner[q[3]][2]);
        COP2(0x4A180001); /* RTPS */
        MFC2(14, xy3);
        COP2(0x4B68002E); /* AVSZ4 */
        int32_t otz;
        MFC2(7, otz);
        if (otz < 1) otz = 1;
        if (otz >= OT_LEN) otz = OT_LEN - 1;
        /* Lighting in world space: the face normal is the matching column of the rotation. */
        const int8_t* n = normal[f];
        int32_t nx = rot[0][0] * n[0] + rot[0][1] * n[1] + rot[0][2] * n[2];
        int32_t ny = rot[1][0] * n[0] + rot[1][1] * n[1] + rot[1][2] * n[2];
        int32_t nz = rot[2][0] * n[0] + rot[2][1] * n[1] + rot[2][2] * n[2];
        MTC2(0, (uint32_t)(nx & 0xFFFF) | (uint32_t)ny << 16);
        MTC2(1, nz);
        MTC2(6, 0x2C808080);
        COP2(0x4B08041B); /* NCCS: RGBC x (ambient + light) */
        uint32_t rgb;
        MFC2(22, rgb);
        uint32_t* p = next_packet;
        next_packet += 10;
        p[1] = 0x2C000000 | (rgb & 0x00FFFFFF);
        p[2] = xy0;
        p[3] = 0x0000 | 0;           /* u 0 v 0 */
        p[4] = xy1;
        p[5] = (uint32_t)TPAGE << 16 | 63;
        p[6] = xy2;
        p[7] = 63 << 8;
        p[8] = xy3;
        p[9] = 63 << 8 | 63;
        add_prim(p, 9, otz);
    }
}

int main(void) {
    build_sine();
    GP1 = 0x00000000;            /* reset */
    GP1 = 0x06C60260;            /* horizontal display range */
    GP1 = 0x07042018;            /* vertical display range */
    GP1 = 0x08000001;            /* 320 x 240, 15-bit, NTSC */
    GP1 = 0x05000000;
    GP1 = 0x03000000;            /* display on */
    GP0 = 0xE1000000 | 0x400 | TPAGE; /* drawing to the display area allowed, texture page */
    make_textures();
    gte_setup();
    DPCR |= 0x00000800;          /* GPU DMA channel on */
    guest_puts("demo: cube running\n");
    int frame = 0;
    for (;;) {
        const int buf = frame & 1;
        const int y0 = buf * 240;
        gpu_wait_idle();
        GP0 = 0xE3000000 | (uint32_t)(y0 << 10);
        GP0 = 0xE4000000 | (uint32_t)((y0 + 239) << 10 | 319);
        GP0 = 0xE5000000 | (uint32_t)(y0 << 11);
        for (int i = 0; i < OT_LEN; i++) ot[i] = i ? ((uint32_t)&ot[i - 1] & 0x00FFFFFF) : 0x00FFFFFF;
        next_packet = packets;
        /* Background: a fill drawn first (deepest entry). */
        uint32_t* bg = next_packet;
        next_packet += 4;
        bg[1] = 0x02201008;
        bg[2] = (uint32_t)(y0 << 16);
        bg[3] = 240 << 16 | 320;
        add_prim(bg, 3, OT_LEN - 1);
        set_rotation(frame, frame * 3 / 2 + 32);
        draw_cube();
        add_text(60, 216);
        gpu_wait_idle();
        GP1 = 0x04000002;        /* DMA direction CPU to GP0 */
        D2_MADR = (uint32_t)&ot[OT_LEN - 1] & 0x00FFFFFF;
        D2_BCR = 0;
        D2_CHCR = 0x01000401;    /* linked list, from RAM, start */
        while (D2_CHCR & 0x01000000) {
        }
        /* Show this buffer from the next VBlank. */
        I_STAT = ~1u;
        while (!(I_STAT & 1)) {
        }
        GP1 = 0x05000000 | (uint32_t)(y0 << 10);
        frame++;
    }
    return 0;
}
