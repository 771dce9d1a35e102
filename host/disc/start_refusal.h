// Start refusals and launch status: the one record of why a start was refused (first refusal
// wins), the player-message sequence that keeps a refusal from showing a second box, the
// launcher's BIOS and disc status lines, the mounted-disc warning and the JSON the last-run
// report embeds. It sits with the disc and BIOS choice, where most refusals come from, so that
// the window set-up and the launcher's checks, which sit below start-up, can refuse too. Main
// thread only, during start-up; the report reads the buffers when written.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

extern "C" {
void psx_start_refusal_set(const char* kind, const char* title, const char* message);
const char* psx_start_refusal_kind(void);
const char* psx_start_refusal_title(void);
const char* psx_start_refusal_message(void);
void psx_start_refusal_reset(void);
void psx_start_note_launcher(const char* row, const char* text);
const char* psx_start_launcher_row(const char* row);
void psx_disc_warning_set(const char* text);
const char* psx_disc_warning(void);
void psx_start_refusal_without_folders(char* dst, size_t cap, const char* text);
size_t psx_start_refusal_json(char* buf, size_t size);
size_t psx_start_launcher_status_json(char* buf, size_t size);
size_t psx_disc_warning_json(char* buf, size_t size);
}

// Shared JSON string writer: 1 when the quoted text and its NUL fit, else 0 (partial text).
int put_json_string(char* dst, size_t size, size_t* pos, const char* text);

// The messages the player was shown during start-up: how many (a refusal compares the count
// with its step's to show no second box), and the last one's title and text.
uint32_t disc_player_message_seq();
const std::string& disc_player_message_title();
const std::string& disc_player_message_text();
// Notes a message the player was shown (the count moves on).
void disc_player_message_note(const std::string& title, const std::string& text);
// Whether start-up may show message boxes (start_is_interactive's answer for this run).
bool disc_start_interactive();
void disc_start_set_interactive(bool on);

int refuse_start(const char* kind, const std::string& title, const std::string& message, uint32_t seq_before);
int refuse_start_reported(const std::string& shown, const std::string& recorded);
void launcher_warning(const std::string& title, const std::string& text);
// What the start and the launcher's BIOS check tell the player about a named image whose code at
// the reset address cannot run; `stop` is the instruction it stops on.
std::string disc_bios_not_a_bios_text(const char* stop);
// `skip_launcher_setting` is the settings.toml switch; PSX_NO_LAUNCHER is read here.
bool start_is_interactive(bool launcher_forced, bool launcher_refused, bool skip_launcher_setting);

// Test hook: counts message boxes instead of (or as well as) showing them.
void disc_start_refusal_reset_for_tests();
int disc_start_refusal_boxes_shown();
