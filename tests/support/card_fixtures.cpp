// Memory-card image fixtures (see the header).
#include "tests/support/card_fixtures.h"

#include <cstring>

#include "sio/card_image.h"

namespace psx_test {

namespace {
// Builds a card image in memory: the image is formatted, then each save overwrites the directory
// frames and data blocks of its chain. Directory frame n describes block n, so one block number
// finds both.
constexpr size_t kBlock = 8192;
}

std::string card_with_saves(const std::vector<CardSaveSpec>& saves) {
    std::string card(SIO_CARD_IMAGE_SIZE, '\0');
    auto* bytes = reinterpret_cast<uint8_t*>(card.data());
    sio_card_image_format(bytes);
    for (const CardSaveSpec& s : saves) {
        for (size_t i = 0; i < s.blocks.size(); ++i) {
            uint8_t* f = bytes + s.blocks[i] * SIO_CARD_FRAME;
            std::memset(f, 0, SIO_CARD_FRAME);
            // The first-block test wins, so a one-block save gets 0x51, not 0x53.
            f[0] = i == 0 ? 0x51 : i + 1 == s.blocks.size() ? 0x53 : 0x52;
            if (i == 0) {
                const uint32_t size = static_cast<uint32_t>(s.blocks.size() * kBlock);
                for (int k = 0; k < 4; ++k) f[4 + k] = static_cast<uint8_t>(size >> (8 * k));
                std::strncpy(reinterpret_cast<char*>(f + 0x0A), s.name, 20);
            }
            // Links count blocks from 0, the spec from 1: for blocks {3, 5}, frame 3 stores 4 and
            // frame 5 stores 0xFFFF, the chain's end.
            const uint16_t next = i + 1 < s.blocks.size() ? static_cast<uint16_t>(s.blocks[i + 1] - 1) : 0xFFFF;
            f[8] = static_cast<uint8_t>(next);
            f[9] = static_cast<uint8_t>(next >> 8);
            uint8_t sum = 0;
            // XOR of the bytes before the last, so it must follow the other field writes.
            for (int k = 0; k < SIO_CARD_FRAME - 1; ++k) sum ^= f[k];
            f[SIO_CARD_FRAME - 1] = sum;
            uint8_t* data = bytes + s.blocks[i] * kBlock;
            std::memset(data, s.fill, kBlock);
            data[0] = static_cast<uint8_t>(i);
        }
    }
    return card;
}

std::string card_block(const std::string& card, int block) { return card.substr(block * kBlock, kBlock); }

}  // namespace psx_test
