// File hashing: streams the file in 1 MiB reads, so whole disc
// images are fingerprinted without being loaded. There is no operating-system hash provider on
// this host, so the built-in routine always does the work; results are the same either way.
#include "core/psx_sha256.h"

#include "platform/regular_file.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t kChunk = 1u << 20;

PsxFileHashResult hash_file(const std::filesystem::path& path, uint8_t out[32]) {
    // Opened without blocking and refused unless regular: a FIFO named as a route or an image
    // would otherwise hang the caller, a folder would give no digest of anything.
    const int fd = psx_open_regular_file(path.c_str());
    if (fd < 0) return PSX_FILE_HASH_OPEN_FAILED;
    std::vector<char> read_buf(kChunk, 0);
    PsxSha256Ctx ctx;
    psx_sha256_init(&ctx);
    for (;;) {
        const ssize_t got = ::read(fd, read_buf.data(), read_buf.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            ::close(fd);
            return PSX_FILE_HASH_READ_FAILED;
        }
        if (got == 0) break;
        psx_sha256_update(&ctx, read_buf.data(), static_cast<size_t>(got));
    }
    ::close(fd);
    uint8_t digest[32];
    psx_sha256_final(&ctx, digest);
    std::memcpy(out, digest, sizeof digest);
    return PSX_FILE_HASH_OK;
}

}  // namespace

PsxFileHashResult psx_sha256_file(const std::filesystem::path& path, uint8_t out[32]) {
    try {
        return hash_file(path, out);
    } catch (...) {
        // Allocation failure or a stream exception: the file could not be read to its end.
        return PSX_FILE_HASH_READ_FAILED;
    }
}
