// Fuzz target: the binding files beside the executable. A first byte 'K' makes the rest
// keybinds.ini, anything else input.ini (then also read as a source list); both are read the
// way start-up reads them. Key bindings must survive their own writer: saved and read again,
// the tables are the same.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/host/fuzz/fuzz_scratch.h"
#include "host/input/input_ini.h"
#include "host/input/psx_keybinds.h"

namespace {

const std::filesystem::path& folder() { return fuzz_scratch_dir("binds"); }

void put(const std::filesystem::path& p, const uint8_t* data, size_t size) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > (1u << 16)) return 0;
    const bool keys = data[0] == 'K';
    std::filesystem::remove(folder() / "input.ini");
    std::filesystem::remove(folder() / "keybinds.ini");
    put(folder() / (keys ? "keybinds.ini" : "input.ini"), data + 1, size - 1);
    psx_keybinds_reset();
    load_input_config((folder() / "prog").c_str());
    if (!keys) {
        (void)parse_source_list(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
        return 0;
    }
    uint32_t before[PSX_KEYBIND_PLAYERS][PSX_KEYBIND_INPUTS];
    std::memcpy(before, psx_keybinds_get(), sizeof before);
    psx_keybinds_save();
    psx_keybinds_reset();
    psx_keybinds_init((folder() / "input.ini").c_str());
    if (std::memcmp(before, psx_keybinds_get(), sizeof before) != 0) std::abort();
    return 0;
}
