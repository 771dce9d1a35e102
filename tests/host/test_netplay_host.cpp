// The host side of netplay as this build answers it: the lobby client's inactive answers, the
// player's start, exit and BIOS texts with their small decisions, pad records reaching the
// console's first port only, and the glue's limits (re-present period, admit stall, the neutral
// start of a staged record), the admit barrier's exits over a netplay layer of ours with a clock of
// its own, and the match's local viewport. Tables of cases with the expected texts and values.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/video/video_settings_internal.h"
#include "host/netplay/netplay_bios_settle.h"
#include "host/netplay/netplay_exit_reason.h"
#include "host/netplay/netplay_host_glue.h"
#include "host/netplay/netplay_ice_hub.h"
#include "host/netplay/netplay_lan_version.h"
#include "host/netplay/netplay_profile_users.h"
#include "host/netplay/psx_lobby_client.h"
#include "host/input/psx_pad_apply.h"
#include "diag/crash_trace.h"
#include "exec/scheduler.h"
#include "gpu/gpu_ws_hooks.h"
#include "host/video/frame_pacing.h"
#include "host/input/player_devices.h"
#include "host/input/player_devices_internal.h"
#include "host/startup/startup_config.h"
#include "host/video/display_look.h"
#include "host/video/video_startup.h"
#include "mods/mod_controller_hooks.h"
#include "mods/mod_netplay.h"
#include "sio/sio.h"
#include "config/runtime_paths.h"

