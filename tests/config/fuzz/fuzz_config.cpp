// Fuzz entry for the configuration readers: a first byte 'T' feeds the rest (through a scratch
// file) to the game.toml reader and the code-generation hash, 'S' to the settings.toml reader
// and writer and the game_options.toml reader; anything else goes to the PS-X EXE parser, as a
// buffer and as a file, which must agree. Any exception is a clean refusal; crashes, leaks of
// bounds and undefined behaviour are what the sanitizers catch.
#include "config/config_loader.h"
#include "config/game_options.h"
#include "config/user_settings.h"
#include "config/ps1_exe_parser.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const std::filesystem::path& scratch_file() {
    static const std::filesystem::path file = [] {
        const char* base = std::getenv("TMPDIR");
        std::string tmpl = std::string(base && *base ? base : "/tmp") + "/psx-fuzz-XXXXXX";
        if (!mkdtemp(tmpl.data())) std::abort();
        return std::filesystem::path(tmpl) / "game.toml";
    }();
    return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    if (data[0] == 'T' || data[0] == 'S') {
        {
            std::ofstream out(scratch_file(), std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
        }
        if (data[0] == 'T') {
            try {
                AmbertideV4::GameConfig gc = AmbertideV4::load_game_config(scratch_file());
                (void)AmbertideV4::overlay_codegen_config_hash(gc);
            } catch (const std::exception&) {
            }
            return 0;
        }
        const AmbertideV4::UserSettings settings = AmbertideV4::load_user_settings(scratch_file());
        // Every save is a synced file replacement; one input in four keeps the writer honest
        // without making the run disk-bound.
        static unsigned calls = 0;
        if (!settings.parse_failed && calls++ % 4 == 0) {
            // What the writer produces must read back without a syntax error.
            const auto out = scratch_file().parent_path() / "settings.toml";
            if (AmbertideV4::save_user_settings(out, settings) && AmbertideV4::load_user_settings(out).parse_failed)
                std::abort();
        }
        try {
            (void)AmbertideV4::load_game_options(scratch_file());
        } catch (const std::exception&) {
        }
        return 0;
    }
    std::vector<uint8_t> bytes(data + 1, data + size);
    std::string error;
    auto exe = Ambertide::PS1ExeParser::parse_buffer(bytes, error);
    // The file reader reads only as far as the header declares; it must judge every file as the
    // buffer parser judges its whole bytes.
    {
        const auto exe_file = scratch_file().parent_path() / "boot.exe";
        {
            std::ofstream out(exe_file, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        }
        std::string file_error;
        const auto from_file = Ambertide::PS1ExeParser::parse_file(exe_file, file_error);
        if (from_file.has_value() != exe.has_value()) std::abort();
        if (exe && (from_file->program_text != exe->program_text || file_error != error)) std::abort();
    }
    if (exe) {
        std::string e2;
        Ambertide::apply_static_analysis_bound(*exe, exe->header.text_size & ~0xFFFu, e2);
        exe->validate(e2);
    }
    return 0;
}
