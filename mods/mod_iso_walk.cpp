// ISO 9660 path walk (see mod_iso_walk.h).
#include "mods/mod_iso_walk.h"

#include <algorithm>
#include <cctype>

namespace AmbertideV4 {

// Resolves a path on an ISO 9660 volume by reading one directory after another. For each path
// component the walk checks that the current entry is a directory of acceptable size, scans its
// sectors through the caller's read function and replaces the entry with the matching record,
// which becomes the place to search for the next component. The little- and big-endian readers
// decode the number fields of those records. The only state between components is the caller's
// entry, so its starting value must describe a directory, normally the root.
uint32_t mod_iso_le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
// The top byte is widened to unsigned before its shift, since a byte promoted to int and shifted
// by 24 could reach the sign bit. Bytes 00 00 08 00 give 2048.
uint32_t mod_iso_be32(const uint8_t* p) { return p[3] | p[2] << 8 | p[1] << 16 | uint32_t(p[0]) << 24; }

// The entry is both input and output. It is overwritten as each component is found, so after a
// false return it may describe a directory halfway down the path and must not be used as a result.
// An empty path, or one made of separators alone, returns true with the entry unchanged and
// without a read.
bool mod_iso_walk(const std::string& path, ModIsoEntry& entry, const ModIsoRules& rules,
                  const std::function<bool(uint32_t, uint8_t*)>& read) {
    uint8_t sector[2048];
    size_t i = 0;
    while (i < path.size()) {
        // With "DATA//X.BIN" the first cut is at 4 and i becomes 5, the second cut is at 5 and
        // gives an empty part that is skipped, and the third part is "X.BIN". A trailing separator
        // adds no component.
        const size_t cut = path.find_first_of("/\\", i);
        std::string part = path.substr(i, cut == std::string::npos ? std::string::npos : cut - i);
        i = cut == std::string::npos ? path.size() : cut + 1;
        if (part.empty()) continue;
        // The directory test runs before a component is looked up, not after it is found, so the
        // last component may be a file while a file in the middle of a path fails the walk.
        if ((rules.refuse_dots && (part == "." || part == "..")) || !entry.directory) return false;
        for (char& c : part) c = char(std::toupper(static_cast<unsigned char>(c)));
        // The sector count in 32 bits, as the volume's own fields are: a wrapped count is 0 and fails.
        const uint32_t sectors = (entry.size + 2047u) / 2048u;
        // A size of 2049 needs 2 sectors, and a size of 0 needs none and is refused here. The end
        // of the directory is added up in 64 bits so that a large LBA cannot wrap round and slip
        // under the limit.
        if (sectors == 0 || (rules.max_directory_bytes && entry.size > rules.max_directory_bytes) ||
            (rules.sector_limit && uint64_t(entry.lba) + sectors > rules.sector_limit))
            return false;
        bool found = false;
        uint32_t left = entry.size;
        for (uint32_t k = 0; k < sectors && !found; k++) {
            if (!read(entry.lba + k, sector)) return false;
            // With a bounded window a directory of 3000 bytes is scanned as 2048 bytes in its
            // first sector and 952 in its second. Without it, the whole of the last sector is
            // scanned.
            const uint32_t window = rules.bounded_window ? std::min<uint32_t>(2048, left) : 2048;
            left -= std::min<uint32_t>(2048, left);
            for (uint32_t off = 0; off < window;) {
                const uint8_t* rec = sector + off;
                const uint32_t len = rec[0];
                // Records do not cross a sector boundary, so a zero length byte means the rest of
                // this sector is padding. The scan goes on with the next sector instead of ending
                // the search.
                if (len == 0) break;
                // A record has 33 fixed bytes and at least one name byte, must end inside the
                // window and must be long enough for its name: a 9-byte name needs a length of at
                // least 42. The tests run in this order so that rec[32] is read after the record
                // is known to fit in the buffer.
                if (len <= 33 || len > window - off || len < 33u + rec[32]) return false;
                std::string name(reinterpret_cast<const char*>(rec + 33), rec[32]);
                // The one-byte names 0 and 1 stand for the directory itself and its parent. They
                // are kept out of the match, so a path cannot step to either of them.
                const bool self = rec[32] == 1 && (rec[33] == 0 || rec[33] == 1);
                // When there is no ';', find returns npos and the whole name stays; "X.BIN;1"
                // becomes "X.BIN". The path component is not cut this way, so one written with a
                // version matches nothing.
                name = name.substr(0, name.find(';'));
                for (char& c : name) c = char(std::toupper(static_cast<unsigned char>(c)));
                if (!self && name == part) {
                    // A record whose two copies disagree ends the walk as a defect; the search
                    // does not go on to a later record with the same name.
                    if (rules.both_orders && (mod_iso_le32(rec + 2) != mod_iso_be32(rec + 6) ||
                                              mod_iso_le32(rec + 10) != mod_iso_be32(rec + 14)))
                        return false;
                    // This has to come before the LBA is replaced on the next line, because it is
                    // built from the directory's own LBA. A record at offset 96 in the second
                    // sector of a directory at LBA 22 gives 23 * 2048 + 96 = 47200.
                    entry.record_position = uint64_t(entry.lba + k) * 2048 + off;
                    entry.lba = mod_iso_le32(rec + 2), entry.size = mod_iso_le32(rec + 10);
                    // Bit 1 of the flags byte marks a directory, and the next component depends on
                    // it.
                    entry.directory = (rec[25] & 2) != 0;
                    found = true;
                    break;
                }
                off += len;
            }
        }
        if (!found) return false;
    }
    return true;
}

}  // namespace AmbertideV4
