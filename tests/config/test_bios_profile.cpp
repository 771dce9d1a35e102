// BIOS profile reader: the program table aliases, defaults, the image rescue by model token,
// and the refusal messages.
#include "config/bios_profile.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using AmbertideV4::BiosProfile;
using AmbertideV4::load_bios_config;

namespace {

// Each instance builds its own project tree, with the profile one folder below the root, so a test
// can tell paths resolved from the project root from paths resolved beside the profile. The
// members initialise in declaration order, and root and file each depend on the one before, so
// they must keep this order.
struct Profile {
    psx_test::TempDir tmp;
    fs::path root = tmp.path() / "proj";
    fs::path file = root / "profiles" / "bios.toml";
    Profile() {
        fs::create_directories(root / ".git");
        fs::create_directories(root / "bios");
        fs::create_directories(file.parent_path());
    }
    // Each call rewrites the same file, so one Profile can run many texts in turn, while files a
    // test puts under bios/ stay for later loads.
    BiosProfile load(const std::string& text) {
        psx_test::write_file(file, text);
        return load_bios_config(file);
    }
    // An empty result means the profile loaded, so a case that expects a message also fails when
    // the reader accepts its text.
    std::string error_of(const std::string& text) {
        try {
            load(text);
        } catch (const std::exception& e) {
            std::string m = e.what();
            const std::string p = file.string();
            // The search restarts from the beginning after each replacement; it ends because
            // "{path}" cannot itself contain the profile's path.
            for (size_t at; (at = m.find(p)) != std::string::npos;) m.replace(at, p.size(), "{path}");
            return m;
        }
        return "";
    }
};

// The name repeats the table's own name, so the loaded name shows which table was read. The text
// ends inside that table, so bare keys appended next still belong to it.
std::string program(const std::string& table = "program", const std::string& rom = "bios/SCPH1001.BIN") {
    return "[" + table + "]\nname = \"" + table + "\"\nrom = \"" + rom +
           "\"\nload_address = \"BFC00000\"\ntext_size = \"80000\"\n";
}
// This also ends inside its table: a following "strict = false" is read as a [recompiler] key.
const std::string kRecompiler = "[recompiler]\nseeds = \"seeds.toml\"\n";

TEST(BiosProfile, DefaultsAndAliases) {
    Profile p;
    const BiosProfile b = p.load(program() + kRecompiler);
    EXPECT_EQ(b.name, "program");
    EXPECT_EQ(b.project_root, p.root);
    // No entry_pc was written, so it takes the load_address value.
    EXPECT_EQ(b.entry_pc, 0xBFC00000u);
    EXPECT_TRUE(b.strict);
    EXPECT_EQ(b.out_dir, p.root / "generated");
    EXPECT_EQ(b.seeds, p.root / "seeds.toml");
    // With no out_stem given, the ROM's file name without its extension is used.
    EXPECT_EQ(b.out_stem, "SCPH1001");
    EXPECT_EQ(b.rom, p.root / "bios" / "SCPH1001.BIN");
    EXPECT_EQ(p.load(program("game") + kRecompiler).name, "game");
    // [program] wins although [game] comes first in the text.
    EXPECT_EQ(p.load(program("game") + program("program") + kRecompiler).name, "program");

    // Fragment order matters in TOML: entry_pc must come before [program.image], and strict and
    // out_stem before the first [[...]] header, or they would land in another table.
    const BiosProfile full = p.load(
        program() + "entry_pc = \"BFC00100\"\n[program.image]\nsha256 = \"ab\"\nredistributable = true\n" +
        kRecompiler + "strict = false\nout_stem = \"k\"\n"
        "[[recompiler.bios_vectors]]\nram_addr = \"A0\"\nindex_reg = 9\ntable_rom_addr = \"BFC10000\"\ntable_count = 4\n"
        "[[recompiler.bios_aliases]]\nram_addr = \"B0\"\ntarget_key = \"C0\"\n"
        "[[recompiler.install_slots]]\nram_addr = \"200\"\n"
        "[[recompiler.install_slots]]\nram_addr = \"300\"\nlen = \"8\"\nresume = \"none\"\n"
        "[recompiler.address_model]\nnormalize_mask = \"0x1fffffff\"\n"
        "[[recompiler.address_model.copy]]\nname = \"k\"\nrom_lo = \"1\"\nrom_hi = \"2\"\nram_lo = \"3\"\n"
        "runtime_base = \"4\"\ndispatch_key = \"ram\"\n"
        "[recompiler.runtime_exports]\nshell_entry_phys = \"80030000\"\n");
    EXPECT_EQ(full.entry_pc, 0xBFC00100u);
    EXPECT_TRUE(full.redistributable);
    EXPECT_EQ(full.sha256, "ab");
    EXPECT_FALSE(full.strict);
    ASSERT_EQ(full.bios_vectors.size(), 1u);
    EXPECT_EQ(full.bios_vectors[0].table_count, 4);
    EXPECT_EQ(full.bios_vectors[0].table_ram_addr, 0u);
    ASSERT_EQ(full.install_slots.size(), 2u);
    // The first slot gives only ram_addr, so these two checks pin the defaults; the second slot's
    // "none" reads as 2.
    EXPECT_EQ(full.install_slots[0].len, 16u);
    EXPECT_EQ(full.install_slots[0].resume, 0u);
    EXPECT_EQ(full.install_slots[1].resume, 2u);
    ASSERT_EQ(full.copy_regions.size(), 1u);
    EXPECT_TRUE(full.copy_regions[0].dispatch_ram);
    EXPECT_FALSE(full.copy_regions[0].kernel_bless);
    EXPECT_EQ(full.shell_entry_phys, 0x80030000u);
    EXPECT_EQ(full.deliver_event_ret, 0u);
}

TEST(BiosProfile, ImageRescueByModelToken) {
    Profile p;
    // The named image does not exist here, and the load still succeeds, returning the path as
    // written.
    psx_test::write_file(p.root / "bios" / "SCPH1001.BIN", "x");
    // scph-1001 has the token 1001; SCPH1001.BIN has SCPH1001, so it is not taken.
    EXPECT_EQ(p.load(program("program", "bios/scph-1001.bin") + kRecompiler).rom, p.root / "bios" / "scph-1001.bin");
    // Both new names carry the token 1001, but only the .ROM file is accepted as an image.
    psx_test::write_file(p.root / "bios" / "PS-1001.ROM", "x");
    psx_test::write_file(p.root / "bios" / "PS-1001.txt", "x");
    EXPECT_EQ(p.load(program("program", "bios/scph-1001.bin") + kRecompiler).rom, p.root / "bios" / "PS-1001.ROM");
}

TEST(BiosProfile, Refusals) {
    Profile p;
    const std::string runtime_msg =
        "{path}: a BIOS profile has no [runtime] block — it describes an image, not a preference. Runtime "
        "options belong in game.toml / settings.toml. (The BIOS-dependent HLE gating is expressed by "
        "[recompiler.runtime_exports]: shell_entry_phys enables the boot-skip, deliver_event_ret enables the "
        "kernel-call HLE tier.)";
    // Messages are compared whole, so rewording one in the reader means changing it here too.
    // "RAM" and "Jalr" show that these values are case-sensitive.
    struct Case {
        std::string text, error;
    } cases[] = {
        {program() + kRecompiler + "[runtime]\nfast_boot = true\n", runtime_msg},
        {kRecompiler, "{path}: missing [program] (or [game]) block"},
        {"[program]\nname = \"x\"\nload_address = \"0\"\ntext_size = \"0\"\n" + kRecompiler,
         "{path}: [program] missing 'rom' or 'exe' field"},
        {program(), "{path}: missing [recompiler] block"},
        {program() + "[recompiler]\nstrict = true\n", "{path}: [recompiler] missing 'seeds' field"},
        {program() + kRecompiler + "[recompiler.address_model]\nnormalize_mask = \"0x0fffffff\"\n",
         "{path}: address_model.normalize_mask must be 0x1FFFFFFF"},
        {program() + kRecompiler +
             "[[recompiler.address_model.copy]]\nname = \"k\"\nrom_lo = \"1\"\nrom_hi = \"2\"\nram_lo = \"3\"\n"
             "runtime_base = \"4\"\ndispatch_key = \"RAM\"\n",
         "{path}: address_model.copy 'k': dispatch_key must be \"ram\" or \"rom\", got 'RAM'"},
        {program() + kRecompiler + "[[recompiler.install_slots]]\nram_addr = \"200\"\nresume = \"Jalr\"\n",
         "{path}: install_slots 0x00000200: resume must be \"jalr\", \"fallthrough\" or \"none\", got 'Jalr'"},
    };
    for (const Case& c : cases) EXPECT_EQ(p.error_of(c.text), c.error) << c.text;
    // Only the prefix is checked, since the rest is the TOML parser's own wording.
    EXPECT_EQ(p.error_of("[program\n").rfind("TOML syntax error in {path}: ", 0), 0u);
    // error_of always writes the file first, so a missing file has to be loaded directly.
    try {
        load_bios_config(p.root / "nope.toml");
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "config file not found: " + (p.root / "nope.toml").string());
    }
}

}  // namespace
