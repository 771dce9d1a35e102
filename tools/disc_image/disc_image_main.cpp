// disc_image: turns a 2048-byte ISO 9660 image into a raw BIN (Mode 1 or Mode 2 Form 1) with a
// one-track cue sheet, optionally followed by a generated audio track in its own BIN.
//   disc_image <in.iso> <out.bin> <out.cue> [mode1|mode2] [audio-sectors]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tools/disc_image/disc_sectors.h"

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: disc_image <in.iso> <out.bin> <out.cue> [mode1|mode2] [audio-sectors]\n");
        return 2;
    }
    const auto iso = disc_image::read_file(argv[1]);
    if (iso.empty()) {
        std::fprintf(stderr, "disc_image: cannot read %s\n", argv[1]);
        return 1;
    }
    const bool mode1 = argc > 4 && std::string(argv[4]) == "mode1";
    const auto raw = disc_image::raw_from_cooked(iso, 0, mode1 ? disc_image::SectorMode::Mode1 : disc_image::SectorMode::Mode2Form1);
    if (!disc_image::write_file(argv[2], raw)) return 1;
    const std::string bin_name = std::filesystem::path(argv[2]).filename().string();
    std::string cue = "FILE \"" + bin_name + "\" BINARY\r\n  TRACK 01 " + (mode1 ? "MODE1/2352" : "MODE2/2352") +
                      "\r\n    INDEX 01 00:00:00\r\n";
    const long audio = argc > 5 ? std::strtol(argv[5], nullptr, 10) : 0;
    if (audio > 0) {
        const std::string abin = std::string(argv[2]) + ".track02.bin";
        if (!disc_image::write_file(abin, disc_image::audio_sectors(static_cast<uint32_t>(audio), 2))) return 1;
        cue += "FILE \"" + std::filesystem::path(abin).filename().string() +
               "\" BINARY\r\n  TRACK 02 AUDIO\r\n    INDEX 00 00:00:00\r\n    INDEX 01 00:02:00\r\n";
    }
    if (!disc_image::write_file(argv[3], std::vector<uint8_t>(cue.begin(), cue.end()))) return 1;
    return 0;
}
