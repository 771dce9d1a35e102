// BIOS profile reader (see bios_profile.h). Follows the game.toml reader's conventions: paths
// resolve against the project root, hexadecimal values are strings read with parse_hex, and
// every fault throws before a record exists.
#include "config/bios_profile.h"

#include "config/bios_rom_path.h"
#include "config/config_loader.h"
#include "config/config_read.h"
#include "config/project_paths.h"
#include "config/runtime_paths.h"

#include <fmt/format.h>

#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace AmbertideV4 {
namespace {

using cfg::has;
using cfg::Value;

// Being noreturn lets the loader use a value straight after its check, as with `program` below.
[[noreturn]] void fail(const std::string& message) { throw std::runtime_error(message); }

}  // namespace

// Fills a local record block by block and returns it only at the end, so a caller gets a complete
// profile or an exception. Optional keys that are absent leave the defaults of BiosProfile in
// place.
BiosProfile load_bios_config(const fs::path& given) {
    BiosProfile p;
    // A relative path is taken from the working directory, unlike the paths inside the profile,
    // which start from the project root.
    p.profile_path = host_path_is_absolute(given) ? given : fs::absolute(given);
    const std::string path = p.profile_path.string();
    std::error_code ec;
    // With the error-code form, a path that cannot be examined is reported as not found instead of
    // raising a filesystem exception.
    if (!fs::exists(p.profile_path, ec)) fail(fmt::format("config file not found: {}", path));
    p.project_root = find_project_root(p.profile_path);
    Value root;
    // Only syntax errors are reworded with the path here; other exceptions pass through unchanged.
    try {
        root = parse_toml_file(p.profile_path);
    } catch (const toml::syntax_error& e) {
        fail(fmt::format("TOML syntax error in {}: {}", path, e.what()));
    }
    if (has(root, "runtime"))
        fail(fmt::format("{}: a BIOS profile has no [runtime] block — it describes an image, not a "
                         "preference. Runtime options belong in game.toml / settings.toml. (The "
                         "BIOS-dependent HLE gating is expressed by [recompiler.runtime_exports]: "
                         "shell_entry_phys enables the boot-skip, deliver_event_ret enables the "
                         "kernel-call HLE tier.)",
                         path));
    // [program] wins when both blocks are present, and [game] is then ignored. The pointer refers
    // into `root`, which must therefore outlive `prog`.
    const Value* program = has(root, "program") ? &root.at("program")
                           : has(root, "game")  ? &root.at("game")
                                                : nullptr;
    if (!program) fail(fmt::format("{}: missing [program] (or [game]) block", path));
    const Value& prog = *program;
    p.name = cfg::str(prog, "name");
    if (has(prog, "id")) p.id = cfg::str(prog, "id");

    // Keeps the text as written in the profile, because the output stem may be derived from it
    // further down, whatever file the ROM path resolves to.
    std::string rom_text;
    if (has(prog, "rom"))
        rom_text = cfg::str(prog, "rom");
    else if (has(prog, "exe"))
        rom_text = cfg::str(prog, "exe");
    else
        fail(fmt::format("{}: [program] missing 'rom' or 'exe' field", path));
    p.rom = host_resolve(p.project_root, rom_text);
    // An empty path skips the ROM lookup and stays empty in the record.
    if (!p.rom.empty()) p.rom = resolve_bios_rom(p.rom);

    p.load_address = cfg::hex(prog, "load_address", "program.load_address");
    // Execution starts at the load address unless the profile says otherwise.
    p.entry_pc = has(prog, "entry_pc") ? cfg::hex(prog, "entry_pc", "program.entry_pc") : p.load_address;
    p.text_size = cfg::hex(prog, "text_size", "program.text_size");
    // The image block is optional, and so is each key in it.
    if (has(prog, "image")) {
        const Value& image = prog.at("image");
        if (has(image, "sha256")) p.sha256 = cfg::str(image, "sha256");
        if (has(image, "redistributable")) p.redistributable = cfg::boolean(image, "redistributable");
    }

    if (!has(root, "recompiler")) fail(fmt::format("{}: missing [recompiler] block", path));
    const Value& rc = root.at("recompiler");
    if (!has(rc, "seeds")) fail(fmt::format("{}: [recompiler] missing 'seeds' field", path));
    p.seeds = host_resolve(p.project_root, cfg::str(rc, "seeds"));
    // Without out_dir the output goes to "generated" under the project root.
    p.out_dir = host_resolve(p.project_root, has(rc, "out_dir") ? cfg::str(rc, "out_dir") : "generated");
    if (has(rc, "strict")) p.strict = cfg::boolean(rc, "strict");
    if (has(rc, "out_stem")) {
        p.out_stem = cfg::str(rc, "out_stem");
    } else {
        // Accepts either slash on any host, so "roms/bios.bin" and "roms\bios.bin" both hand
        // "bios.bin" to derive_out_stem. Text without a separator is passed whole.
        const size_t sep = rom_text.find_last_of("/\\");
        p.out_stem = derive_out_stem(sep == std::string::npos ? rom_text : rom_text.substr(sep + 1));
    }

    // Tables are stored in the order they are written. Each needs its RAM address, index register,
    // ROM address and count; only table_ram_addr may be left out.
    if (has(rc, "bios_vectors")) {
        for (const Value& el : toml::find<toml::array>(rc, "bios_vectors")) {
            BiosVectorTable v;
            v.ram_addr = cfg::hex(el, "ram_addr", "bios_vectors.ram_addr");
            v.index_reg = static_cast<int32_t>(cfg::integer(el, "index_reg"));
            v.table_rom_addr = cfg::hex(el, "table_rom_addr", "bios_vectors.table_rom_addr");
            v.table_count = static_cast<int32_t>(cfg::integer(el, "table_count"));
            if (has(el, "table_ram_addr"))
                v.table_ram_addr = cfg::hex(el, "table_ram_addr", "bios_vectors.table_ram_addr");
            p.bios_vectors.push_back(v);
        }
    }
    // Each entry pairs a RAM address with a target key. Both are kept as given: nothing here looks
    // for duplicates or matches them with the vector tables.
    if (has(rc, "bios_aliases")) {
        for (const Value& el : toml::find<toml::array>(rc, "bios_aliases")) {
            BiosAlias a;
            a.ram_addr = cfg::hex(el, "ram_addr", "bios_aliases.ram_addr");
            a.target_key = cfg::hex(el, "target_key", "bios_aliases.target_key");
            p.bios_aliases.push_back(a);
        }
    }
    if (has(rc, "address_model")) {
        const Value& am = rc.at("address_model");
        // The mask is checked but not stored, so leaving it out is the same as giving the one
        // accepted value. That mask drops the top three address bits: 0xBFC00000 becomes
        // 0x1FC00000.
        if (has(am, "normalize_mask") &&
            cfg::hex(am, "normalize_mask", "address_model.normalize_mask") != 0x1FFFFFFFu)
            fail(fmt::format("{}: address_model.normalize_mask must be 0x1FFFFFFF", path));
        if (has(am, "copy")) {
            for (const Value& el : toml::find<toml::array>(am, "copy")) {
                BiosCopyRegion c;
                c.name = cfg::str(el, "name");
                c.rom_lo = cfg::hex(el, "rom_lo", "address_model.copy.rom_lo");
                c.rom_hi = cfg::hex(el, "rom_hi", "address_model.copy.rom_hi");
                c.ram_lo = cfg::hex(el, "ram_lo", "address_model.copy.ram_lo");
                c.runtime_base = cfg::hex(el, "runtime_base", "address_model.copy.runtime_base");
                // The key must be given, and the match is exact: "RAM" in capitals is refused.
                // Checking it before the assignment means dispatch_ram false can only stand for
                // "rom".
                const std::string key = cfg::str(el, "dispatch_key");
                if (key != "ram" && key != "rom")
                    fail(fmt::format("{}: address_model.copy '{}': dispatch_key must be \"ram\" or \"rom\", "
                                     "got '{}'",
                                     path, c.name, key));
                c.dispatch_ram = key == "ram";
                if (has(el, "kernel_bless")) c.kernel_bless = cfg::boolean(el, "kernel_bless");
                p.copy_regions.push_back(std::move(c));
            }
        }
    }
    // Only ram_addr is needed for a slot; without `len` or `resume` the defaults of
    // BiosInstallSlot apply.
    if (has(rc, "install_slots")) {
        for (const Value& el : toml::find<toml::array>(rc, "install_slots")) {
            BiosInstallSlot s;
            s.ram_addr = cfg::hex(el, "ram_addr", "install_slots.ram_addr");
            if (has(el, "len")) s.len = cfg::hex(el, "len", "install_slots.len");
            if (has(el, "resume")) {
                // The three words become codes: jalr 0, fallthrough 1, none 2. Writing "none" is
                // not the same as omitting the key, which leaves the default untouched. Another
                // word stops the load, and the message gives the slot's address to find it by.
                const std::string r = cfg::str(el, "resume");
                if (r == "jalr")
                    s.resume = 0;
                else if (r == "fallthrough")
                    s.resume = 1;
                else if (r == "none")
                    s.resume = 2;
                else
                    fail(fmt::format("{}: install_slots 0x{:08X}: resume must be \"jalr\", \"fallthrough\" or "
                                     "\"none\", got '{}'",
                                     path, s.ram_addr, r));
            }
            p.install_slots.push_back(s);
        }
    }
    // Both exports are optional and independent of each other, so a profile may give one without
    // the other.
    if (cfg::has_table(rc, "runtime_exports")) {
        const Value& rx = rc.at("runtime_exports");
        if (has(rx, "shell_entry_phys"))
            p.shell_entry_phys = cfg::hex(rx, "shell_entry_phys", "runtime_exports.shell_entry_phys");
        if (has(rx, "deliver_event_ret"))
            p.deliver_event_ret = cfg::hex(rx, "deliver_event_ret", "runtime_exports.deliver_event_ret");
    }
    return p;
}

}  // namespace AmbertideV4
