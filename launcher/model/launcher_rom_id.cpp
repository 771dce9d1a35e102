// Identification of a cartridge console's game file by its digests, and the texts made of it.
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

#include "core/crc32.h"
#include "launcher/model/launcher_digest.h"
#include "launcher/model/launcher_model.h"
#include "platform/regular_file.h"
#include "platform/text_number.h"

namespace {

// Hashes the selected cartridge file, compares its digests with what the game description accepts,
// and leaves a state number, digest texts and, for most failures, a message in the model.
// lm_identify_cart_rom has to run first, because the dump comparison and the report read the
// digest strings it stores there. Copier or iNES headers are cut before hashing, while the archive
// test and the host's describer get the whole file. lm_rom_requirement words the accepted files
// for both the mismatch messages and the report.
const char* text_or(const char* s, const char* fallback) { return s && *s ? s : fallback; }

// The buffer needs 2 * n + 1 bytes: 65 for a 32-byte digest.
void hex_lower(const uint8_t* bytes, size_t n, char* out) {
    text_write_hex(out, bytes, n);
    out[2 * n] = '\0';
}

// A null or empty list counts as not declared, so that digest kind is later left out of the
// verdict instead of failing it.
bool has_sha256_list(const VantorLauncherCGameInfo* g) { return g && g->rom_sha256_list && g->rom_sha256_count > 0; }
bool has_sha1_list(const VantorLauncherCGameInfo* g) { return g && g->rom_sha1_list && g->rom_sha1_count > 0; }

// A known dump matches when every digest it gives equals the file's, and it gives at least one.
bool dump_matches(const VantorLauncherCKnownDump& d, const LauncherModel* m) {
    const char* mine[3] = {m->rom_sha256, m->rom_sha1, m->rom_crc32_text};
    const char* its[3] = {d.sha256, d.sha1, d.crc32};
    bool any = false;
    for (int i = 0; i < 3; ++i) {
        // A digest the entry leaves out neither helps nor hurts the match.
        if (!its[i] || !*its[i]) continue;
        // Letter case is ignored but length is not: a CRC32 of 12ABCD is stored as "0012ABCD", so
        // an entry written "12ABCD" does not match.
        if (strcasecmp(its[i], mine[i]) != 0) return false;
        any = true;
    }
    // Still false for an entry without digests, which would otherwise match every file.
    return any;
}

const char* archive_kind(const uint8_t* d, size_t n) {
    // The size test comes first, so a file shorter than the signature is not read past its end.
    auto starts = [&](std::initializer_list<uint8_t> sig) { return n >= sig.size() && std::equal(sig.begin(), sig.end(), d); };
    if (starts({0x1F, 0x8B})) return "gzip";
    if (starts({'P', 'K', 3, 4}) || starts({'P', 'K', 5, 6}) || starts({'P', 'K', 7, 8})) return "ZIP";
    if (starts({0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C})) return "7-Zip";
    if (starts({'R', 'a', 'r', '!', 0x1A, 0x07})) return "RAR";
    return nullptr;
}

// What the build accepts, for the mismatch messages and the report (at most 639 bytes).
std::string lm_rom_requirement(const LauncherModel* m) {
    const VantorLauncherCGameInfo* g = m ? m->game : nullptr;
    if (!g) return "";
    std::string out;
    for (int i = 0; g->known_dumps && i < g->known_dump_count; ++i) {
        const VantorLauncherCKnownDump& d = g->known_dumps[i];
        if (!d.valid) continue;
        if (!out.empty()) out += " or ";
        out += text_or(d.label, "the supported ROM");
        // Only one digest is printed per dump, the first present in the order SHA-256, SHA-1,
        // CRC32.
        if (d.sha256 && *d.sha256)
            out += std::string(" (SHA-256 ") + d.sha256 + ")";
        else if (d.sha1 && *d.sha1)
            out += std::string(" (SHA-1 ") + d.sha1 + ")";
        else if (d.crc32 && *d.crc32)
            out += std::string(" (CRC32 ") + d.crc32 + ")";
    }
    // The digest lists are used only when no valid dump was named; two valid dumps already give a
    // text like "A (SHA-1 ...) or B (CRC32 ...)".
    if (out.empty() && has_sha256_list(g)) {
        char hex[65];
        hex_lower(g->rom_sha256_list[0], 32, hex);
        out = std::string("the ROM it was built from (SHA-256 ") + hex + ")";
    } else if (out.empty() && has_sha1_list(g) && g->rom_sha1_list[0]) {
        out = std::string("the ROM it was built from (SHA-1 ") + g->rom_sha1_list[0] + ")";
    }
    if (out.size() > 639) out.resize(639);
    return out;
}

}  // namespace

