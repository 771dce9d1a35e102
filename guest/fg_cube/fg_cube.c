/* Frame generation's test scene: a lit cube that slides one step per game frame (15 frames a
 * second, back and forth) above a still ground grid, with a HUD rectangle that never moves, until
 * the window is closed. Every corner goes through the GTE, so the renderer can pair the corners
 * of two frames. Bare metal, on the scene helpers of guest_scene.h. */
#include "psx_guest.h"
#include "guest_scene.h"

#define OT_LEN 256
#define STEP 20 /* camera-space units the cube moves per game frame (about 11 pixels) */

static uint32_t ot[OT_LEN];
static uint32_t packets[4096];
static uint32_t* next_packet;

static void add_prim(uint32_t* p, int words, int z) {
    if (z < 1) z = 1;
    if (z >= OT_LEN) z = OT_LEN - 1;
    p[0] = (uint32_t)words << 24 | (ot[z] & 0x00FFFFFF);
    ot[z] = (uint32_t)p & 0x00FFFFFF;
}

static void set_matrix(const int16_t m[9]) {
    CTC2(0, (uint16_t)m[0] | (uint32_t)(uint16_t)m[1] << 16);
    CTC2(1, (uint16_t)m[2] | (uint32_t)(uint16_t)m[3] << 16);
    CTC2(2, (uint16_t)m[4] | (uint32_t)(uint16_t)m[5] << 16);
    CTC2(3, (uint16_t)m[6] | (uint32_t)(uint16_t)m[7] << 16);
    CTC2(4, (uint16_t)m[8]);
}
static void set_translation(int32_t x, int32_t y, int32_t z) {
    CTC2(5, x);
    CTC2(6, y);
    CTC2(7, z);
}
static void load_v(int reg, const int16_t* v) {
    const uint32_t xy = (uint16_t)v[0] | (uint32_t)(uint16_t)v[1] << 16, z = (uint16_t)v[2];
    if (reg == 0) { MTC2(0, xy); MTC2(1, z); }
    if (reg == 1) { MTC2(2, xy); MTC2(3, z); }
    if (reg == 2) { MTC2(4, xy); MTC2(5, z); }
}

/* A flat quad through the GTE: corners a, b, c, d in the GPU's order; the front face only when
 * cull is set. Returns 0 when culled. */
static int quad(const int16_t* a, const int16_t* b, const int16_t* c, const int16_t* d, uint32_t rgb, int cull) {
    load_v(0, a);
    load_v(1, b);
    load_v(2, c);
    COP2(0x4A280030); /* RTPT */
    if (cull) {
        COP2(0x4B400006); /* NCLIP */
        int32_t side;
        MFC2(24, side);
        if (side <= 0) return 0;
    }
    uint32_t xy0, xy1, xy2, xy3;
    MFC2(12, xy0);
    MFC2(13, xy1);
    MFC2(14, xy2);
    load_v(0, d);
    COP2(0x4A180001); /* RTPS */
    MFC2(14, xy3);
    COP2(0x4B68002E); /* AVSZ4 */
    int32_t otz;
    MFC2(7, otz);
    uint32_t* p = next_packet;
    next_packet += 6;
    p[1] = 0x28000000 | (rgb & 0x00FFFFFF);
    p[2] = xy0;
    p[3] = xy1;
    p[4] = xy2;
    p[5] = xy3;
    add_prim(p, 5, otz);
    return 1;
}

static void rect(int x, int y, int w, int h, uint32_t rgb, int z) {
    uint32_t* p = next_packet;
    next_packet += 4;
    p[1] = 0x60000000 | rgb;
    p[2] = (uint32_t)(y << 16 | x);
    p[3] = (uint32_t)(h << 16 | w);
    add_prim(p, 3, z);
}

/* The ground: 8 x 5 cells of a plane below the cube, every grid point its own model vertex. */
static const int16_t identity[9] = {4096, 0, 0, 0, 4096, 0, 0, 0, 4096};
static int16_t grid[6][9][3];

