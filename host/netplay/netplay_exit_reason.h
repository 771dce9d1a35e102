// The player's texts of netplay: why a match ended, why it failed to start (the full text for
// the player, a variant without addresses for reports), why a controller port is refused, and
// the two boot-setting decisions behind the start. Pure functions over caller buffers, shared
// with the product's netplay build; callable from any thread.
#pragma once
#include <stddef.h>
#include <stdint.h>

extern "C" {

// The sentence of an exit reason code (exact, case-sensitive), or null.
const char* netplay_exit_reason_text(const char* code);
void netplay_start_failure_text(int code, int library_present, const char* bind, const char* peer, int stage,
                                int sys_errno, const char* sys_text, char* buf, size_t size);
void netplay_start_failure_report_text(int code, int library_present, const char* bind, const char* peer,
                                       int stage, int sys_errno, const char* sys_text, char* buf, size_t size);
// Seat check of a match: kind 0 (a pad or the keyboard) is accepted (0); 1 PS1 Mouse, 2 neGcon,
// 3 GunCon and any other kind are refused (1), with the player's text in `buf` when one is given.
int netplay_seat_refusal(int kind, int port, char* buf, size_t size);

// Three boot flags, compared as booleans.
struct NetplayBootMode {
    int32_t flags[3];
};
// Writes the local flags (as 0/1) into the session's; 1 when any differed, 0 for a null record.
int netplay_boot_mode_settle(const NetplayBootMode* local, NetplayBootMode* session);
// 1 when a mismatch that began at `start` (0: none) has lasted `hold` ms at `now`.
int netplay_boot_mismatch_final(uint32_t start, uint32_t now, uint32_t hold);
}
