// The software rasteriser's triangle and line walk in GLSL, shared by the OpenGL and Vulkan
// untextured programs: which sub-sample points a primitive covers and the 5-bit colour the walker
// gives each, in its single-precision arithmetic reproduced in integers, so that the hardware
// renderers' words at 1x are the rasteriser's. s is the internal scale; corners t0..t2 lie on the
// sub-sample grid, colours k0..k2 are 5-bit channel triples.
// floor(n / d) for 0 <= n < 2^30, 0 < d < 2^16, exactly: a float estimate (a driver's division
// need not be correctly rounded), its remainder's estimate, and a last step of one. A software GPU
// runs float division across its lanes but integer division one lane at a time.
int idiv(int n, int d) {
    float fd = float(d);
    int q = int(float(n) / fd);
    q += int(floor(float(n - q * d) / fd));
    int r = n - q * d;
    return q + (r < 0 ? -1 : (r >= d ? 1 : 0));
}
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
    int a = idiv(r << 13, d), rem = (r << 13) - a * d;  // 14 bits
    int b = idiv(rem << 12, d), rem2 = (rem << 12) - b * d;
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
int ceil_div(int a, int b) { return a >= 0 ? idiv(a + b - 1, b) : -idiv(-a, b); }   // b > 0
int floor_div(int a, int b) { return a >= 0 ? idiv(a, b) : -idiv(b - 1 - a, b); }  // b > 0
ivec2 floor_div2(ivec2 a, int b) { return ivec2(floor_div(a.x, b), floor_div(a.y, b)); }
ivec3 walk_step(ivec3 p, ivec3 q, ivec2 f) { return p + fl_mul_trunc(q - p, f); }
// x of the edge from a to b (a.y < b.y) on row y, rounded up.
int edge_x(ivec2 a, ivec2 b, int y) { return a.x + ceil_div((y - a.y) * (b.x - a.x), b.y - a.y); }
// Whether q.x >= edge_x(a, b, q.y): q on or right of the edge's exact x on its row, which is the
// same test for an integer q.x, without the division.
bool right_of(ivec2 a, ivec2 b, ivec2 q) { return (q.x - a.x) * (b.y - a.y) >= (q.y - a.y) * (b.x - a.x); }