// Tells whether a file can be judged at all. Dumps that are not valid do not count: they can name
// a wrong file but not define the right one. The answer separates state 4 (no match) from state 2
// (nothing to match against).
bool launcher_model_rom_has_fingerprint(const LauncherModel* m) {
    const VantorLauncherCGameInfo* g = m ? m->game : nullptr;
    if (!g) return false;
    if (g->rom_has_crc32 || has_sha256_list(g) || has_sha1_list(g)) return true;
    for (int i = 0; g->known_dumps && i < g->known_dump_count; ++i)
        if (g->known_dumps[i].valid) return true;
    return false;
}

// The verdicts are tried in order: 6 unreadable or empty, 1 accepted, 3 a known dump the build
// does not take, 5 an archive, 4 no match, 2 nothing to compare with. States 1 and 2 write no
// message.
void lm_identify_cart_rom(LauncherModel* m) {
    // Cleared before the first early return, so a failed read leaves no digests of the previous
    // file for the report to print.
    m->rom_sha256[0] = m->rom_sha1[0] = m->rom_crc32_text[0] = m->rom_identified_as[0] = '\0';
    // The largest cartridge images are a few hundred MiB; anything beyond is no game file.
    constexpr size_t kMaxBytes = size_t{1} << 30;
    std::string file;
    if (!psx_read_regular_file(m->rom_path, file, nullptr, kMaxBytes)) {
        m->rom_state = 6;
        lm_copy_text(m->rom_message, sizeof m->rom_message,
                     "This file could not be opened. It may have been moved or deleted.");
        return;
    }
    const auto* data = reinterpret_cast<const uint8_t*>(file.data());
    const size_t size = file.size();
    if (size == 0) {
        m->rom_state = 6;
        lm_copy_text(m->rom_message, sizeof m->rom_message, "This file is empty.");
        return;
    }
    // Copier and iNES headers are not part of the cartridge the digests describe.
    size_t skip = 0;
    // A copier header shows only in the size: 524800 bytes are 512 * 1024 + 512, so 524288 are
    // hashed. The iNES branch asks for 17 bytes so that at least one remains after the header.
    if (size % 1024 == 512)
        skip = 512;
    else if (size >= 17 && std::memcmp(data, "NES\x1A", 4) == 0)
        skip = 16;
    const uint8_t* body = data + skip;
    const size_t n = size - skip;
    uint8_t sha256[32], sha1[20];
    vantorui_sha256_compute(body, n, sha256);
    vantorui_sha1_compute(body, n, sha1);
    const uint32_t crc = vantorui_crc32_compute(body, n);
    // The texts must be stored before the comparisons below, since the SHA-1 list and dump_matches
    // compare against them.
    hex_lower(sha256, 32, m->rom_sha256);
    vantorui_sha1_hex(sha1, m->rom_sha1);
    std::snprintf(m->rom_crc32_text, sizeof m->rom_crc32_text, "%08X", crc);

    const VantorLauncherCGameInfo* g = m->game;
    const bool crc_declared = g && g->rom_has_crc32, sha256_declared = has_sha256_list(g),
               sha1_declared = has_sha1_list(g);
    const bool crc_ok = crc_declared && crc == g->rom_crc32;
    bool sha256_ok = false, sha1_ok = false;
    for (uint64_t i = 0; sha256_declared && i < g->rom_sha256_count && !sha256_ok; ++i)
        sha256_ok = std::memcmp(g->rom_sha256_list[i], sha256, 32) == 0;
    for (uint64_t i = 0; sha1_declared && i < g->rom_sha1_count && !sha1_ok; ++i)
        sha1_ok = g->rom_sha1_list[i] && strcasecmp(g->rom_sha1_list[i], m->rom_sha1) == 0;

    const VantorLauncherCKnownDump* dump = nullptr;
    for (int i = 0; g && g->known_dumps && i < g->known_dump_count; ++i) {
        const VantorLauncherCKnownDump& d = g->known_dumps[i];
        if (!dump_matches(d, m)) continue;
        // The first match is kept unless it is not valid and a later one is, so an accepting entry
        // wins over a rejecting one whatever their order.
        if (!dump || (!dump->valid && d.valid)) dump = &d;
    }
    if (dump) lm_copy_text(m->rom_identified_as, sizeof m->rom_identified_as, text_or(dump->label, ""));

    const char* title = text_or(m->game ? m->game->title : nullptr, "This game");
    const bool declared = crc_declared || sha256_declared || sha1_declared;
    // Every declared digest kind has to agree: a right CRC32 with a SHA-256 missing from its list
    // is not accepted here, though a valid known dump still can accept it. Without `declared`, a
    // game that declares nothing would accept any file.
    if (declared && (!crc_declared || crc_ok) && (!sha256_declared || sha256_ok) && (!sha1_declared || sha1_ok)) {
        m->rom_state = 1;
    } else if (dump && dump->valid) {
        m->rom_state = 1;
    } else if (dump) {
        m->rom_state = 3;
        std::string msg = std::string("This is ") + text_or(dump->label, "a different ROM") + ". " + title +
                          " needs " + lm_rom_requirement(m) + ".";
        if (dump->note && *dump->note) msg += std::string(" ") + dump->note;
        lm_copy_text(m->rom_message, sizeof m->rom_message, msg.c_str());
    } else if (const char* kind = archive_kind(data, size)) {
        // Tested on the uncut data because the signature sits at the first byte, and only after
        // the digests, so a matching file is never called an archive.
        m->rom_state = 5;
        char msg[512];
        std::snprintf(msg, sizeof msg,
                      "This is a %s archive, not a %s. Extract it first, then select the %s file that was inside.",
                      kind, m->media_noun, m->media_noun);
        lm_copy_text(m->rom_message, sizeof m->rom_message, msg);
    } else if (launcher_model_rom_has_fingerprint(m)) {
        m->rom_state = 4;
        char described[256] = "";
        const bool has_description = g->rom_describe &&
                                     g->rom_describe(g->rom_describe_user, data, size, described,
                                                     sizeof described) != 0;
        // Ends the text even if the describer filled the whole buffer without a terminator.
        described[sizeof described - 1] = '\0';
        std::string msg = has_description
                              ? std::string("This file matches no known dump. ") + described + " " + title + " needs " +
                                    lm_rom_requirement(m) + "."
                              : std::string("This file matches no known dump: it may be another revision or region, a "
                                            "hack, a translation or a bad dump. ") +
                                    title + " needs " + lm_rom_requirement(m) + ".";
        if (g->rom_note && *g->rom_note) msg += std::string(" ") + g->rom_note;
        lm_copy_text(m->rom_message, sizeof m->rom_message, msg.c_str());
    } else {
        m->rom_state = 2;
    }
}

