// Memory-card images of ours with saves laid out block by block, for the card format's tests,
// the launcher's saves panel and the product runs that show or copy a save.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

namespace psx_test {

struct CardSaveSpec {
    const char* name;         // directory file name (up to 20 characters)
    std::vector<int> blocks;  // blocks 1..15 in chain order
    uint8_t fill;             // data bytes: fill, then the block's place in the chain
};

// A formatted 128 KiB card holding the given saves (first, middle and last frames chained, frame
// checksums set, each block's data distinct).
std::string card_with_saves(const std::vector<CardSaveSpec>& saves);
// The 8 KiB data block `block` (1..15) of a card image.
std::string card_block(const std::string& card, int block);

}  // namespace psx_test
