// Fuzz target: SYSTEM.CNF as the boot and the disc identity read it. The input is the file's text;
// the BOOT path is taken with three output sizes and the serial scanned, and what they return
// must have the shape their callers rely on.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cdrom/disc_identity.h"
#include "exec/interp_bios_backend.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    for (const size_t cap : {size_t(1), size_t(12), size_t(256)}) {
        char out[256];
        std::memset(out, 0x7F, sizeof out);
        if (!psx_interp_system_cnf_boot_path(text, size, out, cap)) continue;
        const size_t n = strnlen(out, cap);
        if (n == 0 || n >= cap) std::abort();
        if (std::strpbrk(out, "; \t\r\n") || out[0] == '\\' || out[0] == '/') std::abort();
    }
    const std::string serial = AmbertideV4::disc_identity_detail::scan_boot_serial(data, size);
    if (!serial.empty() && (serial.size() != 10 || serial[4] != '-')) std::abort();
    (void)AmbertideV4::disc_identity_detail::region_from_serial(serial);
    return 0;
}
