// Disc identity: which disc the player chose (boot serial from SYSTEM.CNF, region, expected
// serial and CRC-32), whether its track layout is complete, and a TOC fingerprint of the track
// table. Never fails: problems become flags and one error sentence. Called by start-up and the
// launcher's disc check on their own thread; each call opens and closes its own readers. The
// image scan's result is kept per image (path, size, modification time) and expected serial.
#pragma once
#include <cstdint>
#include <istream>
#include <string>

namespace PS1 {
class ISOReader;
}

namespace AmbertideV4 {

struct DiscIdentity {
    bool opened = false;
    bool iso_found = false;
    std::string volume_id;
    std::string boot_serial;
    std::string region;
    bool has_expected_serial = false;
    bool serial_found = false;
    bool crc_computed = false;
    uint32_t crc32 = 0;
    bool has_expected_crc = false;
    bool crc_matches = false;
    bool via_cue = false;
    bool is_chd = false;
    bool fell_back = false;
    bool redirected = false;
    bool toc_opened = false;
    uint32_t track_count = 0;
    uint32_t leadout = 0;
    std::string toc_fingerprint;
    bool netplay_ok = true;
    std::string netplay_message;
    std::string error;
};

struct NetplayDiscExpect {
    bool require_full_cue = false;
    int32_t track_count = 0;
    bool check_leadout = false;
    uint32_t leadout = 0;
    std::string toc_fingerprint;
};

DiscIdentity identify_disc(const std::string& path, const std::string& expected_serial, uint32_t expected_crc,
                           bool compare_crc, bool compute_crc, const NetplayDiscExpect* require);
void apply_netplay_disc_expect(DiscIdentity& identity, const NetplayDiscExpect& require);
std::string disc_toc_fingerprint(PS1::ISOReader& reader);
// The canonical text the fingerprint hashes ("ambertide-toc-v1" ...), exposed for checks.
std::string disc_toc_text(PS1::ISOReader& reader);

namespace disc_identity_detail {
std::string scan_boot_serial(const uint8_t* bytes, size_t size);
std::string region_from_serial(const std::string& serial);
// CRC-32 of a stream of `size` bytes read in 1 MiB blocks; false (and *crc untouched) unless
// every byte was delivered.
bool crc_whole_stream(std::istream& in, int64_t size, uint32_t* crc);
}  // namespace disc_identity_detail

}  // namespace AmbertideV4
