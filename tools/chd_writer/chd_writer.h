// CHD fixture writer: builds small CD CHD images (version 5 uncompressed or with one CD codec,
// or version 4 with Deflate) from raw 2352-byte sectors, for the disc tests, fuzz seeds and
// benchmarks. Writes the same layout the reader expects; not tuned for size or speed.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace chd_writer {

struct Track {
    std::string type = "MODE1_RAW";  // CHD track type (MODE1_RAW, MODE2_RAW, AUDIO, ...)
    uint32_t frames = 0;             // stored frames (a stored pregap included)
    uint32_t pregap = 0;
    std::string pgtype = "MODE1";    // begins with 'V' when the pregap is stored
    bool old_metadata = false;       // write a CHTR entry instead of CHT2
};

struct Options {
    uint32_t codec = 0;              // 0 (uncompressed) or a CHD codec tag (cdlz, cdzl, cdzs, cdfl)
    uint32_t frames_per_hunk = 8;
    bool strip_ecc = true;           // drop sync and parity of data sectors whose parity checks
    int version = 5;                 // 5, or 4 (whole-hunk Deflate, 16-byte map entries)
    bool dedupe = true;              // repeated hunks become references to the first copy
};

// `sectors` holds every stored frame's 2352 bytes in track order (audio little-endian, as in a
// BIN). Returns false with a reason in *err.
bool write_cd(const std::string& path, const std::vector<uint8_t>& sectors, const std::vector<Track>& tracks,
              const Options& opt, std::string* err);
// The same image in memory.
bool build_cd(std::vector<uint8_t>* out, const std::vector<uint8_t>& sectors, const std::vector<Track>& tracks,
              const Options& opt, std::string* err);

}  // namespace chd_writer
