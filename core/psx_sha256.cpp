// SHA-256 compression and padding. Whole blocks are compressed straight from the caller's
// buffer; only a partial block is copied into the context.
#include "core/psx_sha256.h"

#include <cstring>

namespace {

// The 64 round constants followed by the eight initial hash values.
const uint32_t K[72] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
    0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19,
};

// n must lie between 1 and 31: a 0 would shift left by 32, which is undefined for a 32-bit value.
inline uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// Folds one 64-byte block into the state and leaves the byte count and pending buffer alone.
// Reading single bytes lets b have any alignment and gives the big-endian words SHA-256 needs on
// any host.
void block(PsxSha256Ctx* ctx, const uint8_t* b) {
    uint32_t w[64];
    for (int i = 0; i < 16; i++)
        w[i] = uint32_t(b[4 * i]) << 24 | uint32_t(b[4 * i + 1]) << 16 |
               uint32_t(b[4 * i + 2]) << 8 | uint32_t(b[4 * i + 3]);
    // Each new word draws on those 2, 7, 15 and 16 places back, so they must be built in rising
    // order. The sums are meant to wrap at 32 bits.
    for (int i = 16; i < 64; i++) {
        uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = ctx->state[0], bb = ctx->state[1], c = ctx->state[2], d = ctx->state[3];
    uint32_t e = ctx->state[4], f = ctx->state[5], g = ctx->state[6], h = ctx->state[7];
    for (int i = 0; i < 64; i++) {
        uint32_t S1 = rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25);
        uint32_t ch = (e & f) ^ (~e & g);
        uint32_t t1 = h + S1 + ch + K[i] + w[i];
        uint32_t S0 = rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22);
        uint32_t maj = (a & bb) ^ (a & c) ^ (bb & c);
        uint32_t t2 = S0 + maj;
        // The variables shift from h upwards so that each copy reads a value not yet overwritten;
        // e takes the old d before d changes.
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = bb;
        bb = a;
        a = t1 + t2;
    }
    // Adding to the old state, not replacing it, chains this block to the ones before.
    ctx->state[0] += a;
    ctx->state[1] += bb;
    ctx->state[2] += c;
    ctx->state[3] += d;
    ctx->state[4] += e;
    ctx->state[5] += f;
    ctx->state[6] += g;
    ctx->state[7] += h;
}

}  // namespace

void psx_sha256_init(PsxSha256Ctx* ctx) {
    std::memcpy(ctx->state, K + 64, sizeof ctx->state);
    ctx->byte_count = 0;
    ctx->pending_len = 0;
}

// Input may come in pieces of any size. After 10 bytes, a call with 150 takes 54 to complete the
// pending block, compresses 64 directly and keeps 32.
void psx_sha256_update(PsxSha256Ctx* ctx, const void* data, size_t len) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    ctx->byte_count += len;
    if (ctx->pending_len != 0) {
        size_t take = 64 - ctx->pending_len;
        if (take > len) take = len;
        std::memcpy(ctx->pending + ctx->pending_len, p, take);
        ctx->pending_len += take;
        p += take;
        len -= take;
        // If the block is still short, all input has been used and len is 0, so the code below
        // cannot overwrite the pending bytes.
        if (ctx->pending_len == 64) {
            block(ctx, ctx->pending);
            ctx->pending_len = 0;
        }
    }
    while (len >= 64) {
        block(ctx, p);
        p += 64;
        len -= 64;
    }
    if (len > 0) {
        std::memcpy(ctx->pending, p, len);
        ctx->pending_len = len;
    }
}

// Changes the state while padding, so the context needs psx_sha256_init before it hashes another
// message.
void psx_sha256_final(PsxSha256Ctx* ctx, uint8_t out[32]) {
    uint8_t work[128] = {0};
    size_t p = static_cast<size_t>(ctx->pending_len);
    std::memcpy(work, ctx->pending, p);
    work[p] = 0x80;
    // The 0x80 byte and the 8-byte length need nine bytes: 55 pending bytes just fit in one block,
    // 56 need a second.
    size_t total = p <= 55 ? 64 : 128;
    uint64_t bits = ctx->byte_count * 8;
    // The length in bits goes last, high byte first: a 3-byte message puts 24 in work[63].
    for (int i = 0; i < 8; i++) work[total - 1 - i] = static_cast<uint8_t>(bits >> (8 * i));
    block(ctx, work);
    if (total == 128) block(ctx, work + 64);
    for (int i = 0; i < 8; i++) {
        out[4 * i] = static_cast<uint8_t>(ctx->state[i] >> 24);
        out[4 * i + 1] = static_cast<uint8_t>(ctx->state[i] >> 16);
        out[4 * i + 2] = static_cast<uint8_t>(ctx->state[i] >> 8);
        out[4 * i + 3] = static_cast<uint8_t>(ctx->state[i]);
    }
}

void psx_sha256_compute(const void* data, size_t len, uint8_t out[32]) {
    PsxSha256Ctx ctx;
    psx_sha256_init(&ctx);
    psx_sha256_update(&ctx, data, len);
    psx_sha256_final(&ctx, out);
}