namespace {

// Sets or clears one environment variable for a scope; a null value means unset. The destructor
// unsets the variable and does not bring back an earlier value, so a test that needs one must set
// it again. The name is kept as a pointer, not copied, which string literals satisfy.
struct ScopedVar {
    const char* name;
    ScopedVar(const char* n, const char* v) : name(n) {
        if (v) ::setenv(n, v, 1);
        else ::unsetenv(n);
    }
    ~ScopedVar() { ::unsetenv(name); }
};

TEST(NetplayLobbyClient, InactiveClientAnswersNothingAndRefusesEveryRequest) {
// The three lists take a macro and apply it to function names without their psx_lobby_ prefix.
// Token pasting builds the call and #n puts the bare name in the failure message. Each macro ends
// with its own semicolon, so the list uses below need none.
#define EXPECT_ZERO(n) EXPECT_EQ(psx_lobby_##n(), 0) << #n;
#define EXPECT_REFUSED(n) EXPECT_EQ(psx_lobby_##n(), -1) << #n;
#define EXPECT_EMPTY(n) EXPECT_STREQ(psx_lobby_##n(), "") << #n;
    PSX_LOBBY_ZERO(EXPECT_ZERO)
    PSX_LOBBY_REFUSED(EXPECT_REFUSED)
    PSX_LOBBY_EMPTY_TEXT(EXPECT_EMPTY)
#undef EXPECT_ZERO
#undef EXPECT_REFUSED
#undef EXPECT_EMPTY
    EXPECT_EQ(psx_lobby_set_ready(1), -1);
    const PsxLobbyMatchCaps* caps = psx_lobby_match_caps();
    // An inactive client still hands out a record instead of null, and says by present == 0 that
    // it holds nothing. The assertion stops the test here because the next check dereferences the
    // pointer.
    ASSERT_NE(caps, nullptr);
    EXPECT_EQ(caps->present, 0);
    // Each of these records also exists without a client, with its client bytes all zero. The
    // inner ASSERT_EQ ends the test at the first byte that differs, so one bad record does not
    // flood the output.
    for (const PsxLobbyRecord* r : {psx_lobby_join_info(), psx_lobby_mod_offer(), psx_lobby_turn_credentials(),
                                    psx_lobby_bios_offer(), psx_lobby_memcard_offer()}) {
        ASSERT_NE(r, nullptr);
        for (uint8_t b : r->client) ASSERT_EQ(b, 0);
    }
}

TEST(NetplayLobbyClient, SeatsDefaultServerAndSessionBios) {
    // Seats 0 to 7 are valid. The rows take both ends, their outer neighbours 8 and -1, and the
    // extremes of int, where arithmetic done before the range check could overflow.
    const struct {
        int seat, valid;
    } seats[] = {{0, 1}, {7, 1}, {8, 0}, {-1, 0}, {INT_MIN, 0}, {INT_MAX, 0}};
    for (const auto& c : seats) EXPECT_EQ(psx_lobby_seat_valid(c.seat), c.valid) << c.seat;

    // An empty variable counts as unset: both give the built-in address, and only a non-empty one
    // replaces it, character for character.
    const struct {
        const char* env;
        bool own;
    } urls[] = {{nullptr, false}, {"", false}, {"wss://lobby.example:9000", true}};
    for (const auto& c : urls) {
        // Declared inside the loop, so the variable is gone again before the next row sets or
        // clears it.
        ScopedVar v("PSX_NET_LOBBY_URL", c.env);
        const std::string url = psx_lobby_default_url();
        if (c.own) {
            EXPECT_EQ(url, c.env);
        } else {
            // Only the scheme and the port of the default are pinned, not its host. The suffix
            // ":8765" is five characters long, hence size() - 5.
            EXPECT_EQ(url.rfind("ws://", 0), 0u) << url;
            EXPECT_EQ(url.substr(url.size() - 5), ":8765") << url;
        }
    }

    // The buffers and the CRC start with values that no success would leave, so the checks can
    // tell an untouched output from a written one. "openbios" needs nine bytes with its
    // terminator: a size of 8 is refused with -1 and the token stays "x", while 16 fits, and the
    // CRC goes from 7 to 0 and the note from "x" to empty.
    char token[16] = "x", note[32] = "x";
    uint32_t crc = 7;
    EXPECT_EQ(psx_lobby_settle_session_bios(token, 8, &crc, note, sizeof note), -1);
    EXPECT_STREQ(token, "x");
    EXPECT_EQ(psx_lobby_settle_session_bios(token, sizeof token, &crc, note, sizeof note), 0);
    EXPECT_STREQ(token, "openbios");
    EXPECT_EQ(crc, 0u);
    EXPECT_STREQ(note, "");
}

// Codes are compared whole and by case: an upper-case spelling, a mere prefix, the empty string
// and a null pointer all give null, not a default sentence. Callers must therefore expect null for
// a code that has no text.
TEST(NetplayTexts, ExitReasonsAreExactCodes) {
    EXPECT_STREQ(netplay_exit_reason_text("netplay_peer_disconnect"),
                 "The match ended: the other player left or stopped responding.");
    EXPECT_STREQ(netplay_exit_reason_text("netplay_admit_stall"),
                 "The match ended: the players' games stopped running in step.");
    for (const char* other : {"NETPLAY_PEER_DISCONNECT", "netplay_peer", "", "netplay_start_failed"})
        EXPECT_EQ(netplay_exit_reason_text(other), nullptr) << other;
    EXPECT_EQ(netplay_exit_reason_text(nullptr), nullptr);
}

TEST(NetplayTexts, StartFailureNamesPortHostAndCause) {
    // Each row is one failure with the text for the player and, where given, the text for a
    // report, which puts "(address)" in place of addresses. The library flag outranks the rest: in
    // the first row system error 98 changes nothing, as no library is there. At stage 1 the system
    // error picks the advice: 10048 says the port is held, 13 that it is not allowed, 99 that the
    // address is not local, and 5 gets no advice. A bind of ":7000" has no host and is shown as
    // 0.0.0.0.
    const struct {
        int code, library, stage, err;
        const char *bind, *sys, *text, *report;
    } rows[] = {
        {-3, 0, 1, 98, "0.0.0.0:7777", "", "This build has no netplay: it was built without the netplay library.",
         "This build has no netplay: it was built without the netplay library."},
        {-3, 1, 1, 10048, "0.0.0.0:7777", "",
         "Netplay could not open UDP port 7777 on 0.0.0.0 (system error 10048). Another program or the operating "
         "system holds that port. Choose another port and start again.",
         "Netplay could not open UDP port 7777 on (address) (system error 10048). Another program or the operating "
         "system holds that port. Choose another port and start again."},
        {-3, 1, 1, 13, ":7000", "", "Netplay could not open UDP port 7000 on 0.0.0.0 (system error 13). The operating "
                                    "system does not allow this port. Choose another port and start again.",
         nullptr},
        {-3, 1, 1, 99, "10.1.2.3:7777", "",
         "Netplay could not listen on 10.1.2.3 (system error 99). That address is not one of this computer's "
         "addresses. Check the listen address and start again.",
         nullptr},
        {-3, 1, 1, 5, "1.2.3.4:9", "Input/output error",
         "Netplay could not open UDP port 9 on 1.2.3.4 (system error 5: Input/output error).", nullptr},
        {-3, 1, 1, 5, "1.2.3.4:9", "bad\x01text", "Netplay could not open UDP port 9 on 1.2.3.4 (system error 5).",
         nullptr},
        {-3, 1, 2, 0, "192.168.0.9:7777", "",
         "Netplay could not start: \"192.168.0.9:7777\" is not an address and a port to listen on.",
         "Netplay could not start: \"(address):7777\" is not an address and a port to listen on."},
        {-3, 1, 2, 0, "myhost", "", "Netplay could not start: \"myhost\" is not an address and a port to listen on.",
         "Netplay could not start: \"(address)\" is not an address and a port to listen on."},
        {-3, 1, 4, 0, "0.0.0.0:7777", "",
         "Netplay could not start: the other player's address \"5.6.7.8:7777\" could not be used.",
         "Netplay could not start: the other player's address \"(address)\" could not be used."},
        {-4, 1, 0, 0, "", "", "Netplay could not start the online connection.", nullptr},
        {-9, 1, 0, 0, "", "", "Netplay could not start (code -9).", nullptr},
    };
    for (const auto& r : rows) {
        // Both buffers start as "junk", so a call that wrote nothing would fail the comparison
        // instead of passing on leftovers from the row before.
        char text[256] = "junk", report[256] = "junk";
        netplay_start_failure_text(r.code, r.library, r.bind, "5.6.7.8:7777", r.stage, r.err, r.sys, text, sizeof text);
        netplay_start_failure_report_text(r.code, r.library, r.bind, "5.6.7.8:7777", r.stage, r.err, r.sys, report,
                                          sizeof report);
        EXPECT_STREQ(text, r.text) << r.code << " stage " << r.stage << " " << r.bind;
        // A null report means that the row makes no claim about the report text. Where it is
        // given, a listen address keeps its port, as in "(address):7777", but the other player's
        // address is replaced whole, port included.
        if (r.report) {
            EXPECT_STREQ(report, r.report) << r.code << " stage " << r.stage << " " << r.bind;
        }
    }
    // Twelve bytes hold eleven characters and the terminator, so a long text is cut to "Netplay
    // cou" and still ends properly.
    char tiny[12];
    netplay_start_failure_text(-4, 1, "", "", 0, 0, "", tiny, sizeof tiny);
    EXPECT_STREQ(tiny, "Netplay cou");
}

TEST(NetplayTexts, BootModeAndMismatchHold) {
    // Flags are compared by truth, not by value: 5 against 1 and 1 against 9 are equal pairs.
    // Settling also rewrites the session's flags as plain 0 or 1, which is why the 9 reads back as
    // 1.
    NetplayBootMode local{{5, 0, 1}}, session{{1, 0, 9}};
    EXPECT_EQ(netplay_boot_mode_settle(&local, &session), 0);  // equal as booleans
    EXPECT_EQ(session.flags[0], 1);
    EXPECT_EQ(session.flags[2], 1);
    // Now one flag really differs. The call answers 1 and the session takes the local value, so
    // flags[1] goes back to 0. With a null side there is nothing to compare and the answer is 0.
    session.flags[1] = 1;
    EXPECT_EQ(netplay_boot_mode_settle(&local, &session), 1);
    EXPECT_EQ(session.flags[1], 0);
    EXPECT_EQ(netplay_boot_mode_settle(nullptr, &session), 0);
    // A start of 0 means that no mismatch is running, so even 99999 ms is not final. From 1000, a
    // time of 3999 has held for 2999 ms and is not final, while 4000 reaches 3000 and is. In the
    // last row the clock has wrapped: 0x400 - 0xFFFFF000 is 0x1400 in unsigned arithmetic, or 5120
    // ms, which is past the hold.
    const struct {
        uint32_t start, now, hold;
        int final;
    } holds[] = {{0, 99999, 3000, 0}, {1000, 3999, 3000, 0}, {1000, 4000, 3000, 1}, {0xFFFFF000u, 0x400u, 3000, 1}};
    for (const auto& h : holds) EXPECT_EQ(netplay_boot_mismatch_final(h.start, h.now, h.hold), h.final) << h.now;
}

// Builds the report of a player who did answer: the leading 1 sets it apart from a default
// NetplayBiosReport{}, which stands for an absent one. A CRC of 0 means no retail dump, so the
// dump flag is derived from it and the two cannot disagree.
NetplayBiosReport report(bool openbios, uint32_t crc, bool wants_openbios = false, bool wants_retail = false) {
    return NetplayBiosReport{1, openbios, crc != 0, wants_openbios, crc, wants_retail};
}

TEST(NetplayBios, SettlementAgreesOrRefuses) {
    const uint32_t a = 0x37157331u, b = 0x8D8CB7E4u;
    // Kind 0 settles on OpenBIOS with CRC 0, kind 1 on the retail image whose CRC is given, and
    // kind 2 is a refusal. Only a refusal fills first and second, the indices of the players it
    // concerns: 0 and 1 for two different images, but 1 and -1 when player 1 alone has no dump.
    // One wish for OpenBIOS beats a shared retail image if all have OpenBIOS, unless another
    // player insists on retail.
    const struct {
        const char* what;
        NetplayBiosReport r[3];
        int count, kind;
        uint32_t crc;
        int first, second;
    } cases[] = {
        {"same retail image", {report(false, a), report(false, a)}, 2, 1, a, -1, -1},
        {"different images, both have OpenBIOS", {report(true, a), report(true, b)}, 2, 0, 0, -1, -1},
        {"different images, one lacks OpenBIOS", {report(true, a), report(false, b)}, 2, 2, 0, 0, 1},
        {"no retail dump, no OpenBIOS", {report(false, a), report(false, 0)}, 2, 2, 0, 1, -1},
        {"absent report", {report(true, a), NetplayBiosReport{}}, 2, 0, 0, -1, -1},
        {"asks OpenBIOS, all have it", {report(true, a, true), report(true, a)}, 2, 0, 0, -1, -1},
        {"asks OpenBIOS, another insists on retail", {report(true, a, true), report(true, a, false, true)}, 2, 1, a, -1, -1},
        {"no reports", {}, 0, 0, 0, -1, -1},
    };
    for (const auto& c : cases) {
        // Every field starts at 9, a value no row expects, so the settlement has to write all
        // four, the -1 entries included.
        NetplayBiosSettlement s{9, 9, 9, 9};
        netplay_bios_settle(&s, c.r, c.count);
        EXPECT_EQ(s.kind, c.kind) << c.what;
        EXPECT_EQ(s.crc, c.crc) << c.what;
        EXPECT_EQ(s.first, c.first) << c.what;
        EXPECT_EQ(s.second, c.second) << c.what;
    }
    // Player 0 has no OpenBIOS and the two images differ, so this pair is refused and the text
    // names both images: one by its model, the other, which has no known name, by its CRC digits.
    NetplayBiosSettlement s{};
    NetplayBiosReport two[] = {report(false, a), report(true, 0x12345678u)};
    netplay_bios_settle(&s, two, 2);
    char text[200];
    netplay_bios_describe_refusal(&s, two, 2, text, sizeof text);
    EXPECT_STREQ(text, "Players use different BIOS images (SCPH-1001 and BIOS 12345678), and not everyone has "
                       "OpenBIOS. Use the same BIOS dump.");
    // The same refusal without the reports it points into: with no entry to read, the description
    // falls back to the general sentence instead of following the stored indices.
    netplay_bios_describe_refusal(&s, nullptr, 0, text, sizeof text);
    EXPECT_STREQ(text, "A player has no usable BIOS dump for this game (or an older build), and not everyone has "
                       "OpenBIOS.");
}

TEST(NetplayBios, TokensAndCrcTexts) {
    EXPECT_STREQ(netplay_bios_token(0), "openbios");
    EXPECT_STREQ(netplay_bios_token(1), "scph1001");
    EXPECT_STREQ(netplay_bios_token(2), "");
    // White space around the digits is dropped and either case is accepted, but exactly eight
    // hexadecimal digits must remain. Nine, seven, a stray letter or an empty text all give 0, so
    // 0 is both the failure answer and the value for no image.
    const struct {
        const char* text;
        uint32_t crc;
    } parse[] = {{" 8d8cB7e4\n", 0x8D8CB7E4u}, {"\t00000001 \r\n", 1u}, {"8d8cb7e41", 0u}, {"8d8cb7e", 0u},
                 {"8d8cb7eg", 0u},           {"x8d8cb7e4", 0u},        {"", 0u}};
    for (const auto& p : parse) EXPECT_EQ(netplay_bios_parse_crc(p.text), p.crc) << p.text;
    char buf[32];
    // Formatting pads to eight digits, so 0x00ABCDEF keeps its two leading zeros and has the
    // length that the parser demands. A CRC of 0 becomes an empty text, not eight zeros, in
    // keeping with 0 meaning no image.
    netplay_bios_format_crc(0x00ABCDEFu, buf, sizeof buf);
    EXPECT_STREQ(buf, "00abcdef");
    netplay_bios_format_crc(0, buf, sizeof buf);
    EXPECT_STREQ(buf, "");
    netplay_bios_describe_crc(0x8D8CB7E4u, buf, sizeof buf);
    EXPECT_STREQ(buf, "SCPH-5501");
    netplay_bios_describe_crc(0xDEADBEEFu, buf, sizeof buf);
    EXPECT_STREQ(buf, "BIOS deadbeef");
}

TEST(NetplayLan, JoinLinesAndChecks) {
    // Counting JOIN as the first line, the version is the seventh and the game the eighth. Control
    // bytes come out as "?", the carriage return at the line's end is dropped, and the two UTF-8
    // bytes of the accented letter pass unchanged.
    const char* join = "JOIN\n1\n2\n3\n4\n5\nv0.1\x07.1\nGale \xC3\xA9 Harbor\x01\r\nrest";
    char v[32], g[32];
    netplay_lan_join_version(join, v, sizeof v);
    netplay_lan_join_game(join, g, sizeof g);
    EXPECT_STREQ(v, "v0.1?.1");
    EXPECT_STREQ(g, "Gale \xC3\xA9 Harbor?");
    // A message with too few lines is no error: the output becomes empty, replacing the version
    // left there by the call above.
    netplay_lan_join_version("a\nb\n", v, sizeof v);
    EXPECT_STREQ(v, "");
    // The two checks treat missing text in opposite ways. A blank version passes, so a side that
    // sends none can still join, while a blank game name fails even against another blank.
    // Otherwise both trim white space and want equal text: " 0.1.1\r\n" matches "0.1.1", but
    // "0.1.2" does not.
    const struct {
        const char *a, *b;
        int version, game;
    } checks[] = {{"", "dev", 1, 0}, {" 0.1.1\r\n", "0.1.1", 1, 1}, {"0.1.1", "0.1.2", 0, 0}, {"\t", " ", 1, 0}};
    for (const auto& c : checks) {
        EXPECT_EQ(netplay_lan_version_ok(c.a, c.b), c.version) << c.a << "|" << c.b;
        EXPECT_EQ(netplay_lan_game_ok(c.a, c.b), c.game) << c.a << "|" << c.b;
    }
}

TEST(NetplayLan, TransportChoice) {
    // With force set, transport 0 gives 2 if ice is available; without ice, or with transport 2,
    // the answer is -1. Unforced and with the four middle inputs zero, transport 1 depends on ice
    // alone: 1 with it and 0 without. The other rows show how the middle inputs override that.
    const struct {
        int transport, force, a, b, c, d, ice, result;
    } rows[] = {
        {0, 1, 0, 0, 0, 0, 1, 2}, {2, 1, 0, 0, 0, 0, 1, -1}, {0, 1, 0, 0, 0, 0, 0, -1}, {0, 0, 1, 1, 0, 0, 1, 0},
        {2, 0, 0, 1, 0, 0, 1, 0}, {1, 0, 0, 1, 0, 0, 1, -1}, {1, 0, 0, 0, 1, 1, 1, 0},  {1, 0, 0, 0, 0, 0, 1, 1},
        {1, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 1, 0},
    };
    for (const auto& r : rows)
        EXPECT_EQ(psx_transport_decide(r.transport, r.force, r.a, r.b, r.c, r.d, r.ice), r.result)
            << r.transport << r.force << r.a << r.b << r.c << r.d << r.ice;
}

TEST(NetplayLan, ConnectionsMapOntoSessionSlots) {
    // The position in this table is the session slot and the value is the connection's id. Going
    // by id, the connections 42, 40 and 41 therefore land on slots 3, 1 and 2. Going by number,
    // the connection's own number plus the shift is the slot.
    const int ids[] = {0, 40, 41, 42};
    // Slot 0 takes no connection: reaching it counts as an unknown seat, error 2. A repeated seat
    // is error 3, and an uncovered slot is error 4, as when three slots get only connection 0,
    // shifted to slot 1. No connections at all, or a session of one slot, is error 1.
    const struct {
        const char* what;
        int by_id, slots, shift;
        int conns[4];
        int count, result, error;
        int out[3];
    } rows[] = {
        {"by number, shifted", 0, 3, 1, {0, 1}, 2, 0, 0, {1, 2}},
        {"by id", 1, 4, 0, {42, 40, 41}, 3, 0, 0, {3, 1, 2}},
        {"slot 2 has no connection", 0, 3, 1, {0}, 1, -1, 4, {1}},
        {"unknown id", 1, 3, 0, {99}, 1, -1, 2, {}},
        {"same seat twice", 0, 3, 1, {1, 1}, 2, -1, 3, {}},
        {"seat 0 unshifted ends the scan", 0, 3, 0, {0, 1}, 2, -1, 2, {}},
        {"no connections", 0, 3, 0, {}, 0, -1, 1, {}},
        {"one slot", 0, 1, 0, {1}, 1, -1, 1, {}},
    };
    for (const auto& r : rows) {
        // The outputs start at -7, which is neither a slot nor an error code, so a value that was
        // not written shows up. The slots are compared only for rows that succeed; what a refused
        // call leaves in them is not part of the contract.
        int out[4] = {-7, -7, -7, -7}, error = -7;
        EXPECT_EQ(psx_ice_hub_map_seats(ids, r.by_id, r.slots, r.shift, r.conns, r.count, out, &error), r.result)
            << r.what;
        EXPECT_EQ(error, r.error) << r.what;
        for (int i = 0; r.result == 0 && i < r.count; ++i) EXPECT_EQ(out[i], r.out[i]) << r.what << " " << i;
    }
    EXPECT_STREQ(psx_ice_hub_map_error_text(4), "a session slot has no connection");
    EXPECT_STREQ(psx_ice_hub_map_error_text(17), "unknown");
}

TEST(NetplayPads, NormalisedRecords) {
    // The dead zone runs from 105 to 151, that is 0x80 plus or minus 23, and works on each axis
    // alone: 151 becomes 0x80 while 152 in the same record stays, and 104 is already outside. For
    // a negCon only the first byte, the twist, is centred; 110 and 130 lie in the same range but
    // are kept. A record comes out marked valid even if it went in with 0.
    const struct {
        const char* what;
        PsxNetPad in, out;
    } rows[] = {
        {"unknown type is digital", {0xFFF0, 10, 20, 30, 40, 7, 0}, {0xFFF0, 0x80, 0x80, 0x80, 0x80, 0, 1}},
        {"analog dead zone", {0xFFFF, 130, 105, 151, 152, 1, 0}, {0xFFFF, 0x80, 0x80, 0x80, 152, 1, 1}},
        {"analog outside", {0xFFFF, 104, 200, 0, 255, 1, 0}, {0xFFFF, 104, 200, 0, 255, 1, 1}},
        {"negCon keeps its analog values", {0xFFFF, 120, 110, 130, 140, 3, 0}, {0xFFFF, 0x80, 110, 130, 140, 3, 1}},
    };
    for (const auto& r : rows) {
        PsxNetPad p = r.in;
        psx_netplay_normalize_pad(&p);
        EXPECT_EQ(std::memcmp(&p, &r.out, sizeof p), 0) << r.what;
    }
    // Null is allowed and ignored; the test only needs this call to return.
    psx_netplay_normalize_pad(nullptr);
}

TEST(NetplayPads, RecordsReachTheFirstPortOnly) {
    // The pad on slot 0 is connected first and nothing is pressed. Buttons are active low, so
    // 0xFFFF after the update for port 1 proves that its record went nowhere, and not that it was
    // taken as released.
    sio_init();
    sio_connect_pad(0);
    const PsxNetPad analog{0xFFBF, 10, 20, 30, 40, 1, 1};
    psx_pad_update_input(1, &analog);
    EXPECT_EQ(sio_get_pad_buttons_slot(0) & 0xFFFF, 0xFFFFu);
    psx_pad_update_input(0, &analog);
    uint8_t sticks[4], neg[3];
    sio_get_pad_sticks(0, sticks);
    EXPECT_EQ(sio_get_pad_buttons_slot(0) & 0xFFFF, 0xFFBFu);
    EXPECT_EQ((std::vector<int>{sticks[0], sticks[1], sticks[2], sticks[3]}), (std::vector<int>{10, 20, 30, 40}));
    // A negCon's twist is its left X; its I, II and L come from the other three bytes.
    const PsxNetPad negcon{0xFFFE, 90, 11, 22, 33, 3, 1};
    psx_pad_update_input(0, &negcon);
    sio_get_pad_sticks(0, sticks);
    sio_get_pad_negcon(0, neg);
    EXPECT_EQ((std::vector<int>{sticks[0], sticks[1], sticks[2], sticks[3]}),
              (std::vector<int>{90, 0x80, 0x80, 0x80}));
    // The order is I, II, L, while the record holds them as L, I, II after the twist: 11, 22, 33
    // is read back as 22, 33, 11. The unused stick axes rest at 0x80, so the values do not also
    // act as stick movement.
    EXPECT_EQ((std::vector<int>{neg[0], neg[1], neg[2]}), (std::vector<int>{22, 33, 11}));
    // The lower entry point has the same limit: the analog record for port 1 leaves slot 0 with
    // the negCon's 0xFFFE.
    psx_pad_apply_to_sio(1, &analog);
    EXPECT_EQ(sio_get_pad_buttons_slot(0) & 0xFFFF, 0xFFFEu);
}

TEST(NetplayGlue, PeriodsLimitsAndTheStagedRecord) {
    // The re-present period is the frame period rounded to whole milliseconds and kept between 8
    // and 33: 16.68 gives 17, 5.0 is raised to 8 and 40.0 lowered to 33.
    const struct {
        double period;
        int ms;
    } holds[] = {{5.0, 8}, {16.68, 17}, {33.4, 33}, {40.0, 33}};
    for (const auto& h : holds) EXPECT_EQ(netplay_hold_period_ms(h.period), h.ms) << h.period;
    // Values from 2000 to 600000 are taken as they are. Anything outside is not clamped to the
    // nearer end but replaced by the default: 1000 gives 20000, not 2000, and so do 600001 and a
    // text that is no number.
    const struct {
        const char* env;
        uint32_t ms;
    } stalls[] = {{nullptr, 20000}, {"1000", 20000}, {"2000", 2000}, {"600000", 600000}, {"600001", 20000},
                  {"abc", 20000}};
    for (const auto& s : stalls) {
        ScopedVar v("PSX_NET_ADMIT_STALL_MS", s.env);
        // The order matters: set the variable, reset the glue, then ask. That way no row can be
        // answered from a limit held over from the row before.
        netplay_host_glue_reset();
        EXPECT_EQ(netplay_admit_stall_limit_ms(), s.ms) << (s.env ? s.env : "(unset)");
    }
    netplay_host_glue_reset();
    EXPECT_EQ(netplay_sdl_start_held(1), 0);
    // Up on the d-pad (bit 4, active low): nothing during the first 64 ticks, then a pushed stick.
    const int up = 0xFFFF & ~(1 << 4);
    // Clearing bit 4 gives 0xFFEF, yet tick 63 stages 0xFFFF. The neutral record is still marked
    // valid, so it counts as input with nothing pressed and not as missing input. Tick 64 is the
    // first to carry the player's word.
    const PsxNetPad early = netplay_stage_record(up, 63);
    EXPECT_EQ(early.buttons, 0xFFFF);
    EXPECT_EQ(early.valid, 1);
    const PsxNetPad later = netplay_stage_record(up, 64);
    EXPECT_EQ(later.buttons, up);
    EXPECT_EQ(later.valid, 1);
    EXPECT_EQ(later.type, 1);
    EXPECT_EQ(later.ly, 0);  // up pushes the stick to the top
    // A mod's controller policy: digital (2) stages a digital record with centred sticks; an
    // answer that is no mode keeps the analog record and is reported.
    static uint32_t answer;
    answer = 2;
    // The lambda captures nothing and reads the static answer, which lets the test change the
    // policy's reply between calls without installing it again.
    g_mod_controller_policy[0].callback = [](const DAREruControllerPolicyQuery*) { return answer; };
    const PsxNetPad digital = netplay_stage_record(up, 64);
    EXPECT_EQ(digital.type, 0);
    EXPECT_EQ(digital.ly, 0x80);
    answer = 5;
    testing::internal::CaptureStderr();
    const PsxNetPad kept = netplay_stage_record(up, 64);
    const std::string err = testing::internal::GetCapturedStderr();
    // The policy table is global, so the callback is taken out before the checks; left in place,
    // it would go on answering 5 in later tests.
    g_mod_controller_policy[0].callback = nullptr;
    EXPECT_EQ(kept.type, 1);
    EXPECT_NE(err.find("mod controller policy returned invalid mode 5 (player 1)"), std::string::npos) << err;
}

// A mod's pad transform under a match: it rewrites the staged record from the host's word (it
// sees the record, answers Cross with the left stick pushed right), not the first 64 neutral
// ticks, not the scripted test input, and a declining transform leaves the record alone.
TEST(NetplayGlue, AModPadTransformRewritesThePlayersStagedRecord) {
    // Static because the transform's lambda captures nothing: result is what it will answer, and
    // seen keeps the last frame it was given.
    static int result;
    static DAREruPadFrame seen;
    // The lambda fills in its output before it answers, even when it is about to decline. The
    // declining case below therefore also shows that a written output is thrown away when the
    // answer is 0.
    const DAREruPadTransform t{24, 0x3, 1, {},
                               [](DAREruPadFrame f, DAREruPadOutput* work) {
                                   seen = f;
                                   work->buttons = 0xBFFF;
                                   work->values[0] = 0xFF;
                                   return result;
                               }};
    netplay_host_glue_reset();
    ASSERT_EQ(psx_mod_set_pad_transform(0, &t), 1);
    const int up = 0xFFFF & ~(1 << 4);
    result = 1;
    const PsxNetPad taken = netplay_stage_record(up, 64);
    EXPECT_EQ(seen.buttons, static_cast<uint32_t>(up));
    EXPECT_EQ(seen.left_y, 0u) << "the transform sees the record with its synthesised stick";
    EXPECT_EQ(taken.buttons, 0xBFFF);
    EXPECT_EQ(taken.lx, 0xFF);
    EXPECT_EQ(netplay_stage_record(up, 10).buttons, 0xFFFF) << "the first ticks stay neutral";
    result = 0;
    EXPECT_EQ(netplay_stage_record(up, 64).buttons, up) << "a declining transform changes nothing";
    {
        // The transform is set to accept again, so if it ran on the scripted pad it would rewrite
        // it. The glue is reset after both variables are set, so that the scripted input is in
        // force for the calls that follow.
        result = 1;
        ScopedVar seed("PSX_NET_TEST_INPUT_SEED", "7");
        ScopedVar hold("PSX_NET_TEST_INPUT_HOLD", "1");
        netplay_host_glue_reset();
        testing::internal::CaptureStdout();
        EXPECT_EQ(netplay_stage_record(up, 64).buttons, 0xBFFF) << "Cross held by the test input";
        // The held Cross gives 0xBFFF, the very word the transform writes, so the buttons cannot
        // tell the two apart. The evidence is the stick, still at 0x80 instead of 0xFF, and this
        // cleared field, which any call of the transform would overwrite with a non-zero word.
        seen.buttons = 0;
        EXPECT_EQ(netplay_stage_record(up, 65).lx, 0x80) << "the scripted pad is not transformed";
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(seen.buttons, 0u);
    }
    psx_mod_set_pad_transform(0, nullptr);
    mod_pad_transform_reset();
    // The removal leaves one neutral release frame pending; take it, or the next test's pad is it.
    const DAREruPadFrame f{44, 0, 0xFFFF, 0x80, 0x80, 0x80, 0x80, 0, 0, 0, 0};
    DAREruPadOutput o;
    mod_pad_transform_run(0, &f, nullptr, &o);
    // The block above has already removed the two test-input variables, so this reset leaves the
    // glue without scripted input for the next test.
    netplay_host_glue_reset();
}


// A netplay layer whose clock moves a second with every pump; each field is what it reports.
struct FakeLayer {
    uint64_t now = 1000;
    int passes = 0, staged = 0, beats = 0;
    bool link = false, load_barrier = false, stall_advances = false;
    // The pass on which each event happens. Passes are counted from 1 by the time they are
    // compared, so -1 means the event does not occur.
    int disconnect_at = -1, load_failed_at = -1, admit_at = -1;
    // The layer's clock time at which a boot mismatch began, in milliseconds; 0 means there is
    // none.
    int mismatch_since = 0;
    uint64_t stall_count = 0;
};
// The layer's entries are lambdas without captures and get no context argument, so their shared
// state has to be global. Assigning a fresh FakeLayer restarts the clock and the counters while
// the installed layer stays in place.
FakeLayer fake;

// Starts from a copy of the layer in force and replaces the entries below, so an entry not named
// here keeps its current function and the struct has no gaps.
NetplayBarrierLayer fake_layer() {
    NetplayBarrierLayer L = *netplay_barrier_layer();
    L.active = [] { return 1; };
    // The pass is counted and the clock moved before the other entries are asked, so an event set
    // for pass 4 is seen after the fourth pump, when at least 4000 ms have gone by. The stall
    // count rises only on request; a count that stands still is what an admit stall looks like.
    L.pump = [] {
        ++fake.passes;
        fake.now += 1000;
        if (fake.stall_advances) ++fake.stall_count;
    };
    // With the link down the stall text is empty, and the barrier's lines print it as "?"; with
    // the link up they print "remote".
    L.admit_wait_info = [](char* stall, size_t size, uint64_t* count, uint64_t*) {
        std::snprintf(stall, size, "%s", fake.link ? "remote" : "");
        *count = fake.stall_count;
    };
    L.link_up = [] { return fake.link ? 1 : 0; };
    L.link_diag = [](char* buf, size_t size) { std::snprintf(buf, size, "no answer from 10.0.0.2:7777"); };
    L.peer_disconnected = [] { return fake.passes == fake.disconnect_at ? 1 : 0; };
    L.boot_mismatch_since_ms = [] { return fake.mismatch_since; };
    L.consume_load_apply_failed = [] { return fake.passes == fake.load_failed_at ? 1 : 0; };
    L.in_load_barrier = [] { return fake.load_barrier ? 1 : 0; };
    L.remote_lead = [] { return 3; };
    L.needs_local_sample = [] { return 1; };
    L.stage_local = [](const PsxNetPad*) { ++fake.staged; };
    L.poll_admit = [] { return fake.passes == fake.admit_at ? 1 : 0; };
    L.sim_tick = [] { return 7u; };
    L.now_ms = [] { return fake.now; };
    // Sleeping only moves the fake clock, so a wait of 90 seconds takes no real time.
    L.sleep_ms = [](uint32_t ms) { fake.now += ms; };
    L.beat_watchdog = [] { ++fake.beats; };
    return L;
}

class NetplayBarrier : public ::testing::Test {
protected:
    // A member rather than a local of SetUp, because the barrier is given its address and uses it
    // while the test body runs.
    NetplayBarrierLayer layer{};
    int headless = 0;
    void SetUp() override {
        // The glue is reset before the layer is copied and installed, so the copy is not made from
        // what an earlier test installed and the reset does not undo this test's setup.
        netplay_host_glue_reset();
        fake = FakeLayer{};
        layer = fake_layer();
        netplay_barrier_set_layer(&layer);
        netplay_set_from_lobby(1);
        headless = runtime_paths_headless();
        runtime_paths_set_headless(1);
        psx_clear_return_to_lobby();
        // Emptied so that an exit origin left by an earlier test cannot satisfy a check here; the
        // admitted-frame test relies on it staying empty.
        psx_crash_trace_set_exit_origin("");
    }
    void TearDown() override {
        runtime_paths_set_headless(headless);
        psx_clear_return_to_lobby();
        // Arming lockstep sets this process-wide switch. It is undone here as well, so a test that
        // fails halfway does not leave vsync forced off for the next one.
        frame_pacing_set_netplay_vsync_forced_off(0);
        netplay_host_glue_reset();
    }
};

// Each way a waiting match ends, with the exit origin, the line on standard error and how many
// passes it took (a pass is a second of the layer's clock).
TEST_F(NetplayBarrier, AWaitingMatchEndsWithItsReason) {
    // With the link up and the stall count frozen, the default limit of 20,000 ms ends the wait on
    // pass 21. A link that stays down and a state load that does not finish get 90 passes; the
    // load row lets the count advance, so the admit limit is not what ends it. In the last row the
    // clock reads 5,000 ms on pass 4, which is 3,000 after the mismatch began at 2,000.
    const struct {
        const char* name;
        bool link, load_barrier, stall_advances;
        int disconnect_at, load_failed_at, mismatch_since;
        const char* origin;
        const char* line;
        int passes;
    } cases[] = {
        {"link never up", false, false, false, -1, -1, 0, "netplay_link_stall",
         "netplay link stall timeout sim=7 stall=? lead=3", 90},
        {"admit stalls", true, false, false, -1, -1, 0, "netplay_admit_stall",
         "netplay admit stall timeout sim=7 stall=remote lead=3", 21},
        {"state load stalls", true, true, true, -1, -1, 0, "netplay_load_stall",
         "netplay state barrier timeout sim=7", 90},
        {"state load fails", true, false, true, -1, 4, 0, "netplay_load_failed", nullptr, 4},
        {"peer leaves", true, false, true, 5, -1, 0, "netplay_peer_disconnect", nullptr, 5},
        // The mismatch began at 1,500 ms; the peer leaves at 3,000 ms, before the hold is up.
        {"peer leaves during a boot mismatch", true, false, true, 2, -1, 1500, "netplay_boot_mismatch", nullptr, 2},
        {"boot mismatch held", true, false, true, -1, -1, 2000, "netplay_boot_mismatch",
         "netplay boot digest mismatch held 3000 ms", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake = FakeLayer{};
        fake.link = c.link;
        fake.load_barrier = c.load_barrier;
        fake.stall_advances = c.stall_advances;
        fake.disconnect_at = c.disconnect_at;
        fake.load_failed_at = c.load_failed_at;
        fake.mismatch_since = c.mismatch_since;
        psx_clear_return_to_lobby();
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        netplay_barrier_admit(-1);
        const std::string err = testing::internal::GetCapturedStderr();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_STREQ(psx_crash_trace_exit_origin(), c.origin);
        EXPECT_TRUE(psx_return_to_lobby_requested());
        EXPECT_EQ(fake.passes, c.passes);
        EXPECT_NE(out.find(std::string("netplay ended (") + c.origin + ")"), std::string::npos) << out;
        // EXPECT_STREQ takes two null pointers as equal, so for an origin without a text this
        // demands that the stored reason is null too.
        EXPECT_STREQ(netplay_exit_reason(), netplay_exit_reason_text(c.origin));
        // A null line means that the row does not check standard error; the ending is then judged
        // by the origin and the standard output alone.
        if (c.line) {
            EXPECT_NE(err.find(c.line), std::string::npos) << err;
        }
    }
}

TEST_F(NetplayBarrier, ProgressLinesEveryTwoSecondsAndAnAdmittedFrame) {
    fake.admit_at = 6;
    testing::internal::CaptureStderr();
    netplay_barrier_admit(0xFFFF & ~(1 << 3));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(fake.passes, 6);
    // A record is staged on every pass, the admitted one included, so staging comes before the
    // question whether the frame is admitted.
    EXPECT_EQ(fake.staged, 6);
    EXPECT_EQ(fake.beats, 5) << "each waiting pass beats the watchdog; the admitted one leaves first";
    EXPECT_FALSE(psx_return_to_lobby_requested());
    EXPECT_STREQ(psx_crash_trace_exit_origin(), "");
    // Waited 2, 4 and 6 s by passes 2, 4 and 6; the link is down, so each names its diagnostic.
    EXPECT_NE(err.find("netplay admit waiting sim=7 stall=? lead=3 (2000ms, linking)"), std::string::npos) << err;
    EXPECT_NE(err.find("netplay admit waiting sim=7 stall=? lead=3 (4000ms, linking)"), std::string::npos) << err;
    EXPECT_NE(err.find("netplay link not up: no answer from 10.0.0.2:7777"), std::string::npos) << err;
    // Pass 3 has waited 3000 ms but falls between two progress lines. Finding it here would mean
    // that a line is printed on every pass.
    EXPECT_EQ(err.find("(3000ms"), std::string::npos) << err;
}

TEST_F(NetplayBarrier, TheSchedulerEntryArmsLockstepOrTearsDown) {
    // Admission on the first pass lets the entry go straight through: it announces the wait, arms
    // lockstep and returns 0, the answer for carrying on. The 7 in the line is the fake layer's
    // fixed tick.
    fake.admit_at = 1;
    testing::internal::CaptureStdout();
    EXPECT_EQ(netplay_scheduler_entry(), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("netplay waiting for peer START"), std::string::npos) << out;
    EXPECT_NE(out.find("netplay lockstep armed (sim_tick=7, vsync off)"), std::string::npos) << out;
    EXPECT_EQ(frame_pacing().netplay_vsync_forced_off, 1);
    // The peer leaves while the second match waits for its start: the session is torn down and
    // vsync comes back.
    fake = FakeLayer{};
    // The fresh fake counts passes from 0 again, so the disconnect falls on the second match's
    // first pump. Vsync is still forced off from the first match, which is what makes the 0 below
    // proof that the teardown gave it back.
    fake.link = true;
    fake.disconnect_at = 1;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(netplay_scheduler_entry(), 1);
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(frame_pacing().netplay_vsync_forced_off, 0);
    EXPECT_STREQ(psx_crash_trace_exit_origin(), "netplay_peer_disconnect");
    // No match: nothing waits.
    netplay_barrier_set_layer(nullptr);
    // The fake would still report an active match, so returning 0 without a wait shows that it is
    // no longer consulted once the layer is taken away.
    EXPECT_EQ(netplay_scheduler_entry(), 0);
}

// The local viewport of a match from game.toml's [netplay] keys: on only when the split is
// configured with an aspect, and the aspect its option names.
TEST(NetplayLocalViewport, ConfiguredSplitAndAspect) {
    // "fixed" keeps a picture that is already wide, 21 staying 21, but turns 4:3 into 16:9;
    // "adaptive" also gives 16:9 from 4:3. If the split, its aspect or the enable flag is missing,
    // the viewport stays off and the 4 the row started with is left alone.
    const struct {
        const char* viewport;
        const char* aspect;
        int enable, start_num, on, num;
    } cases[] = {
        {"vertical_split", "16:9", 1, 4, 1, 16},  {"vertical_split", "21:9", 1, 4, 1, 21},
        {"vertical_split", "adaptive", 1, 4, 1, 16}, {"vertical_split", "fixed", 1, 21, 1, 21},
        {"vertical_split", "fixed", 1, 4, 1, 16}, {"vertical_split", "", 1, 4, 0, 4},
        {"", "", 1, 4, 0, 4},                      {"vertical_split", "16:9", 0, 4, 0, 4},
    };
    // The video settings are global, so the aspect is saved here and put back at the end for the
    // tests that follow.
    const int num = g_video_settings.aspect_num, den = g_video_settings.aspect_den;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.viewport) + " " + c.aspect + (c.enable ? " on" : " off"));
        AmbertideV4::GameConfig g;
        g.local_viewport = c.viewport;
        g.local_viewport_aspect = c.aspect;
        startup_apply_netplay_view(g);
        // Set after the configuration is read and just before the aspect is applied, so a changed
        // numerator can only come from the call under test. The denominator follows the start
        // value: 3 for 4:3 and 9 for 21:9.
        g_video_settings.aspect_num = c.start_num;
        g_video_settings.aspect_den = c.start_num == 4 ? 3 : 9;
        testing::internal::CaptureStdout();
        apply_netplay_local_viewport_aspect(c.enable);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(gpu_ws_params()->ws_local_viewport_cfg, c.on);
        EXPECT_EQ(g_video_settings.aspect_num, c.num);
    }
    // A default configuration clears the split that the last rows left behind, since the viewport
    // keys outlive the loop.
    AmbertideV4::GameConfig none;
    startup_apply_netplay_view(none);
    apply_netplay_local_viewport_aspect(0);
    g_video_settings.aspect_num = num;
    g_video_settings.aspect_den = den;
}

