/* One flat triangle whose corners the GTE projects onto half-pixel positions: identity rotation,
 * no translation, depth 600 and projection distance 300 halve every coordinate, so odd inputs
 * land on .5 before the console rounds them down. The words go from the GTE to a packet in RAM
 * and to the GPU by DMA, the way games send their geometry. */
#include "guest_gte.h"
#include "psx_guest.h"

static uint32_t ot[1];
static uint32_t pkt[5];

int main(void) {
    gte_plain_camera(160, 120, 300);
    MTC2(0, XYZ(101, 51));
    MTC2(1, 600);
    MTC2(2, XYZ(-41, 79));
    MTC2(3, 600);
    MTC2(4, XYZ(13, -93));
    MTC2(5, 600);
    COP2(0x4A280030); /* RTPT */
    uint32_t xy0, xy1, xy2;
    MFC2(12, xy0);
    MFC2(13, xy1);
    MFC2(14, xy2);

    gpu_plain_screen();
    pkt[0] = (4u << 24) | 0xFFFFFFu;
    pkt[1] = 0x20FFFFFFu; /* flat white triangle */
    pkt[2] = xy0;
    pkt[3] = xy1;
    pkt[4] = xy2;
    ot[0] = (uint32_t)pkt & 0xFFFFFFu;
    const int ok = gpu_send_list(&ot[0]);
    guest_puts(ok ? "DONE gte_subpixel\n" : "FAIL gte_subpixel DMA did not finish\n");
    return ok ? 0 : 1;
}