static void draw_ground(void) {
    set_matrix(identity);
    set_translation(0, 0, 0);
    for (int r = 0; r < 5; r++)
        for (int c = 0; c < 8; c++) {
            const uint32_t rgb = ((r + c) & 1) ? 0x206020 : 0x184818;
            quad(grid[r][c], grid[r][c + 1], grid[r + 1][c], grid[r + 1][c + 1], rgb, 0);
        }
}

/* The cube: a fixed turn (Ry 30 degrees after Rx 20 degrees, 4.12), lit from the upper left. */
#define S 60
static const int16_t corner[8][3] = {{-S, -S, -S}, {S, -S, -S}, {-S, S, -S}, {S, S, -S},
                                     {-S, -S, S},  {S, -S, S},  {-S, S, S},  {S, S, S}};
static const uint8_t face[6][4] = {{0, 1, 2, 3}, {5, 4, 7, 6}, {4, 0, 6, 2}, {1, 5, 3, 7}, {4, 5, 0, 1}, {2, 3, 6, 7}};
static const int8_t normal[6][3] = {{0, 0, -1}, {0, 0, 1}, {-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}};
static const int16_t turn[9] = {3547, 700, 1924, 0, 3849, -1401, -2048, 1213, 3333};

static void draw_cube(int32_t x) {
    set_matrix(turn);
    set_translation(x, -20, 520);
    for (int f = 0; f < 6; f++) {
        const uint8_t* q = face[f];
        const int8_t* n = normal[f];
        const int32_t nx = turn[0] * n[0] + turn[1] * n[1] + turn[2] * n[2];
        const int32_t ny = turn[3] * n[0] + turn[4] * n[1] + turn[5] * n[2];
        const int32_t nz = turn[6] * n[0] + turn[7] * n[1] + turn[8] * n[2];
        /* Lighting before the corners: NCCS works on V0, which the quad loads afterwards. */
        MTC2(0, (uint32_t)(nx & 0xFFFF) | (uint32_t)ny << 16);
        MTC2(1, nz);
        MTC2(6, 0x282020E0);
        COP2(0x4B08041B); /* NCCS: RGBC x (ambient + light) */
        uint32_t rgb;
        MFC2(22, rgb);
        quad(corner[q[0]], corner[q[1]], corner[q[2]], corner[q[3]], rgb, 1);
    }
}

static void gte_setup(void) {
    scene_gte_setup(300);
    for (int r = 0; r < 6; r++)
        for (int c = 0; c < 9; c++) {
            grid[r][c][0] = (int16_t)(-400 + 100 * c);
            grid[r][c][1] = 110;
            grid[r][c][2] = (int16_t)(450 + 100 * r);
        }
}

int main(void) {
    scene_display_on();
    GP0 = 0xE1000400; /* drawing to the display area allowed */
    gte_setup();
    DPCR |= 0x00000800; /* GPU DMA channel on */
    guest_puts("fg_cube: running\n");
    int frame = 0;
    for (;;) {
        const int buf = frame & 1;
        const int y0 = buf * 240;
        scene_draw_into(y0);
        scene_ot_clear(ot, OT_LEN);
        next_packet = packets;
        /* A backdrop rectangle (not a fill): the in-between frames draw it again. */
        rect(0, 0, 320, 240, 0x301808, OT_LEN - 1);
        draw_ground();
        const int k = frame % 16 < 8 ? frame % 16 : 16 - frame % 16;
        draw_cube(-80 + STEP * k);
        rect(240, 216, 64, 12, 0x00E0E0, 1); /* HUD, clear of the notices at the top left */
        scene_ot_send(ot, OT_LEN);
        /* Four VBlanks a game frame, so that even a slow software rasteriser leaves room for
         * in-between frames; this buffer is shown from the fourth. */
        for (int v = 0; v < 4; v++) scene_wait_vblank();
        GP1 = 0x05000000 | (uint32_t)(y0 << 10);
        frame++;
    }
    return 0;
}
