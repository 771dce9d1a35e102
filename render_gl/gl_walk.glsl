// The software rasteriser's triangle and line walk in GLSL, shared by the OpenGL and Vulkan
// untextured programs: which sub-sample points a primitive covers and the 5-bit colour the walker
// gives each, in its single-precision arithmetic reproduced in integers, so that the hardware
// renderers' words at 1x are the rasteriser's. s is the internal scale; corners t0..t2 lie on the
// sub-sample grid, colours k0..k2 are 5-bit channel triples.
// Highest set bit of v (0 < v < 2^24), read from the exponent of its exact float.
int msb(int v) { return (floatBitsToInt(float(v)) >> 23) - 127; }
// fl(n / d) for 0 <= n <= d < 2^16 as (m, s), the value m * 2^-s with m below 2^24: the quotient's
// first 26 bits by two integer divisions, rounded to 24 to nearest with ties to even. Without loops,
// so that a driver's compiler has nothing to unroll.
ivec2 fl_div(int n, int d) {
    if (n == 0) return ivec2(0, 0);
    int e = msb(d) - msb(n);
    int r = n << e;
    if (r < d) { r <<= 1; e++; }                   // r / d in [1, 2): n / d = (r / d) 2^-e
    int a = (r << 13) / d, rem = (r << 13) - a * d;  // 14 bits
    int b = (rem << 12) / d, rem2 = (rem << 12) - b * d;
    int q = (a << 12) | b;                          // floor(r 2^25 / d), 26 bits
    int m = q >> 2, s = e + 23;
    bool guard = (q & 2) != 0, sticky = (q & 1) != 0 || rem2 != 0;
    if (guard && (sticky || (m & 1) != 0)) m++;
    if (m == (1 << 24)) { m >>= 1; s--; }
    return ivec2(m, s);
}
// int(float(k) * f) per channel for f from fl_div: the product rounded to single precision (to
// nearest, ties to even), then truncated. f <= 1 keeps the exponent s - t above 0.
ivec3 fl_mul_trunc(ivec3 k, ivec2 f) {
    uvec3 p = uvec3(abs(k)) * uint(f.x);
    ivec3 t = max(ivec3(0), (floatBitsToInt(vec3(p)) >> 23) - 150);  // bits beyond 24; float(p) may round up
    ivec3 over = ivec3(greaterThan(t, ivec3(0)));
    t -= over * ivec3(lessThan(p >> uvec3(max(t - 1, 0)), uvec3(1u << 24)));
    over = ivec3(greaterThan(t, ivec3(0)));
    uvec3 q = p >> uvec3(t), rem = p - (q << uvec3(t));
    uvec3 half_ulp = uvec3(over) << uvec3(max(t - 1, 0));
    q += uvec3(over) * (uvec3(greaterThan(rem, half_ulp)) | (uvec3(equal(rem, half_ulp)) & (q & 1u)));
    return sign(k) * ivec3(q >> uvec3(min(f.y - t, ivec3(31))));
}
int ceil_div(int a, int b) { return a >= 0 ? (a + b - 1) / b : -((-a) / b); }   // b > 0
int floor_div(int a, int b) { return a >= 0 ? a / b : -((b - 1 - a) / b); }  // b > 0
ivec3 walk_step(ivec3 p, ivec3 q, ivec2 f) { return p + fl_mul_trunc(q - p, f); }
// x of the edge from a to b (a.y < b.y) on row y, rounded up.
int edge_x(ivec2 a, ivec2 b, int y) { return a.x + ceil_div((y - a.y) * (b.x - a.x), b.y - a.y); }

