// Disc identity (see disc_identity.h). The serial scan reads at most 16 MiB, once per image;
// the optional whole-image CRC-32 streams the data file in 1 MiB blocks (a CHD one raw sector at
// a time) and counts as computed only when every byte of the image was read.
#include "cdrom/disc_identity.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <system_error>
#include <vector>

#include "cdrom/cue_sheet.h"
#include "cdrom/disc_path.h"
#include "cdrom/iso_reader.h"
#include "core/crc32.h"
#include "core/psx_sha256.h"

namespace AmbertideV4 {

using disc_identity_detail::region_from_serial;
using disc_identity_detail::scan_boot_serial;

namespace {

// Works out which disc an image holds: serial, region, volume name, track layout and, on request,
// a whole-image CRC-32. identify_disc resolves the path, mounts the image once for its table of
// contents and SYSTEM.CNF, then checks the volume descriptor and scans the start of the data,
// either straight from the file or through the reader for a CHD. Scan outcomes are shared between
// calls in a small list guarded by a mutex. The netplay checks run last, as they compare fields
// that the earlier steps fill in. Failures are reported as text in the result's error field.
bool is_volume_descriptor(const uint8_t* s) { return s[0] == 1 && std::memcmp(s + 1, "CD001", 5) == 0 && s[6] == 1; }

std::string volume_id_of(const uint8_t* s) {
    // The ISO 9660 volume identifier is 32 bytes at offset 40, padded with blanks, which are
    // trimmed from the end.
    std::string v(reinterpret_cast<const char*>(s + 40), 32);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.pop_back();
    return v;
}

std::string upper(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

bool contains(const uint8_t* data, size_t size, const std::string& needle) {
    // std::search reports an empty needle as found at once, so it is ruled out here; an empty
    // serial must not count as present.
    if (needle.empty() || needle.size() > size) return false;
    const auto* end = data + size;
    return std::search(data, end, needle.begin(), needle.end(),
                       [](uint8_t a, char b) { return a == static_cast<uint8_t>(b); }) != end;
}

void scan_serials(DiscIdentity& id, const std::string& expected, const uint8_t* data, size_t size) {
    // A serial already taken from SYSTEM.CNF is kept, since it names the program the disc boots,
    // while a scan of raw bytes may meet another cdrom: path first. It has to be settled before
    // the comparison at the end.
    if (id.boot_serial.empty()) id.boot_serial = scan_boot_serial(data, size);
    if (!id.has_expected_serial) return;
    const std::string e = upper(expected);
    std::string a;
    // Discs usually carry the serial as a file name, so that spelling is searched too: SLUS-12345
    // becomes SLUS_123.45.
    if (e.size() == 10 && e[4] == '-') a = e.substr(0, 4) + "_" + e.substr(5, 3) + "." + e.substr(8, 2);
    id.serial_found = contains(data, size, e) || (!a.empty() && contains(data, size, a)) || id.boot_serial == e;
}

// The image scan's outcome per image (path, size, modification time) and expected serial:
// start-up identifies the chosen disc more than once, and each scan reads up to 16 MiB.
struct ScanKey {
    // Absolute and normalized, so that different spellings of one path, such as a relative one,
    // share an entry.
    std::string path;
    uintmax_t size = 0;
    std::filesystem::file_time_type mtime{};
    std::string expected;
    bool operator==(const ScanKey&) const = default;
};
struct ScanOutcome {
    std::string boot_serial;
    bool serial_found = false;
};

// Guards g_scans. recall_scan and keep_scan each take it for themselves and the scan between them
// runs without it, so two threads may scan the same image at once; that costs time but does no
// harm to the list.
std::mutex g_scan_mutex;
std::vector<std::pair<ScanKey, ScanOutcome>> g_scans;  // newest last, a handful at most

// Returns false when the path, size or time cannot be had; scan_image then scans without using the
// list. A changed size or modification time makes a different key, so an edited image is scanned
// afresh.
bool scan_key_of(const std::filesystem::path& image, const std::string& expected, ScanKey* key) {
    std::error_code ec;
    key->path = std::filesystem::absolute(image, ec).lexically_normal().string();
    if (ec) return false;
    key->size = std::filesystem::file_size(image, ec);
    if (ec) return false;
    key->mtime = std::filesystem::last_write_time(image, ec);
    if (ec) return false;
    key->expected = expected;
    return true;
}

bool recall_scan(const ScanKey& key, DiscIdentity& id) {
    std::lock_guard<std::mutex> lock(g_scan_mutex);
    for (const auto& [k, o] : g_scans)
        if (k == key) {
            id.boot_serial = o.boot_serial;
            id.serial_found = o.serial_found;
            return true;
        }
    return false;
}

void keep_scan(const ScanKey& key, const DiscIdentity& id) {
    std::lock_guard<std::mutex> lock(g_scan_mutex);
    // Another thread may have stored the same key since recall_scan missed it; removing it first
    // keeps one entry per key.
    std::erase_if(g_scans, [&](const auto& e) { return e.first == key; });
    // At eight entries the front one goes, which is the one stored longest ago. recall_scan does
    // not move entries, so recent use does not protect one.
    if (g_scans.size() >= 8) g_scans.erase(g_scans.begin());
    g_scans.push_back({key, {id.boot_serial, id.serial_found}});
}

// Scans the first bytes of the image that `read` fills (false when it could not), unless the
// same image was scanned for the same expected serial before. False when the read failed.
template <typename Read>
bool scan_image(DiscIdentity& id, const std::string& expected, const std::filesystem::path& image, size_t want,
                Read read) {
    ScanKey key;
    const bool keyed = scan_key_of(image, expected, &key);
    if (keyed && recall_scan(key, id)) return true;
    std::vector<uint8_t> scan(want);
    // A failed read is not kept, so the next call tries again, and the identity keeps the fields
    // it had.
    if (!read(scan)) return false;
    scan_serials(id, expected, scan.data(), scan.size());
    if (keyed) keep_scan(key, id);
    return true;
}

void set_region(DiscIdentity& id, const std::string& expected) {
    // The serial found on the disc decides; the expected one is a fallback when none was found.
    id.region = region_from_serial(id.boot_serial.empty() ? expected : id.boot_serial);
}

void finish_crc(DiscIdentity& id, uint32_t running, bool compare_crc, uint32_t expected_crc) {
    // running is the CRC register before its final inversion, so callers must pass it uninverted.
    id.crc32 = ~running;
    id.crc_computed = true;
    if (compare_crc) id.crc_matches = id.crc32 == expected_crc;
}

}  // namespace

namespace disc_identity_detail {

// Returns the first serial named after a cdrom: tag in the form of four characters, a dash and
// five more, or an empty string. For cdrom:\EXE\SLUS_123.45;1 the collected path is
// EXE\SLUS_123.45, its last part SLUS_123.45, the letters and digits SLUS12345 and the result
// SLUS-12345. A tag that yields no such name is passed over and the search goes on.
std::string scan_boot_serial(const uint8_t* b, size_t size) {
    if (!b || size <= 6) return {};
    // The tag "cdrom:" ends at b[p - 1] for p in [6, size): find its colon with memchr, then
    // compare the five letters before it, ASCII-only as the C locale's tolower does.
    static const char kTag[] = "cdrom";
    const uint8_t* const last = b + size - 1;  // a colon in the last byte closes no tag
    // Starting five bytes in keeps colon[i - 5] inside the buffer, even for the first colon found.
    for (const uint8_t* at = b + 5; at < last;) {
        const auto* colon = static_cast<const uint8_t*>(std::memchr(at, ':', static_cast<size_t>(last - at)));
        if (!colon) break;
        // Moves past this colon before any test, so that each continue or rejected name resumes
        // behind it and the loop always advances.
        at = colon + 1;
        bool match = true;
        for (int i = 0; i < 5 && match; ++i) {
            uint8_t c = colon[i - 5];
            if (c >= 'A' && c <= 'Z') c = static_cast<uint8_t>(c - 'A' + 'a');
            match = c == static_cast<uint8_t>(kTag[i]);
        }
        if (!match) continue;
        const size_t p = static_cast<size_t>(at - b);
        size_t q = p;
        while (q < size && (b[q] == '\\' || b[q] == '/')) ++q;
        std::string col;
        // Stops at a blank, a line end, a zero byte or the semicolon before the version number.
        // The cap of 33 characters bounds the work when the tag sits in binary data.
        while (q < size && col.size() < 33) {
            const uint8_t c = b[q];
            if (c == 0 || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == ';') break;
            col.push_back(static_cast<char>(c));
            ++q;
        }
        const size_t sl = col.find_last_of("\\/");
        const std::string part = sl == std::string::npos ? col : col.substr(sl + 1);
        std::string a;
        for (char c : part)
            if (std::isalnum(static_cast<unsigned char>(c))) a.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
        std::string cand;
        bool shaped = false;
        if (a.size() > 4) {
            // A fifth letter is allowed and dropped: ABCDE12345 gives ABCD-12345. Anything after
            // the five digits is ignored.
            const size_t L = std::isalpha(static_cast<unsigned char>(a[4])) ? 5 : 4;
            if (a.size() >= L + 5) {
                shaped = true;
                for (size_t i = 0; i < L; ++i) shaped = shaped && std::isalpha(static_cast<unsigned char>(a[i]));
                for (size_t i = L; i < L + 5; ++i) shaped = shaped && std::isdigit(static_cast<unsigned char>(a[i]));
                if (shaped) cand = a.substr(0, 4) + "-" + a.substr(L, 5);
            }
        }
        // Names that do not fit the letters-and-digits pattern are tried as written. LSP9-12345
        // fails it because of the 9 among the first four, yet passes the length and dash test
        // below; PSX.EXE fails both.
        if (!shaped) cand = upper(part);
        if (cand.size() == 10 && cand[4] == '-') return cand;
    }
    return {};
}

// Reads from the stream's current position, so the caller must rewind it first. out is written
// only on success.
bool crc_whole_stream(std::istream& in, int64_t size, uint32_t* out) {
    std::vector<char> buf(1048576);
    uint32_t crc = 0xFFFFFFFFu;
    int64_t total = 0;
    for (;;) {
        in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
        const auto got = in.gcount();
        // The last block is usually short and sets eof and fail together with its bytes, so the
        // bytes are counted before the flags are looked at. An image of 2500000 bytes comes as
        // 1048576, 1048576 and 402848.
        if (got > 0) {
            crc = crc32_update(crc, buf.data(), static_cast<uint64_t>(got));
            total += got;
        }
        if (got <= 0 || in.eof() || in.fail()) break;
    }
    // Reaching the end is not enough: the bytes read must add up to the size measured beforehand,
    // or the CRC would cover a different length.
    if (in.bad() || total != size) return false;
    *out = ~crc;
    return true;
}

std::string region_from_serial(const std::string& serial) {
    // The first four characters decide, in any letter case. A shorter serial or an unlisted prefix
    // gives an empty region.
    if (serial.size() < 4) return {};
    const std::string p = upper(serial.substr(0, 4));
    if (p == "SCUS" || p == "SLUS" || p == "LSP9") return "NTSC-U";
    if (p == "SCES" || p == "SLES" || p == "SCED" || p == "SLED") return "PAL";
    if (p == "SCPS" || p == "SLPS" || p == "SCPM" || p == "SLPM" || p == "ESPM") return "NTSC-J";
    return {};
}

}  // namespace disc_identity_detail

std::string disc_toc_text(PS1::ISOReader& reader) {
    int n = reader.TrackCount();
    if (n <= 0) n = 1;
    // This text is hashed by disc_toc_fingerprint, so any change to its wording, order or line
    // ends changes every fingerprint and breaks the match with those already required for netplay.
    std::string t = "ambertide-toc-v1\ntracks=" + std::to_string(n) + "\nleadout=" +
                    std::to_string(reader.GetSectorCount()) + "\n";
    for (int i = 1; i <= n; ++i)
        t += "t=" + std::to_string(i) + ",a=" + (reader.TrackIsAudio(i) ? "1" : "0") +
             ",start=" + std::to_string(reader.TrackStartLBA(i)) + ",pregap=" + std::to_string(reader.TrackPregapLBA(i)) + "\n";
    return t;
}

std::string disc_toc_fingerprint(PS1::ISOReader& reader) {
    const std::string t = disc_toc_text(reader);
    uint8_t d[32];
    psx_sha256_compute(t.data(), t.size(), d);
    // 64 digits and a closing NUL: each snprintf writes two digits and a NUL that the next one
    // overwrites. The digits are lower case, and the netplay check compares them exactly, so a
    // required fingerprint must be lower case as well.
    char hex[65];
    for (int i = 0; i < 32; ++i) std::snprintf(hex + 2 * i, 3, "%02x", d[i]);
    return std::string(hex, 64);
}

void apply_netplay_disc_expect(DiscIdentity& id, const NetplayDiscExpect& req) {
    // Starts from success. The first check that fails sets the message and falls through to the
    // last line, which withdraws it; when none fails, the final branch returns early. Requirements
    // left at their off values, such as a track count below 1 or an empty fingerprint, are
    // skipped.
    id.netplay_ok = true;
    id.netplay_message.clear();
    char buf[160];
    if (!id.toc_opened) {
        id.netplay_message = "Disc TOC could not be opened for netplay.";
    } else if (req.require_full_cue && !id.is_chd && !(id.via_cue && !id.fell_back)) {
        // A CHD passes this check by itself, while other images must come through a cue sheet
        // without falling back to a bare file.
        id.netplay_message = "Netplay requires the full .cue (with all track files), not a bare .bin / incomplete dump.";
    } else if (req.track_count >= 1 && static_cast<uint32_t>(req.track_count) != id.track_count) {
        std::snprintf(buf, sizeof buf, "Disc has %d track(s); netplay requires %d (use the supported multi-track .cue dump).",
                      static_cast<int>(id.track_count), req.track_count);
        id.netplay_message = buf;
    } else if (req.check_leadout && id.leadout != req.leadout) {
        std::snprintf(buf, sizeof buf, "Disc lead-out LBA %u != required %u.", id.leadout, req.leadout);
        id.netplay_message = buf;
    } else if (!req.toc_fingerprint.empty() && req.toc_fingerprint != id.toc_fingerprint) {
        id.netplay_message = "Disc TOC fingerprint does not match this build's required dump.";
    } else {
        return;
    }
    id.netplay_ok = false;
}

DiscIdentity identify_disc(const std::string& path, const std::string& expected, uint32_t expected_crc,
                           bool compare_crc, bool compute_crc, const NetplayDiscExpect* require) {
    DiscIdentity id;
    id.has_expected_serial = !expected.empty();
    id.has_expected_crc = compare_crc;
    const DiscPathResolution R = resolve_disc_path(path);
    id.via_cue = R.via_cue;
    id.fell_back = R.fell_back;
    id.redirected = R.redirected;

    std::string unusable;
    {
        // This reader lives in its own block, so it is gone before the image is opened again
        // below.
        PS1::ISOReader reader;
        if (reader.Open(R.mount.string())) {
            id.toc_opened = true;
            uint8_t s16[2048];
            if (reader.ReadSector(16, s16) && is_volume_descriptor(s16)) {
                std::vector<uint8_t> cnf(4096, 0);
                const uint64_t n = reader.ReadFile("SYSTEM.CNF", cnf.data(), cnf.size());
                // Only the n bytes that ReadFile reports are scanned. The serial found here takes
                // precedence in scan_serials.
                id.boot_serial = scan_boot_serial(cnf.data(), static_cast<size_t>(n));
            }
            id.track_count = static_cast<uint32_t>(std::max(reader.TrackCount(), 1));
            id.leadout = reader.GetSectorCount();
            id.toc_fingerprint = disc_toc_fingerprint(reader);
        } else {
            id.error = "Could not mount the disc image for TOC inspection (missing track FILE or unreadable cue).";
            std::error_code ec;
            // An image that is there and cannot be mounted is judged here, by what is wrong with
            // it: reading its bytes as a plain image would only give a misleading verdict.
            if (std::filesystem::exists(R.mount, ec))
                unusable = !R.message.empty() ? R.message : "The disc image cannot be used: " + reader.OpenError() + ".";
        }
    }
    // The image exists but cannot be mounted. is_chd is set before the netplay checks because they
    // read it, and the call ends here without scanning or computing a CRC.
    if (!unusable.empty()) {
        id.error = unusable;
        id.is_chd = path_has_extension_ci(R.mount, ".chd");
        id.netplay_ok = false;
        if (require) apply_netplay_disc_expect(id, *require);
        return id;
    }

    std::string ext = R.mount.extension().string();
    for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    id.is_chd = ext == ".chd";

    if (!id.is_chd) {
        std::ifstream in(R.data_file, std::ios::binary);
        if (!in.is_open()) {
            id.error = !R.message.empty() ? R.message : "Could not open the disc image or its CUE-referenced BIN file.";
        } else {
            id.opened = true;
            in.seekg(0, std::ios::end);
            const int64_t size = static_cast<int64_t>(in.tellg());
            std::vector<uint8_t> s(2048);
            auto read_at = [&](int64_t off) {
                // An earlier short read leaves the stream in a failed state, in which seeking
                // would not work, so the flags are cleared first.
                in.clear();
                in.seekg(off);
                in.read(reinterpret_cast<char*>(s.data()), 2048);
                return in.gcount() == 2048 && is_volume_descriptor(s.data());
            };
            // Sector 16 in raw form: 16 * 2352 = 37632, plus 24 bytes of sync, header and
            // subheader, is 37656. With 2048 bytes of data the image must hold at least 39704.
            bool found = size >= 39704 && read_at(37656);
            // Otherwise plain 2048-byte sectors are tried: 16 * 2048 = 32768, and 34816 with the
            // sector itself.
            if (!found && size >= 34816) found = read_at(32768);
            if (!found) {
                id.error = "No ISO9660 CD001 header was found at the standard PS1 disc locations.";
                id.region = region_from_serial(expected);
            } else {
                id.iso_found = true;
                id.volume_id = volume_id_of(s.data());
                // An image smaller than 16 MiB is scanned whole. The buffer takes exactly this
                // size, and the callback counts as successful only when it is filled completely.
                const size_t want = static_cast<size_t>(std::min<int64_t>(size, 16777216));
                const bool scanned = scan_image(id, expected, R.data_file, want, [&](std::vector<uint8_t>& scan) {
                    in.clear();
                    in.seekg(0);
                    in.read(reinterpret_cast<char*>(scan.data()), static_cast<std::streamsize>(scan.size()));
                    return static_cast<size_t>(in.gcount()) == scan.size();
                });
                if (!scanned) id.error = "The ISO header is present, but the image could not be scanned.";
                set_region(id, expected);
                if (compute_crc) {
                    // The scan may have left the position anywhere, or not have read at all if its
                    // outcome was recalled, so the stream is rewound before the CRC.
                    in.clear();
                    in.seekg(0);
                    uint32_t crc = 0;
                    // A read that stopped early leaves the CRC incomplete: it does not count.
                    if (disc_identity_detail::crc_whole_stream(in, size, &crc)) {
                        id.crc32 = crc;
                        id.crc_computed = true;
                        if (compare_crc) id.crc_matches = crc == expected_crc;
                    } else {
                        id.error = "The disc image could not be read to its end for the CRC-32.";
                    }
                }
            }
        }
    } else {
        PS1::ISOReader reader;
        if (!reader.Open(R.mount.string())) {
            id.error = "Could not open or decode the CHD disc image.";
        } else {
            id.opened = true;
            std::vector<uint8_t> s(2048);
            if (!reader.ReadSector(16, s.data()) || !is_volume_descriptor(s.data())) {
                id.error = "No ISO9660 CD001 header was found in the CHD data track.";
                id.region = region_from_serial(expected);
            } else {
                id.iso_found = true;
                id.volume_id = volume_id_of(s.data());
                // 8192 sectors of 2048 bytes make 16 MiB, the same limit as for a plain image; a
                // shorter disc is scanned up to its last sector.
                const uint32_t k = std::min<uint32_t>(reader.GetSectorCount(), 8192);
                const bool scanned = scan_image(id, expected, R.mount, size_t(k) * 2048, [&](std::vector<uint8_t>& scan) {
                    bool ok = true;
                    for (uint32_t i = 0; i < k && ok; ++i) ok = reader.ReadSector(i, scan.data() + size_t(i) * 2048);
                    return ok;
                });
                if (!scanned) id.error = "The CHD header is present, but its data track could not be scanned.";
                set_region(id, expected);
                if (compute_crc) {
                    // The CRC runs over full 2352-byte raw sectors, not over the 2048-byte data
                    // that the scan reads, and not over the compressed CHD file.
                    uint32_t crc = 0xFFFFFFFFu;
                    uint8_t raw[2352];
                    bool all = true;
                    const uint32_t n = reader.GetSectorCount();
                    for (uint32_t i = 0; i < n; ++i) {
                        if (!reader.ReadRawSector(i, raw)) {
                            all = false;
                            break;
                        }
                        crc = crc32_update(crc, raw, sizeof raw);
                    }
                    if (all) {
                        // With no sectors the loop never ran; the CRC-32 of no bytes is 0.
                        if (n == 0) {
                            id.crc32 = 0;
                            id.crc_computed = true;
                            if (compare_crc) id.crc_matches = expected_crc == 0;
                        } else {
                            finish_crc(id, crc, compare_crc, expected_crc);
                        }
                    } else {
                        // A CRC over part of the sectors says nothing about the image, so crc32 is
                        // left untouched and marked as not computed.
                        id.crc_computed = false;
                        id.error = "The CHD opened, but a raw sector could not be decoded.";
                    }
                }
            }
        }
    }

    // Comes last because the checks read toc_opened, is_chd, the cue flags and the layout fields.
    // Without requirements, the one thing that rules out netplay here is a table of contents that
    // could not be opened.
    if (require)
        apply_netplay_disc_expect(id, *require);
    else if (!id.toc_opened)
        id.netplay_ok = false;
    return id;
}

}  // namespace AmbertideV4
