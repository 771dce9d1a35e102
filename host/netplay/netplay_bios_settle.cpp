// Netplay BIOS settlement and its texts (see the header).
#include "host/netplay/netplay_bios_settle.h"

#include <cstdio>
#include <cstring>

#include "exec/psx_bios_backend.h"
#include "platform/text_number.h"

extern "C" {

// Settles the players' BIOS reports into one choice and turns that choice into tokens, CRC strings
// and a refusal text. The settlement starts as OpenBIOS and moves to a retail image or a refusal
// only after the reports are scanned. The refusal carries two player indices, which the refusal
// text later uses to look up the same report array, so both calls need the same reports in the
// same order.
NetplayBiosSettlement* netplay_bios_settle(NetplayBiosSettlement* result, const NetplayBiosReport* reports,
                                           int count) {
    if (!result) return result;
    *result = NetplayBiosSettlement{0, 0, -1, -1};
    if (!reports || count <= 0) return result;
    bool agree = true, all_openbios = true, any_wants_openbios = false, insists_retail = false;
    int reference = -1, first = -1, second = -1;
    for (int i = 0; i < count; ++i) {
        const NetplayBiosReport& r = reports[i];
        if (!r.present) {
            if (agree) agree = false, first = i;
            continue;
        }
        all_openbios &= r.has_openbios != 0;
        any_wants_openbios |= r.wants_openbios != 0;
        // A wish for retail counts as insisting only when the player holds a retail dump and does
        // not also want OpenBIOS.
        if (!r.wants_openbios && r.wants_retail && r.has_retail) insists_retail = true;
        if (!agree) continue;
        if (!r.has_retail || r.retail_crc == 0) {
            agree = false, first = i;
        } else if (reference < 0) {
            reference = i;
        } else if (r.retail_crc != reports[reference].retail_crc) {
            // The pair names the player who set the reference and the one who differs: retail CRCs
            // A, A, B give first 0 and second 2. Later reports then still feed the OpenBIOS flags
            // but no longer change the pair.
            agree = false, first = reference, second = i;
        }
    }
    if (!agree) {
        if (!all_openbios) *result = NetplayBiosSettlement{2, 0, first, second};
        return result;
    }
    // One wish for OpenBIOS is enough, provided every report has it and nobody insists on retail.
    if (any_wants_openbios && !insists_retail && all_openbios) return result;
    *result = NetplayBiosSettlement{1, reference >= 0 ? reports[reference].retail_crc : 0u, -1, -1};
    return result;
}

const char* netplay_bios_token(int kind) { return kind == 0 ? "openbios" : kind == 1 ? "scph1001" : ""; }

void netplay_bios_format_crc(uint32_t crc, char* buf, size_t size) {
    if (!buf || !size) return;
    if (crc)
        std::snprintf(buf, size, "%08x", crc);
    else
        buf[0] = '\0';
}

uint32_t netplay_bios_parse_crc(const char* text) {
    if (!text) return 0;
    const char* p = text;
    while (*p == ' ' || *p == '\t') ++p;
    // The scan sees at most 8 characters, so a ninth digit is left to the loop below, which
    // rejects it: "1234abcd5" gives 0.
    const TextNumber n = text_scan_hex(std::string_view(p, strnlen(p, 8)));
    if (n.digits < 8) return 0;
    const uint32_t v = uint32_t(n.value);
    p += 8;
    for (; *p; ++p)
        if (*p != '\t' && *p != '\n' && *p != '\r' && *p != ' ') return 0;
    return v;
}

void netplay_bios_describe_crc(uint32_t crc, char* buf, size_t size) {
    if (!buf || !size) return;
    if (const PsxKnownBiosImage* k = psx_bios_known_image(crc, 0x80000u))
        std::snprintf(buf, size, "%s", k->model_id);
    else
        std::snprintf(buf, size, "BIOS %08x", crc);
}

void netplay_bios_describe_refusal(const NetplayBiosSettlement* s, const NetplayBiosReport* reports, int count,
                                   char* buf, size_t size) {
    if (!buf || !size) return;
    buf[0] = '\0';
    if (!s || s->kind != 2) return;
    // A refusal over a missing dump names one player and leaves second at -1, so it takes the
    // general sentence.
    const bool both = reports && s->first >= 0 && s->first < count && s->second >= 0 && s->second < count;
    if (!both) {
        std::snprintf(buf, size, "A player has no usable BIOS dump for this game (or an older build), and not "
                      "everyone has OpenBIOS.");
        return;
    }
    char a[32], b[32];
    netplay_bios_describe_crc(reports[s->first].retail_crc, a, sizeof a);
    netplay_bios_describe_crc(reports[s->second].retail_crc, b, sizeof b);
    std::snprintf(buf, size, "Players use different BIOS images (%s and %s), and not everyone has OpenBIOS. Use "
                  "the same BIOS dump.", a, b);
}
}
