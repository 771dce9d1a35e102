// SHA-1 and SHA-256 for the launcher (see the header), on Nettle's implementations.
#include "launcher/model/launcher_digest.h"

#include <nettle/sha1.h>
#include <nettle/sha2.h>

#include <algorithm>

#include "platform/text_number.h"

namespace {

// Nettle takes size_t lengths; a 64-bit length is fed in pieces so no byte is dropped on hosts
// where size_t is narrower.
template <typename Ctx, typename Update>
void digest_feed(Ctx* ctx, Update update, const void* data, uint64_t len) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (len > 0) {
        const size_t step = (size_t)std::min<uint64_t>(len, (uint64_t)1 << 30);
        update(ctx, step, p);
        p += step;
        len -= step;
    }
}

}  // namespace

void vantorui_sha256_compute(const void* data, uint64_t len, uint8_t digest[32]) {
    if (!digest) return;
    sha256_ctx ctx;
    sha256_init(&ctx);
    if (data) digest_feed(&ctx, sha256_update, data, len);
    sha256_digest(&ctx, SHA256_DIGEST_SIZE, digest);
}

void vantorui_sha1_compute(const void* data, uint64_t len, uint8_t digest[20]) {
    if (!digest) return;
    sha1_ctx ctx;
    sha1_init(&ctx);
    if (data) digest_feed(&ctx, sha1_update, data, len);
    sha1_digest(&ctx, SHA1_DIGEST_SIZE, digest);
}

void vantorui_sha1_hex(const uint8_t digest[20], char out[41]) {
    if (!out) return;
    text_write_hex(out, digest, 20);
    out[40] = '\0';
}
