// CD-ROM P/Q parity (see cd_ecc.h). The 2064 protected bytes form 24 rows x 43 columns of 16-bit
// words, each byte plane coded separately: P codes the 86 columns (24 + 2 symbols), Q the 52
// diagonals of the 26-row matrix that includes the P rows (43 + 2 symbols). GF(2^8), 0x11D.
#include "cdrom/cd_ecc.h"

#include <cstring>

namespace {

struct Gf {
    uint8_t exp[512];
    uint8_t log[256];
    Gf() {
        unsigned x = 1;
        for (int i = 0; i < 255; ++i) {
            exp[i] = static_cast<uint8_t>(x);
            log[x] = static_cast<uint8_t>(i);
            x <<= 1;
            if (x & 0x100) x ^= 0x11D;
        }
        for (int i = 255; i < 512; ++i) exp[i] = exp[i - 255];
        log[0] = 0;
    }
    uint8_t mul(uint8_t a, uint8_t b) const { return (a && b) ? exp[log[a] + log[b]] : 0; }
    uint8_t div(uint8_t a, uint8_t b) const { return a ? exp[log[a] + 255 - log[b]] : 0; }
};

const Gf& gf() {
    static const Gf g;
    return g;
}

// Parity of an n-symbol vector whose symbols sit at data[idx(i)]: p0 and p1 make the symbol sum
// and the alpha-weighted sum (weights alpha^(n+1-i)) both zero.
template <typename Idx>
void rs_parity(const uint8_t* data, int n, Idx idx, uint8_t* p0, uint8_t* p1) {
    const Gf& g = gf();
    uint8_t s0 = 0, s1 = 0;
    for (int i = 0; i < n; ++i) {
        const uint8_t v = data[idx(i)];
        s0 ^= v;
        s1 ^= g.mul(v, g.exp[(n + 1 - i) % 255]);
    }
    const uint8_t a0 = g.div(static_cast<uint8_t>(s0 ^ s1), static_cast<uint8_t>(g.exp[1] ^ 1));
    *p0 = a0;
    *p1 = static_cast<uint8_t>(s0 ^ a0);
}

void compute(const uint8_t in[2352], uint8_t out_parity[276]) {
    uint8_t s[2352];
    std::memcpy(s, in, 2352);
    if (s[15] == 2) std::memset(s + 12, 0, 4);
    // P: column c (0..42), plane b; rows m at 12 + 2*(43m + c) + b.
    for (int c = 0; c < 43; ++c)
        for (int b = 0; b < 2; ++b) {
            uint8_t p0, p1;
            rs_parity(s, 24, [&](int m) { return 12 + 2 * (43 * m + c) + b; }, &p0, &p1);
            s[2076 + 2 * c + b] = p0;
            s[2076 + 86 + 2 * c + b] = p1;
        }
    // Q: diagonal d (0..25), plane b; words (44m + 43d) mod 1118.
    for (int d = 0; d < 26; ++d)
        for (int b = 0; b < 2; ++b) {
            uint8_t q0, q1;
            rs_parity(s, 43, [&](int m) { return 12 + 2 * ((44 * m + 43 * d) % 1118) + b; }, &q0, &q1);
            s[2248 + 2 * d + b] = q0;
            s[2248 + 52 + 2 * d + b] = q1;
        }
    std::memcpy(out_parity, s + 2076, 276);
}

}  // namespace

void cd_ecc_generate(uint8_t sector[2352]) {
    uint8_t parity[276];
    compute(sector, parity);
    std::memcpy(sector + 2076, parity, 276);
}

bool cd_ecc_verify(const uint8_t sector[2352]) {
    uint8_t parity[276];
    compute(sector, parity);
    return std::memcmp(sector + 2076, parity, 276) == 0;
}
