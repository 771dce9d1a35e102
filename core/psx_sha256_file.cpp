// File hashing: streams the file through a 1 MiB stream buffer in 1 MiB reads, so whole disc
// images are fingerprinted without being loaded. There is no operating-system hash provider on
// this host, so the built-in routine always does the work; results are the same either way.
#include "core/psx_sha256.h"

#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

namespace {

constexpr size_t kChunk = 1u << 20;

PsxFileHashResult hash_file(const std::filesystem::path& path, uint8_t out[32]) {
    std::vector<char> stream_buf(kChunk, 0);
    std::ifstream in;
    in.rdbuf()->pubsetbuf(stream_buf.data(), static_cast<std::streamsize>(stream_buf.size()));
    in.open(path, std::ios::binary);
    if (in.fail()) return PSX_FILE_HASH_OPEN_FAILED;

    std::vector<char> read_buf(kChunk, 0);
    PsxSha256Ctx ctx;
    psx_sha256_init(&ctx);
    while (!in.fail() && !in.bad()) {
        in.read(read_buf.data(), static_cast<std::streamsize>(read_buf.size()));
        std::streamsize got = in.gcount();
        if (got > 0) psx_sha256_update(&ctx, read_buf.data(), static_cast<size_t>(got));
    }
    // A read that stops short of the end (an I/O error, or a folder opened as a file) is not a
    // digest of the file.
    if (in.bad() || !in.eof()) return PSX_FILE_HASH_READ_FAILED;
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
