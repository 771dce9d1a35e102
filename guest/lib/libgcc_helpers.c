/* 64-bit integer helpers that gcc calls on MIPS I instead of inlining: division, modulo and
 * shifts. Written on 32-bit halves only, so none of them can recurse into itself. */
#include <stdint.h>

typedef union {
    uint64_t u;
    int64_t s;
    struct {
        uint32_t lo, hi;
    } w;
} dw;

uint64_t __lshrdi3(uint64_t a, int b) {
    dw x = {.u = a}, r;
    if (b == 0) return a;
    if (b >= 32) {
        r.w.hi = 0;
        r.w.lo = x.w.hi >> (b - 32);
    } else {
        r.w.hi = x.w.hi >> b;
        r.w.lo = (x.w.lo >> b) | (x.w.hi << (32 - b));
    }
    return r.u;
}

uint64_t __ashldi3(uint64_t a, int b) {
    dw x = {.u = a}, r;
    if (b == 0) return a;
    if (b >= 32) {
        r.w.lo = 0;
        r.w.hi = x.w.lo << (b - 32);
    } else {
        r.w.lo = x.w.lo << b;
        r.w.hi = (x.w.hi << b) | (x.w.lo >> (32 - b));
    }
    return r.u;
}

int64_t __ashrdi3(int64_t a, int b) {
    dw x = {.s = a}, r;
    if (b == 0) return a;
    if (b >= 32) {
        r.w.hi = (uint32_t)((int32_t)x.w.hi >> 31);
        r.w.lo = (uint32_t)((int32_t)x.w.hi >> (b - 32));
    } else {
        r.w.hi = (uint32_t)((int32_t)x.w.hi >> b);
        r.w.lo = (x.w.lo >> b) | (x.w.hi << (32 - b));
    }
    return r.s;
}

/* Restoring shift-subtract division on 32-bit halves. */
static uint64_t udivmod64(uint64_t num, uint64_t den, uint64_t* rem) {
    dw n = {.u = num}, d = {.u = den}, q = {.u = 0}, r = {.u = 0};
    if (d.w.hi == 0 && d.w.lo == 0) {
        /* Division by zero has no defined result; mirror the hardware divider's all-ones. */
        if (rem) *rem = num;
        return ~(uint64_t)0;
    }
    for (int i = 63; i >= 0; i--) {
        /* r = (r << 1) | bit i of n */
        r.w.hi = (r.w.hi << 1) | (r.w.lo >> 31);
        r.w.lo = (r.w.lo << 1) | ((i >= 32 ? n.w.hi >> (i - 32) : n.w.lo >> i) & 1u);
        if (r.w.hi > d.w.hi || (r.w.hi == d.w.hi && r.w.lo >= d.w.lo)) {
            uint32_t borrow = r.w.lo < d.w.lo;
            r.w.lo -= d.w.lo;
            r.w.hi -= d.w.hi + borrow;
            if (i >= 32) q.w.hi |= 1u << (i - 32);
            else q.w.lo |= 1u << i;
        }
    }
    if (rem) *rem = r.u;
    return q.u;
}

uint64_t __udivdi3(uint64_t a, uint64_t b) { return udivmod64(a, b, 0); }

uint64_t __umoddi3(uint64_t a, uint64_t b) {
    uint64_t r;
    udivmod64(a, b, &r);
    return r;
}

int64_t __divdi3(int64_t a, int64_t b) {
    int neg = (a < 0) != (b < 0);
    uint64_t ua = a < 0 ? (uint64_t)0 - (uint64_t)a : (uint64_t)a;
    uint64_t ub = b < 0 ? (uint64_t)0 - (uint64_t)b : (uint64_t)b;
    uint64_t q = udivmod64(ua, ub, 0);
    return neg ? (int64_t)((uint64_t)0 - q) : (int64_t)q;
}

int64_t __moddi3(int64_t a, int64_t b) {
    uint64_t ua = a < 0 ? (uint64_t)0 - (uint64_t)a : (uint64_t)a;
    uint64_t ub = b < 0 ? (uint64_t)0 - (uint64_t)b : (uint64_t)b;
    uint64_t r;
    udivmod64(ua, ub, &r);
    return a < 0 ? (int64_t)((uint64_t)0 - r) : (int64_t)r;
}