// Whether the triangle T, M, B (sorted by row) covers grid point q: inside its rows (the bottom
// one left out) and right of exactly one of the row's two edges, which is the walker's span from
// the lesser rounded-up edge x up to, not including, the greater.
bool tri_covers(ivec2 T, ivec2 M, ivec2 B, ivec2 q) {
    if (q.y < T.y || q.y >= B.y) return false;
    return right_of(T, B, q) != (q.y < M.y ? right_of(T, M, q) : right_of(M, B, q));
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
// The corners' colours interpolated plainly (affine over the window) at q, rounded; the weights
// from the exact integer edge functions, so that every surface that holds q gives the same value.
ivec3 tri_plain(ivec2 p0, ivec2 p1, ivec2 p2, ivec3 k0, ivec3 k1, ivec3 k2, ivec2 q, int unit) {
    ivec2 e1 = p1 - p0, e2 = p2 - p0, r = q - p0;
    float area = float(e1.x * e2.y - e1.y * e2.x);
    if (area == 0.0) return k0;
    float w1 = float(r.x * e2.y - r.y * e2.x) / area, w2 = float(e1.x * r.y - e1.y * r.x) / area;
    vec3 c = vec3(k0) + w1 * vec3(k1 - k0) + w2 * vec3(k2 - k0);
    return clamp(ivec3(floor(c + 0.5)), 0, 31 * unit);
}
// The triangle's colour at window point q (units of `unit` per 5-bit step); false when not
// covered. Coverage is the walker's at every scale. At 1x the colour is the walker's; above 1x
// only the top-left sample of each VRAM pixel, which the pack reads, is walked (at the VRAM pixel,
// when the corners lie on the VRAM grid), and the other samples, and every sample of a triangle
// with corners off that grid, take plain interpolation. persp: the corners' colours blended by
// bary, the perspective-correct weights of the fragment, instead.
// The corners' order by row as the walker sorts them, equal rows keeping their order.
ivec3 tri_order(ivec2 t0, ivec2 t1, ivec2 t2) {
    ivec2 P[3] = ivec2[3](t0, t1, t2);
    int o0 = 0, o1 = 1, o2 = 2, t;
    if (P[o1].y < P[o0].y) { t = o0; o0 = o1; o1 = t; }
    if (P[o2].y < P[o1].y) { t = o1; o1 = o2; o2 = t; }
    if (P[o1].y < P[o0].y) { t = o0; o0 = o1; o1 = t; }
    return ivec3(o0, o1, o2);
}
bool tri_covers_at(ivec2 q, ivec2 t0, ivec2 t1, ivec2 t2, ivec3 o) {
    ivec2 P[3] = ivec2[3](t0, t1, t2);
    return tri_covers(P[o.x], P[o.y], P[o.z], q);
}
// The colour of a covered point q, o from tri_order.
ivec3 tri_walk_colour(ivec2 q, int unit, int s, ivec2 t0, ivec2 t1, ivec2 t2, ivec3 k0, ivec3 k1, ivec3 k2,
                      bool persp, vec3 bary, ivec3 o) {
    ivec2 P[3] = ivec2[3](t0, t1, t2);
    ivec3 K[3] = ivec3[3](k0 * unit, k1 * unit, k2 * unit);
    ivec2 T = P[o.x], M = P[o.y], B = P[o.z];
    if (K[0] == K[1] && K[0] == K[2]) return K[0];
    if (persp) {
        vec3 c = bary.x * vec3(K[0]) + bary.y * vec3(K[1]) + bary.z * vec3(K[2]);
        return clamp(ivec3(floor(c + 0.5)), 0, 31 * unit);
    }
    ivec2 at = q;
    if (s > 1) {
        ivec2 Ts = floor_div2(T, s), Ms = floor_div2(M, s), Bs = floor_div2(B, s);
        ivec2 off = (T - Ts * s) | (M - Ms * s) | (B - Bs * s);
        ivec2 n0 = floor_div2(q, s);
        if (off != ivec2(0) || q != n0 * s) return tri_plain(t0, t1, t2, K[0], K[1], K[2], q, unit);
        T = Ts;
        M = Ms;
        B = Bs;
        at = n0;
    }
    return tri_colour(T, M, B, K[o.x], K[o.y], K[o.z], at, unit);
}
bool walk_triangle(ivec2 q, int unit, int s, ivec2 t0, ivec2 t1, ivec2 t2, ivec3 k0, ivec3 k1, ivec3 k2,
                   bool persp, vec3 bary, out ivec3 k) {
    ivec3 o = tri_order(t0, t1, t2);
    if (!tri_covers_at(q, t0, t1, t2, o)) return false;
    k = tri_walk_colour(q, unit, s, t0, t1, t2, k0, k1, k2, persp, bary, o);
    return true;
}

// The console's triangle setup, for textured and untextured triangles: the attributes start at
// the core corner (the least x, then the least y), each gradient is the plane's slope n / d in a
// few fraction bits (11 for u and v, 12 for colours), truncated towards zero, and a pixel's value
// is the start's plus the steps to it, floored (colours from half a level up). The software
// rasteriser's SwPlanes::set_console is the same rule. Sums wrap in 32 bits as GLSL specifies,
// which leaves them exact: within a triangle the value itself is small. The gradients are made
// in the vertex stages, so that no fragment divides.
int tri_core(ivec2 t0, ivec2 t1, ivec2 t2) {
    int c = 0;
    ivec2 b = t0;
    if (t1.x < b.x || (t1.x == b.x && t1.y < b.y)) { c = 1; b = t1; }
    if (t2.x < b.x || (t2.x == b.x && t2.y < b.y)) c = 2;
    return c;
}
int tri_gradient(int n, int d, int bits) {  // d > 0
    uint a = uint(abs(n)), ud = uint(d);
    if (a < (1u << uint(32 - bits))) {
        int g = int((a << uint(bits)) / ud);
        return n < 0 ? -g : g;
    }
    // A fraction bit a step where |n| << bits would pass 32 bits (a large triangle at a high scale).
    uint g = a / ud, r = a - g * ud;
    for (int i = 0; i < bits; i++) {
        r <<= 1;
        g <<= 1;
        if (r >= ud) {
            r -= ud;
            g |= 1u;
        }
    }
    return n < 0 ? -int(g) : int(g);
}
// u and v at VRAM pixel q from the core corner t (texture coordinate c) and the gradients g
// (u's x and y, then v's).
ivec2 tex_plane_at(ivec2 q, ivec2 t, ivec2 c, ivec4 g) {
    ivec2 r = q - t;
    return c + (ivec2(g.x * r.x + g.y * r.y, g.z * r.x + g.w * r.y) >> 11);
}
// The exact planes' numerators (u's nx, ny, v's nx, ny) over d > 0 as the gradients.
ivec4 tex_gradients(ivec4 n, int d) {
    return ivec4(tri_gradient(n.x, d, 11), tri_gradient(n.y, d, 11), tri_gradient(n.z, d, 11), tri_gradient(n.w, d, 11));
}
// The colour at q from the core corner t (colour k) and the gradients gx, gy, held to 0..255.
ivec3 tex_colour_at(ivec2 q, ivec2 t, ivec3 k, ivec3 gx, ivec3 gy) {
    ivec2 r = q - t;
    return clamp(((k << 12) + gx * r.x + gy * r.y + 2048) >> 12, 0, 255);
}
// A triangle's colour gradients in x and y (corners t0..t2 of colours k0..k2, area not 0).
void colour_gradients(ivec2 t0, ivec2 t1, ivec2 t2, ivec3 k0, ivec3 k1, ivec3 k2, out ivec3 gx, out ivec3 gy) {
    ivec2 e1 = t1 - t0, e2 = t2 - t0;
    int d = e1.x * e2.y - e2.x * e1.y;
    int sg = d < 0 ? -1 : 1;
    d *= sg;
    ivec3 a = k1 - k0, b = k2 - k0;
    ivec3 nx = sg * (a * e2.y - b * e1.y), ny = sg * (b * e1.x - a * e2.x);
    gx = ivec3(tri_gradient(nx.x, d, 12), tri_gradient(nx.y, d, 12), tri_gradient(nx.z, d, 12));
    gy = ivec3(tri_gradient(ny.x, d, 12), tri_gradient(ny.y, d, 12), tri_gradient(ny.z, d, 12));
}
// A 24-bit Gouraud triangle's setup for its fragments (corners t0..t2 on the sample grid of scale
// s): c the core corner, its colour as 0xBBGGRR and 1 when every corner lies on the VRAM grid;
// the gradients per VRAM pixel (gx1, gy1, for the sample the pack reads) and per sample (gxs,
// gys: a higher scale keeps the rule per scaled pixel). A triangle of no area covers nothing.
void gouraud_setup(int s, ivec2 t0, ivec2 t1, ivec2 t2, ivec3 k0, ivec3 k1, ivec3 k2, out ivec4 c, out ivec3 gx1,
                   out ivec3 gy1, out ivec3 gxs, out ivec3 gys) {
    ivec2 T[3] = ivec2[3](t0, t1, t2);
    ivec3 K[3] = ivec3[3](k0, k1, k2);
    int i = tri_core(t0, t1, t2);
    ivec2 n0 = floor_div2(t0, s), n1 = floor_div2(t1, s), n2 = floor_div2(t2, s);
    bool grid = n0 * s == t0 && n1 * s == t1 && n2 * s == t2;
    c = ivec4(T[i], K[i].x | K[i].y << 8 | K[i].z << 16, grid ? 1 : 0);
    gxs = gys = gx1 = gy1 = ivec3(0);
    ivec2 e1 = t1 - t0, e2 = t2 - t0;
    if (e1.x * e2.y == e2.x * e1.y) return;
    colour_gradients(t0, t1, t2, k0, k1, k2, gxs, gys);
    gx1 = gxs;
    gy1 = gys;
    if (s > 1 && grid) colour_gradients(n0, n1, n2, k0, k1, k2, gx1, gy1);
}
// The 24-bit Gouraud triangle's 8-bit colour at sample q from its setup: on the VRAM grid above
// 1x, the VRAM pixel's, so that the words read back are the 1x ones.
ivec3 tri_plane_colour24(ivec2 q, int s, ivec4 c, ivec3 gx1, ivec3 gy1, ivec3 gxs, ivec3 gys) {
    ivec3 k = ivec3(c.z & 255, (c.z >> 8) & 255, c.z >> 16);
    ivec2 n = floor_div2(q, s);
    if (s > 1 && c.w != 0 && n * s == q) return tex_colour_at(n, floor_div2(c.xy, s), k, gx1, gy1);
    return tex_colour_at(q, c.xy, k, gxs, gys);
}
bool walk_triangle24(ivec2 q, int s, ivec2 t0, ivec2 t1, ivec2 t2, ivec4 c, ivec3 gx1, ivec3 gy1, ivec3 gxs,
                     ivec3 gys, out ivec3 k) {
    if (!tri_covers_at(q, t0, t1, t2, tri_order(t0, t1, t2))) return false;
    k = tri_plane_colour24(q, s, c, gx1, gy1, gxs, gys);
    return true;
}

// Whether the line's walk passes native pixel p, and then its step n of l: walked from its left
// end (swapped set when that is t1), every step one pixel along the major
// axis, the minor coordinate rounded to nearest, a half back towards the start when x is minor
// and on towards the end when y is.
bool line_step(ivec2 p, int s, ivec2 t0, ivec2 t1, out int n, out int l, out bool swapped) {
    swapped = t1.x < t0.x;
    ivec2 a = (swapped ? t1 : t0) / s, b = (swapped ? t0 : t1) / s;
    int dx = abs(b.x - a.x), dy = abs(b.y - a.y);
    int sx = a.x < b.x ? 1 : -1, sy = a.y < b.y ? 1 : -1;
    l = max(max(dx, dy), 1);
    if (dx >= dy) {
        n = (p.x - a.x) * sx;
        if (n < 0 || n > dx) return false;
        return p.y == a.y + sy * (dx == 0 ? 0 : idiv(2 * dy * n + dx, 2 * dx));
    }
    n = (p.y - a.y) * sy;
    if (n < 0 || n > dy) return false;
    return p.x == a.x + sx * idiv(2 * dx * n + dy - 1, 2 * dy);
}
// The line's colour at native pixel p, 15-bit (units as above) or, wide, 24-bit: the 15-bit colours
// step from the first point by whole fractions of the run; the 24-bit ones by their difference over
// the steps in 12-bit fraction, truncated, from the start's level plus one half. One walk and one
// set of divisions serves both, which a program holding both forms then pays once.
bool walk_line_any(ivec2 p, int unit, int s, ivec2 t0, ivec2 t1, ivec3 k0, ivec3 k1, bool wide, out ivec3 k) {
    int n, l;
    bool swapped;
    if (!line_step(p, s, t0, t1, n, l, swapped)) return false;
    ivec3 ka = wide ? (swapped ? k1 : k0) : k0 * unit;
    ivec3 d = wide ? ((swapped ? k0 : k1) - ka) << 12 : (k1 - k0) * unit;
    ivec3 m = wide ? abs(d) : (swapped ? l - n : n) * abs(d);
    ivec3 step = sign(d) * ivec3(idiv(m.x, l), idiv(m.y, l), idiv(m.z, l));
    k = wide ? ((ka << 12) + 2048 + n * step) >> 12 : ka + step;
    return true;
}
bool walk_line(ivec2 p, int unit, int s, ivec2 t0, ivec2 t1, ivec3 k0, ivec3 k1, out ivec3 k) {
    return walk_line_any(p, unit, s, t0, t1, k0, k1, false, k);
}
bool walk_line24(ivec2 p, int s, ivec2 t0, ivec2 t1, ivec3 k0, ivec3 k1, out ivec3 k) {
    return walk_line_any(p, 1, s, t0, t1, k0, k1, true, k);
}
