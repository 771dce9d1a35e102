// The ISO 9660 path walk shared by the mod runtime's two volume views: the effective disc the
// game reads (mod_disc_files.cpp) and a donor's raw Mode 2 buffer (mod_media.cpp). The caller
// supplies the user data of each directory sector and the rules its view keeps; nothing is kept.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace AmbertideV4 {

struct ModIsoEntry {
    uint32_t lba = 0, size = 0;
    bool directory = true;
    uint64_t record_position = 0;  // user-data byte of the entry's directory record
};

struct ModIsoRules {
    // Only the directory's own bytes of its last sector hold records.
    bool bounded_window = false;
    // The little- and big-endian copies of a matched record's LBA and length must agree.
    bool both_orders = false;
    // "." and ".." components fail the walk instead of matching nothing.
    bool refuse_dots = false;
    uint32_t max_directory_bytes = 0;  // 0: any
    uint64_t sector_limit = 0;         // 0: any; else each directory must lie wholly below it
};

// Follows `path` ('/' or '\' between components, empty ones skipped, names compared upper-cased
// with the record's ";version" cut) from `entry` (the root); `entry` becomes the last component's.
// `read` fills the 2048 user bytes of a sector. False on a defect, a miss or a failed read.
bool mod_iso_walk(const std::string& path, ModIsoEntry& entry, const ModIsoRules& rules,
                  const std::function<bool(uint32_t lba, uint8_t* out)>& read);

uint32_t mod_iso_le32(const uint8_t* p);
uint32_t mod_iso_be32(const uint8_t* p);

}  // namespace AmbertideV4