// Returns the length of the stored text without its terminator: 250 characters into a 100-byte
// buffer give 99. A null model leaves an empty string and returns 0.
int launcher_model_rom_report(const LauncherModel* m, char* buf, size_t size) {
    if (!buf || size == 0) return 0;
    buf[0] = '\0';
    if (!m) return 0;
    char headline[64];
    launcher_model_rom_headline(m, headline, sizeof headline);
    std::string out = std::string(m->title ? m->title : "") + ": " + headline + "\n";
    out += std::string("File: ") + (m->rom_selected && m->rom_path[0] ? m->rom_path : "(none)") + "\n";
    if (m->rom_sha256[0]) {
        out += std::string("SHA-256: ") + m->rom_sha256 + "\n";
        out += std::string("SHA-1: ") + m->rom_sha1 + "\n";
        out += std::string("CRC32: ") + m->rom_crc32_text + "\n";
    }
    if (m->rom_identified_as[0]) out += std::string("Identified as: ") + m->rom_identified_as + "\n";
    const std::string need = lm_rom_requirement(m);
    if (!need.empty()) out += "Required: " + need + "\n";
    if (m->rom_message[0]) out += std::string(m->rom_message) + "\n";
    lm_copy_text(buf, size, out.c_str());
    return static_cast<int>(out.size() < size ? out.size() : size - 1);
}
