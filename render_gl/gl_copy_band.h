// How a VRAM-to-VRAM copy splits into bands of rows, shared by the OpenGL and Vulkan renderers.
// The console copies row after row, so a row whose source an earlier row of the copy wrote reads
// the new words; each band is a set of rows none of which reads another's destination, and can
// be copied at once through a snapshot. Plain arithmetic, no graphics state.
#pragma once

// The end (exclusive) of the band that starts at row a of an h-row copy from row sy to row dy.
inline int gl_copy_band_end(int sy, int dy, int h, int a) {
    int b = a + 1;
    while (b < h && b - a < 512 && ((((sy + b) & 511) - dy - a) & 511) >= b - a) b++;
    return b;
}