// Whether the triangle T, M, B (sorted by row) covers grid point q.
bool tri_covers(ivec2 T, ivec2 M, ivec2 B, ivec2 q) {
    if (q.y < T.y || q.y >= B.y) return false;
    bool upper = q.y < M.y;
    int xl = edge_x(T, B, q.y), xs = upper ? edge_x(T, M, q.y) : edge_x(M, B, q.y);
    return q.x >= min(xl, xs) && q.x < max(xl, xs);
}
// The walker's colour at grid point q, moved first into the triangle's rows and its row's span.
ivec3 tri_colour(ivec2 T, ivec2 M, ivec2 B, ivec3 kt, ivec3 km, ivec3 kb, ivec2 q, int unit) {
    int y = clamp(q.y, T.y, B.y - 1);
    bool upper = y < M.y;
    ivec2 sp = upper ? T : M, sq = upper ? M : B;
    int xl = edge_x(T, B, y), xs = edge_x(sp, sq, y);
    ivec3 along = walk_step(kt, kb, fl_div(y - T.y, B.y - T.y));
    ivec3 beside = walk_step(upper ? kt : km, upper ? km : kb, fl_div(y - sp.y, sq.y - sp.y));
    int L = min(xl, xs), R = max(xl, xs);
    ivec3 kl = xl <= xs ? along : beside, kr = xl <= xs ? beside : along;
    if (R <= L) return kl;
    return clamp(walk_step(kl, kr, fl_div(clamp(q.x, L, R - 1) - L, R - L)), 0, 31 * unit);
}
// The triangle's colour at window point q (units of `unit` per 5-bit step); false when not
// covered. Above 1x a triangle whose corners lie on the VRAM grid is coloured between the VRAM
// pixels' own walk colours, so that the top-left sample of every block, which the pack reads, is
// the 1x word; corners off that grid (precise ones) are walked on the sub-sample grid.
bool walk_triangle(ivec2 q, int unit, int s, ivec2 t0, ivec2 t1, ivec2 t2, ivec3 k0, ivec3 k1, ivec3 k2, out ivec3 k) {
    ivec2 P[3] = ivec2[3](t0, t1, t2);
    ivec3 K[3] = ivec3[3](k0 * unit, k1 * unit, k2 * unit);
    // Rows sorted as the walker sorts them, equal rows keeping their order.
    int o0 = 0, o1 = 1, o2 = 2, t;
    if (P[o1].y < P[o0].y) { t = o0; o0 = o1; o1 = t; }
    if (P[o2].y < P[o1].y) { t = o1; o1 = o2; o2 = t; }
    if (P[o1].y < P[o0].y) { t = o0; o0 = o1; o1 = t; }
    ivec2 T = P[o0], M = P[o1], B = P[o2];
    if (!tri_covers(T, M, B, q)) return false;
    k = K[0];
    if (K[0] == K[1] && K[0] == K[2]) return true;
    // Off the VRAM grid, or at 1x, the walk at q itself; else between the VRAM pixels around q,
    // as many as q lies between (one loop, not four copies of the walk).
    ivec2 n0 = ivec2(floor_div(q.x, s), floor_div(q.y, s));
    ivec2 off = (T - (T / s) * s) | (M - (M / s) * s) | (B - (B / s) * s);
    ivec2 at = q, f = ivec2(0);
    if (s > 1 && off == ivec2(0)) {
        T /= s;
        M /= s;
        B /= s;
        at = n0;
        f = q - n0 * s;
    }
    int nx = f.x != 0 ? 2 : 1, n = nx * (f.y != 0 ? 2 : 1);
    vec3 c[4];
    for (int i = 0; i < n; i++) c[i] = vec3(tri_colour(T, M, B, K[o0], K[o1], K[o2], at + ivec2(i % nx, i / nx), unit));
    vec2 w = vec2(f) / float(s);
    vec3 top = nx == 2 ? mix(c[0], c[1], w.x) : c[0];
    vec3 bottom = n == 4 ? mix(c[2], c[3], w.x) : (n == 2 && nx == 1 ? c[1] : top);
    k = ivec3(floor(mix(top, bottom, w.y) + 0.5));
    return true;
}

// The line's colour at native pixel p (units as above); false when its walk does not pass p.
bool walk_line(ivec2 p, int unit, int s, ivec2 t0, ivec2 t1, ivec3 k0, ivec3 k1, out ivec3 k) {
    ivec2 a = t0 / s, b = t1 / s;
    int dx = abs(b.x - a.x), dy = abs(b.y - a.y);
    int sx = a.x < b.x ? 1 : -1, sy = a.y < b.y ? 1 : -1;
    int n;
    if (dx >= dy) {  // every step moves x; y moves once the error passes half a pixel
        n = (p.x - a.x) * sx;
        if (n < 0 || n > dx) return false;
        if (p.y != a.y + sy * (dx == 0 ? 0 : (2 * dy * n + dx) / (2 * dx))) return false;
    } else {
        n = (p.y - a.y) * sy;
        if (n < 0 || n > dy) return false;
        if (p.x != a.x + sx * ((2 * dx * n + dy) / (2 * dy))) return false;
    }
    int l = max(max(dx, dy), 1);
    ivec3 d = (k1 - k0) * unit;
    k = k0 * unit + sign(d) * ((n * abs(d)) / l);
    return true;
}