// A title profile that needs OpenGL retained textures and allows neither rollback nor a wide
// picture beyond 16:9: what start-up refuses and what a match fixes.
TEST(NetplayProfileUsers, StartUpRefusesWhatTheProfileForbidsAndTheMatchTakesItsAspect) {
    // Static, so the address passed to registration stays valid however long the profile remains
    // registered.
    static DAREruNetplayProfile profile{};
    profile.name = "title.sim";
    profile.version = "1";
    // One bit for each aspect: 3 sets bits 0 and 1, which are 4:3 and 16:9, and leaves out the bit
    // for 21:9.
    profile.aspect_modes = 3;
    profile.requires_texture_banks = 1;
    // Any profile left registered is dropped first, because the checks that follow describe a
    // title without one.
    psx_mod_netplay_profile_reset_for_tests();
    const int num = g_video_settings.aspect_num, den = g_video_settings.aspect_den;

    // Without a profile nothing is refused and rollback stays as asked.
    EXPECT_EQ(netplay_profile_refuses_renderer(1, 0), 0);
    EXPECT_EQ(netplay_profile_refuses_backend(1, 0), 0);
    EXPECT_EQ(netplay_apply_profile_aspect(), 0);
    PsxNetplayConfig cfg;
    {
        ScopedVar mode("PSX_NET_MODE", "rb");
        psx_netplay_config_defaults(&cfg);
        psx_netplay_apply_env(&cfg);
        EXPECT_EQ(cfg.mode, 1);
        ASSERT_EQ(psx_mod_register_netplay_profile(&profile), 1);
        // The defaults are not loaded again and the variable still asks for "rb", so cfg.mode
        // enters as 1. Reading 0 afterwards shows that the profile actively lowers the mode and
        // does not merely leave it unset.
        psx_netplay_apply_env(&cfg);
        EXPECT_EQ(cfg.mode, 0) << "the profile does not support rollback";
    }

    // Renderer 1 is the OpenGL one. Renderers 0 and 2 are refused only for a netplay start;
    // offline the profile has no say. The captured text is compared whole, so an accepted renderer
    // must also print nothing.
    const struct {
        int netplay, renderer, refused;
    } renderers[] = {{1, 0, 1}, {1, 1, 0}, {1, 2, 1}, {0, 0, 0}, {0, 2, 0}};
    for (const auto& c : renderers) {
        SCOPED_TRACE(c.renderer);
        testing::internal::CaptureStderr();
        EXPECT_EQ(netplay_profile_refuses_renderer(c.netplay, c.renderer), c.refused);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(said, c.refused ? "ambertide: this title's netplay profile requires OpenGL retained textures; select "
                                    "the OpenGL renderer\n"
                                  : "");
    }
    testing::internal::CaptureStderr();
    EXPECT_EQ(netplay_profile_refuses_backend(1, 0), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ambertide: this title's netplay profile requires OpenGL retained texture banks; the backend is "
              "unavailable\n");
    // A refusal needs both a netplay start and a missing backend; with the backend there, or
    // offline, start-up goes on.
    EXPECT_EQ(netplay_profile_refuses_backend(1, 1), 0);
    EXPECT_EQ(netplay_profile_refuses_backend(0, 0), 0);

    // Registration starts at 4:3 (bit 0); the commit may pick 16:9; 21:9 is not the profile's.
    const struct {
        uint32_t asked;
        int num, den;
    } aspects[] = {{0, 4, 3}, {1, 16, 9}, {2, 16, 9}};
    for (const auto& c : aspects) {
        SCOPED_TRACE(c.asked);
        psx_mod_netplay_set_aspect(c.asked);
        // 5:4 is not an aspect of the profile, so the expected numbers can only come from the call
        // that follows.
        g_video_settings.aspect_num = 5, g_video_settings.aspect_den = 4;
        EXPECT_EQ(netplay_apply_profile_aspect(), 1);
        EXPECT_EQ(g_video_settings.aspect_num, c.num);
        EXPECT_EQ(g_video_settings.aspect_den, c.den);
    }
    // The registration is global too and would make later tests refuse renderers, so it is dropped
    // before the saved aspect is restored.
    psx_mod_netplay_profile_reset_for_tests();
    g_video_settings.aspect_num = num;
    g_video_settings.aspect_den = den;
}

}  // namespace
