// Which console BIOS a netplay match runs on: every player's report is settled into one choice
// (OpenBIOS, one agreed retail image, or a refusal), with the tokens and texts around it. Pure
// functions over caller buffers; callable from any thread.
#pragma once
#include <stddef.h>
#include <stdint.h>

extern "C" {

struct NetplayBiosReport {
    int32_t present;
    int32_t has_openbios;
    int32_t has_retail;
    int32_t wants_openbios;
    uint32_t retail_crc;  // 0 none
    int32_t wants_retail;
};

struct NetplayBiosSettlement {
    int32_t kind;  // 0 OpenBIOS, 1 the retail image `crc`, 2 refused
    uint32_t crc;
    int32_t first;   // player index, -1 when not applicable
    int32_t second;  // player index, -1 when not applicable
};

NetplayBiosSettlement* netplay_bios_settle(NetplayBiosSettlement* result, const NetplayBiosReport* reports, int count);
// "openbios" (kind 0), "scph1001" (kind 1), else empty.
const char* netplay_bios_token(int kind);
// "%08x", or empty for 0.
void netplay_bios_format_crc(uint32_t crc, char* buf, size_t size);
// Exactly 8 hex digits between optional leading blanks and trailing blanks or line ends; else 0.
uint32_t netplay_bios_parse_crc(const char* text);
// The model of a known retail image ("SCPH-1001", ...) or "BIOS %08x".
void netplay_bios_describe_crc(uint32_t crc, char* buf, size_t size);
// The player's text of a refusal (kind 2); empty otherwise.
void netplay_bios_describe_refusal(const NetplayBiosSettlement* s, const NetplayBiosReport* reports, int count,
                                   char* buf, size_t size);
}
