// Least form of the not-yet-landed devices: each init does nothing, and the drive "mounts" any
// image that exists so the mount check keeps its meaning until the drive controller lands.
#include "host/leastform_entry_devices.h"

#include <filesystem>
#include <string>

static std::string s_leastform_disc;

void dma_init(void) {}
void timers_init(void) {}
void interrupts_init(void) {}
void sio_init(void) {}
void cdrom_init(const char* disc_path) { s_leastform_disc = disc_path ? disc_path : ""; }
int cdrom_has_disc(void) {
    std::error_code ec;
    return !s_leastform_disc.empty() && std::filesystem::is_regular_file(s_leastform_disc, ec);
}
void cdrom_set_exception_probe(int (*)(void)) {}
void memcard_init_slots(const char*, const MemcardSlotConfig*) {}
void memcard_flush_all(void) {}
