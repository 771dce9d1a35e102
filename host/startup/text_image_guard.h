// The text image guard: the game's program text, as its executable holds it, registered with
// the dirty-RAM tracker so that native text dispatch can tell pristine code from code the game
// overwrote. Armed at most once per process, on the main thread, at session start.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

// The boot file name of a SYSTEM.CNF text: after "cdrom:" (case ignored) and any slashes, up to
// a NUL, white space or ';' or 65 characters, without its folders; empty when there is none.
std::string startup_text_guard_boot_name(const char* cnf, size_t len);

// Bytes to register: the text size, bounded by what the file holds after its header and by main
// RAM above the load address (physical).
uint32_t startup_text_guard_length(uint32_t load_physical, uint32_t text_size, uint64_t bytes_after_header,
                                   uint32_t ram_size);

// The executable's text (a local file first, else the disc's boot file) at the load address its
// header names, `text_size` bytes long when the file and RAM hold that many. Returns whether the
// guard is armed; the outcome is printed either way.
bool arm_text_image_guard(const std::filesystem::path& exe, uint32_t text_size, const std::string& disc);

// Tests: allow arming again (the tracker keeps the current registration until then).
void startup_text_image_guard_reset(void);

const struct PsxStateRecord* startup_text_image_guard_state_records(size_t* count);
