// Donor media: a resource the player supplies from their own copy of another product, loaded into
// one immutable buffer and proved identical to what the mod's author used (load_mod_media, in
// mod_packages.h, called by catalog resolution), and a read-only ISO 9660 view over the raw
// Mode 2 form of such a disc. Any thread; nothing here keeps state.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "cdrom/iso_reader.h"

namespace AmbertideV4 {

// A psx-mode2 buffer: 2336 bytes per sector (subheader, user data, EDC/ECC); owns nothing.
struct ModMode2Disc {
    const uint8_t* data = nullptr;
    uint64_t size = 0;

    // A regular file of the volume: its first LBA and byte size. False on any defect.
    bool find(const std::string& path, uint32_t& lba, uint32_t& size) const;
    bool read(const std::string& path, std::vector<uint8_t>& out) const;
};

// The user data of one donor sector (Mode 1 or Mode 2); throws on a non-data or unreadable one.
void read_disc_sector(PS1::ISOReader& reader, uint32_t lba, uint8_t* out);

}  // namespace AmbertideV4
