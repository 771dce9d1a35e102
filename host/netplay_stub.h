// The netplay interface as this build answers it: no netplay library is linked, so no session
// ever starts and every peer check reads as local play. The configuration record keeps the
// library's layout so the entry can fill it from the command line and the environment.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "core/cpu_state.h"
#include "core/session_switches.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PsxNetplayConfig {
    int32_t enabled;          // 0
    int32_t slot;             // 4
    uint8_t pad8[8];
    int32_t host_spectates;   // 16
    uint8_t pad20[40];
    int32_t slot_count;       // 60
    uint8_t pad64[8];
    int32_t input_player;     // 72
    int32_t input_delay;      // 76
    int32_t prediction;       // 80
    uint8_t pad84[12];
    int32_t force_turn;       // 96
    int32_t transport;        // 100: 0 automatic, 1 ICE, 2 LAN
    int32_t mode;             // 104: 0 delay-based lockstep, 1 rollback
    int32_t guest_memcard;    // 108
    uint8_t pad112[68];
    uint32_t session_id;      // 180
    char bind_addr[64];       // 184
    char peer_addr[64];       // 248
} PsxNetplayConfig;

void psx_netplay_config_defaults(PsxNetplayConfig* cfg);
void psx_netplay_apply_env(PsxNetplayConfig* cfg);
// Copies `text` into a 64-byte address field, cut to 63 characters.
void psx_netplay_copy_addr(char* dst, const char* text);

// Session family: fixed answers of a build without the netplay library.
int psx_netplay_start(const PsxNetplayConfig* cfg);  // -1: start failed
// The stub's session answer (no session); netplay_stub_install hands it to the core's switch,
// which everyone reads through psx_netplay_active (core/session_switches.h).
int netplay_stub_active(void);
void netplay_stub_install(void);
int psx_netplay_is_running(void);
int psx_netplay_is_resimulating(void);
int psx_netplay_is_host(void);
int psx_netplay_is_spectator(void);
int psx_netplay_rollback_mode(void);
uint32_t psx_netplay_sim_tick(void);
int psx_netplay_input_player(void);
int psx_netplay_input_delay(void);  // 2
int psx_netplay_local_slot(void);   // -1
int psx_netplay_local_port(void);   // -1
int psx_netplay_poll_admit(void);   // 1: admitted at once
int psx_netplay_running_liveness_timeout_ms(void);  // 1500
const char* psx_netplay_transport_name(void);       // "none"
void psx_netplay_shutdown(void);
void psx_netplay_bind_cpu(CPUState* cpu);
void psx_netplay_bind_guest_saves(void);
int psx_netplay_diag_snapshot(char* buf, size_t size, uint64_t* out1, uint64_t* out2);
void psx_netplay_admit_wait_info(char* text, size_t size, uint64_t* out1, uint64_t* out2);
void psx_netplay_link_diag(char* buf, size_t size);
int psx_netplay_live_pad_buttons(uint16_t* out);
void psx_netplay_rb_cpu_for_present_digest(CPUState* dst, const CPUState* src);
int psx_netplay_rb_active(void);
int psx_netplay_rb_is_resimulating(void);

// Content digest of a match whose guest cycle scale is not 1: a digest that is not 64 characters
// becomes the fixed default, then its last eight hex digits are XORed with the timing tag
// (scale in the low bits, a fixed tag value in the high bits, one bit for the batch profile).
// Every build that is to meet another must keep the tag value and the default digest.
void psx_netplay_timing_tag_digest(char digest[65], uint32_t scale, int batch);

// What the start failure tells the player in this build.
#define PSX_NETPLAY_NO_LIBRARY_TEXT "This build has no netplay: it was built without the netplay library."

#ifdef __cplusplus
}
#endif
