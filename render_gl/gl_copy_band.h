// How a VRAM-to-VRAM copy splits into bands of rows and pieces, shared by the OpenGL and Vulkan
// renderers. The console copies row after row, so a row whose source an earlier row of the copy
// wrote reads the new words; each band is a set of rows none of which reads another's
// destination, and can be copied at once through a snapshot. Plain arithmetic, no graphics state.
#pragma once

// The end (exclusive) of the band that starts at row a of an h-row copy from row sy to row dy.
inline int gl_copy_band_end(int sy, int dy, int h, int a) {
    int b = a + 1;
    while (b < h && b - a < 512 && ((((sy + b) & 511) - dy - a) & 511) >= b - a) b++;
    return b;
}

// Offsets in [0, len) where the source or the destination run passes the VRAM edge `size`, with 0
// and len: each interval between two of them is contiguous on both sides. Returns their count.
inline int gl_copy_edge_cuts(int src, int dst, int len, int size, int* out) {
    int n = 0;
    out[n++] = 0;
    int a = size - src, b = size - dst;
    if (a > b) {
        const int t = a;
        a = b;
        b = t;
    }
    if (a < len) out[n++] = a;
    if (b < len && b != a) out[n++] = b;
    out[n++] = len;
    return n;
}
