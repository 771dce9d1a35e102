// BIOS profiles: TOML files describing one console BIOS image for code generation (where the
// image lies, its program text, recompiler seeds, vector tables, aliases, copy regions,
// install slots, and the two kernel addresses the runtime's BIOS shortcuts need). Part of the
// configuration interface beside load_game_config; nothing in this build reads one at start-up.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace AmbertideV4 {

struct BiosVectorTable {
    uint32_t ram_addr = 0;
    int32_t index_reg = 0;
    uint32_t table_rom_addr = 0;
    int32_t table_count = 0;
    uint32_t table_ram_addr = 0;
};

struct BiosAlias {
    uint32_t ram_addr = 0;
    uint32_t target_key = 0;
};

struct BiosCopyRegion {
    std::string name;
    uint32_t rom_lo = 0;
    uint32_t rom_hi = 0;
    uint32_t ram_lo = 0;
    uint32_t runtime_base = 0;
    bool dispatch_ram = false;  // dispatch_key "ram" (else "rom")
    bool kernel_bless = false;
};

struct BiosInstallSlot {
    uint32_t ram_addr = 0;
    uint32_t len = 16;
    uint32_t resume = 0;  // 0 jalr, 1 fallthrough, 2 none
};

struct BiosProfile {
    std::filesystem::path profile_path;
    std::filesystem::path project_root;
    std::string name;
    std::string id;
    std::filesystem::path rom;
    uint32_t load_address = 0;
    uint32_t entry_pc = 0;
    uint32_t text_size = 0;
    std::string sha256;
    bool redistributable = false;
    std::filesystem::path seeds;
    std::filesystem::path out_dir;
    bool strict = true;
    std::string out_stem;
    std::vector<BiosVectorTable> bios_vectors;
    std::vector<BiosAlias> bios_aliases;
    std::vector<BiosCopyRegion> copy_regions;
    std::vector<BiosInstallSlot> install_slots;
    uint32_t shell_entry_phys = 0;   // non-zero enables the boot skip
    uint32_t deliver_event_ret = 0;  // non-zero enables the kernel-call shortcut tier
};

// Reads the profile at `path`; throws std::runtime_error naming the profile's absolute path.
BiosProfile load_bios_config(const std::filesystem::path& path);

}  // namespace AmbertideV4
