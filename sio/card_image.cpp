// Memory-card image format (see the header).
#include "sio/card_image.h"

#include <string.h>

// Writes blank card images and reads, lists and copies the saves in them through the directory
// frames of block 0. Counting, listing and copying begin with the same header test and give up if
// it fails. Listing and copying both rely on one chain walk, which turns a first block into an
// ordered list of block numbers or rejects the save. A copy then gives the blocks new places, so
// it must rewrite each directory frame's link and checksum as well as move the data.
void sio_card_image_format(uint8_t* image) {
    if (!image) return;
    memset(image, 0, 64 * SIO_CARD_FRAME);
    memset(image + 64 * SIO_CARD_FRAME, 0xFF, SIO_CARD_IMAGE_SIZE - 64 * SIO_CARD_FRAME);
    uint8_t* header = image;
    header[0] = 'M';
    header[1] = 'C';
    // The last byte of a frame is the XOR of the 127 before it: 'M' ^ 'C' is 0x4D ^ 0x43 = 0x0E.
    header[127] = 0x0E;
    for (int i = 1; i <= 15; ++i) {
        uint8_t* e = image + i * SIO_CARD_FRAME;
        e[0] = 0xA0;
        e[8] = e[9] = 0xFF;
        // The two 0xFF bytes cancel in the XOR, so the checksum equals the state byte.
        e[127] = 0xA0;
    }
    for (int i = 16; i <= 35; ++i) {
        uint8_t* e = image + i * SIO_CARD_FRAME;
        memset(e, 0xFF, 4);
        e[8] = e[9] = 0xFF;
    }
    // Must follow the header writes above, because frame 63 repeats the finished header.
    memcpy(image + 63 * SIO_CARD_FRAME, header, SIO_CARD_FRAME);
}

int sio_card_image_formatted(const uint8_t* image, size_t size) {
    return image && size >= SIO_CARD_IMAGE_SIZE && image[0] == 'M' && image[1] == 'C';
}

int sio_card_image_used_blocks(const uint8_t* image, size_t size, uint8_t used[15]) {
    // Cleared before the format test, so the caller gets fifteen zeros even when 0 is returned
    // early.
    if (used) memset(used, 0, 15);
    if (!sio_card_image_formatted(image, size)) return 0;
    int n = 0;
    for (int i = 1; i <= 15; ++i) {
        // Directory state 0x51 first, 0x52 middle, 0x53 last block of a save; 0xA0..0xA3 free.
        if ((image[i * SIO_CARD_FRAME] & 0xF0) != 0x50) continue;
        if (used) used[i - 1] = 1;
        ++n;
    }
    return n;
}

namespace {

constexpr int kBlockBytes = 8192;
constexpr uint8_t kFirst = 0x51, kMiddle = 0x52, kLast = 0x53;
constexpr uint16_t kNoNext = 0xFFFF;

const uint8_t* frame_of(const uint8_t* image, int block) { return image + block * SIO_CARD_FRAME; }
uint8_t* frame_of(uint8_t* image, int block) { return image + block * SIO_CARD_FRAME; }
uint16_t next_of(const uint8_t* frame) { return static_cast<uint16_t>(frame[8] | frame[9] << 8); }

// The blocks (1..15) of the save starting at `first`, in chain order; 0 when the chain is not
// whole. The next pointer counts blocks from 0, so block b follows as pointer b - 1.
int chain_of(const uint8_t* image, int first, int blocks[15]) {
    if (first < 1 || first > 15 || frame_of(image, first)[0] != kFirst) return 0;
    bool seen[16] = {};
    int n = 0, b = first;
    for (;;) {
        // Stops a looping chain, and also keeps n within the 15 entries of blocks.
        if (seen[b]) return 0;
        seen[b] = true;
        blocks[n++] = b;
        const uint16_t next = next_of(frame_of(image, b));
        const uint8_t state = frame_of(image, b)[0];
        // A one-block save ends while still marked first; a longer one must end on a last block.
        // Block 2 (0x51, pointer 4) then block 5 (0x53, pointer 0xFFFF) gives {2, 5} and returns
        // 2.
        if (next == kNoNext) return (n == 1 && state == kFirst) || (n > 1 && state == kLast) ? n : 0;
        if (next > 14 || (n > 1 && state != kMiddle)) return 0;
        b = next + 1;
        if (frame_of(image, b)[0] != kMiddle && frame_of(image, b)[0] != kLast) return 0;
    }
}

void frame_name(const uint8_t* frame, char out[21]) {
    memcpy(out, frame + 0x0A, 20);
    out[20] = 0;
}

void seal(uint8_t* frame) {
    uint8_t sum = 0;
    for (int k = 0; k < SIO_CARD_FRAME - 1; ++k) sum ^= frame[k];
    frame[SIO_CARD_FRAME - 1] = sum;
}

}  // namespace

int sio_card_image_list_saves(const uint8_t* image, size_t size, SioCardSave out[15]) {
    if (!out || !sio_card_image_formatted(image, size)) return 0;
    int n = 0;
    for (int b = 1; b <= 15; ++b) {
        int blocks[15];
        const int len = chain_of(image, b, blocks);
        if (!len) continue;
        const uint8_t* f = frame_of(image, b);
        SioCardSave& s = out[n++];
        s.first = b;
        s.blocks = len;
        // The top byte is widened before its shift, since 0x80 or more would not fit a signed int.
        s.size = static_cast<uint32_t>(f[4] | f[5] << 8 | f[6] << 16 | static_cast<uint32_t>(f[7]) << 24);
        frame_name(f, s.name);
    }
    return n;
}

int sio_card_image_copy_save(const uint8_t* src, int first, uint8_t* dst) {
    if (!sio_card_image_formatted(src, SIO_CARD_IMAGE_SIZE) || !sio_card_image_formatted(dst, SIO_CARD_IMAGE_SIZE))
        return SIO_CARD_COPY_NOT_FORMATTED;
    int from[15];
    const int len = chain_of(src, first, from);
    if (!len) return SIO_CARD_COPY_NO_SAVE;
    char name[21], other[21];
    frame_name(frame_of(src, first), name);
    int to[15], free_blocks = 0;
    for (int b = 1; b <= 15; ++b) {
        const uint8_t state = frame_of(dst, b)[0];
        if (state == kFirst) {
            frame_name(frame_of(dst, b), other);
            // Only the first-block state is needed here, so a save with a broken chain still holds
            // its name.
            if (strcmp(name, other) == 0) return SIO_CARD_COPY_NAME_TAKEN;
        }
        // Free and deleted frames (0xA0..0xA3) may be reused; every other state is kept.
        if ((state & 0xF0) == 0xA0 && free_blocks < len) to[free_blocks++] = b;
    }
    if (free_blocks < len) return SIO_CARD_COPY_NO_ROOM;
    for (int i = 0; i < len; ++i) {
        uint8_t* f = frame_of(dst, to[i]);
        memcpy(f, frame_of(src, from[i]), SIO_CARD_FRAME);
        // Links are rebuilt for the new places: a save put in blocks 3 and 7 gets pointer 6 in
        // frame 3 and 0xFFFF in frame 7.
        const uint16_t next = i + 1 < len ? static_cast<uint16_t>(to[i + 1] - 1) : kNoNext;
        f[8] = static_cast<uint8_t>(next);
        f[9] = static_cast<uint8_t>(next >> 8);
        // The pointer bytes just changed, so the copied checksum no longer holds.
        seal(f);
        memcpy(dst + to[i] * kBlockBytes, src + from[i] * kBlockBytes, kBlockBytes);
    }
    return SIO_CARD_COPY_OK;
}
