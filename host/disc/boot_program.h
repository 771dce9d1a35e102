// The disc's boot program as session start reads it: SYSTEM.CNF's BOOT file, read through the
// disc reader, with what is wrong with the image when it cannot be read. The one disc check the
// start and the launcher's disc row both make, so a disc the launcher calls good also starts.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct DiscBootProgram {
    std::vector<uint8_t> exe;  // the boot file, at most a header and main RAM's worth
    std::string name;          // its name on the disc ("DEMO.EXE"); empty without a BOOT line
    std::string why;           // why there is no program (empty when `exe` holds one)
    std::string damage;        // what is wrong with the image (cut short, ...); empty when nothing
};

DiscBootProgram disc_read_boot_program(const std::string& disc);

// The check's verdict: 3 refused (`damage` kept the program from being read), 2 warning (the
// program reads but the image is damaged), 1 ok, 0 nothing to say (no BOOT line on a sound image:
// other checks decide). `detail` receives the sentence for the player.
int disc_boot_program_verdict(const DiscBootProgram& p, std::string* detail);
