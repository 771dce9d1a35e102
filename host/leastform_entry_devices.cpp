// Least form of the CD-ROM drive controller; the drive subsystem replaces it.
#include "host/leastform_entry_devices.h"

#include <filesystem>
#include <string>

static std::string s_leastform_disc;

void cdrom_init(const char* disc_path) { s_leastform_disc = disc_path ? disc_path : ""; }
int cdrom_has_disc(void) {
    std::error_code ec;
    return !s_leastform_disc.empty() && std::filesystem::is_regular_file(s_leastform_disc, ec);
}
void cdrom_set_exception_probe(int (*)(void)) {}
