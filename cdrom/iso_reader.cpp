// Disc image reader: opening images and mapping LBAs onto BIN files, gaps and CHD frames. The
// ISO 9660 half is iso_reader_fs.cpp, subchannel Q and the drive's C interface iso_reader_c.cpp.
// Sector lookups are linear scans of the short span tables; BIN streams stay open while mapped.
#include "cdrom/iso_reader.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "cdrom/chd_reader.h"
#include "cdrom/cue_sheet.h"

namespace PS1 {

namespace fs = std::filesystem;

namespace {

constexpr uint8_t kSync[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

// Positions are the mode numbers: chd_mode_from_name returns the index, which is later compared
// with CHD_MODE1 and CHD_AUDIO, so the order must match those constants.
const char* const kChdModeNames[8] = {"MODE1",       "MODE1_RAW",   "MODE2",          "MODE2_FORM1",
                                      "MODE2_FORM2", "MODE2_FORM_MIX", "MODE2_RAW", "AUDIO"};

int chd_mode_from_name(const char* s) {
    for (int i = 0; i < 8; ++i)
        if (std::strcmp(s, kChdModeNames[i]) == 0) return i;
    return -1;
}

// Leaves the stream rewound with its error state cleared; -1 means the size could not be told.
int64_t stream_size(std::ifstream& in) {
    in.clear();
    in.seekg(0, std::ios::end);
    const auto end = in.tellg();
    in.clear();
    in.seekg(0, std::ios::beg);
    return end < 0 ? -1 : static_cast<int64_t>(end);
}

// Sync-pattern rule for a file whose cue gives no sector size: 12 bytes that are the sync
// pattern mean raw; a file too short to tell is raw when its size is a multiple of 2352.
bool sniff_raw(std::ifstream& in, int64_t size) {
    uint8_t head[12] = {0};
    in.clear();
    in.seekg(0, std::ios::beg);
    in.read(reinterpret_cast<char*>(head), 12);
    const auto got = in.gcount();
    in.clear();
    in.seekg(0, std::ios::beg);
    if (got == 12) return std::memcmp(head, kSync, 12) == 0;
    return size % 2352 == 0;
}

// User data offset inside a raw sector: Mode 1 keeps it after the 16-byte header, Mode 2 Form 1
// after the 8-byte subheader as well. Sectors without sync (audio, blank) take the Mode 2 place.
uint32_t raw_user_offset(const uint8_t* raw) {
    // Byte 15 is the mode byte: the header follows 12 bytes of sync with 3 of address, then the
    // mode.
    if (std::memcmp(raw, kSync, 12) == 0 && raw[15] == 1) return 16;
    return 24;
}

}  // namespace

CHDState::~CHDState() {
    if (file) chd_close(file);
}

ISOReader::ISOReader() = default;
ISOReader::~ISOReader() { Close(); }

// Also used by Open to drop a half-built image. It leaves open_error alone, so the reason for a
// failed open outlives the cleanup.
void ISOReader::Close() {
    volume_sectors = 0;
    chd.reset();
    segments.clear();
    spans.clear();
    sector_count = 0;
    tracks.clear();
    volume_id.clear();
    bin_path.clear();
    root_directory = 0;
    open = false;
}

bool ISOReader::Fail(std::string why) {
    open_error = std::move(why);
    return false;
}

namespace {

std::string name_of(const std::string& path) { return fs::path(path).filename().string(); }

// Only regular files are images: a FIFO would block the open, a device or folder never ends.
std::string not_an_image_file(const std::string& path) {
    std::error_code ec;
    const auto st = fs::status(path, ec);
    if (ec || !fs::exists(st)) return name_of(path) + " does not exist";
    if (!fs::is_regular_file(st)) return name_of(path) + " is not a regular file";
    return {};
}

// A second has 75 frames and a minute 4500, so 4650 frames give 01:02:00.
std::string msf_text(uint32_t frames) {
    char t[16];
    std::snprintf(t, sizeof t, "%02u:%02u:%02u", frames / 4500u, frames / 75u % 60u, frames % 75u);
    return t;
}

}  // namespace

// An image that was open before is gone even if this open fails. A failure leaves the reader
// closed, and ImageProblem then returns the reason.
bool ISOReader::Open(const std::string& path) {
    Close();
    open_error.clear();
    if (std::string why = not_an_image_file(path); !why.empty()) return Fail(why);
    bool ok;
    if (AmbertideV4::path_has_extension_ci(path, ".chd"))
        ok = OpenChd(path);
    else
        ok = OpenBinOrCue(path, AmbertideV4::path_has_extension_ci(path, ".cue"));
    if (!ok) {
        Close();
        if (open_error.empty()) open_error = name_of(path) + " cannot be read as a disc image";
        return false;
    }
    // Must precede the volume parse: ReadSector and GetSectorCount refuse to work while open is
    // false.
    open = true;
    // A disc without a readable ISO volume, such as an audio CD, still opens. The zeroed
    // volume_sectors also turns off the size comparison in ImageProblem.
    if (!ParseVolumeDescriptor()) {
        volume_id.clear();
        root_directory = 0;
        volume_sectors = 0;
    }
    return true;
}

// Open can succeed on an image whose tail is missing; this looks for such damage afterwards. On a
// closed reader it returns the last open error instead.
std::string ISOReader::ImageProblem() {
    if (!open) return open_error;
    uint8_t last[2352];
    // The track list alone sets total_frames, so a CHD that was cut short may still open; decoding
    // the last frame shows whether its data is there. Each track ends in a stored span of at least
    // one frame, so this read does not land in a gap.
    if (chd && chd->total_frames && !read_chd_raw(*chd, chd->total_frames - 1, last, nullptr))
        return name_of(bin_path) + " cannot be decoded to its last sector, so it is cut short or damaged";
    if (volume_sectors > GetSectorCount())
        return "the image holds " + std::to_string(GetSectorCount()) + " sectors but its volume declares " +
               std::to_string(volume_sectors) + ", so it is cut short";
    for (const auto& seg : segments)
        if (seg->trailing_bytes)
            return name_of(seg->path) + " ends " + std::to_string(seg->trailing_bytes) +
                   " bytes into a sector, so it is cut short or damaged";
    return {};
}

// Lays the files end to end on one LBA line. File sectors go into spans that name their segment,
// while PREGAP and POSTGAP add spans with segment -1, which have no bytes in a file and read as
// zeros. Throughout, next is the next free LBA.
bool ISOReader::OpenBinOrCue(const std::string& path, bool is_cue) {
    std::vector<std::string> files;
    std::vector<AmbertideV4::CueTrack> cue_tracks;
    if (is_cue) {
        AmbertideV4::CueSheet sheet = AmbertideV4::parse_cue_sheet(path);
        if (!sheet.problem.empty()) return Fail("the cue sheet " + name_of(path) + " cannot be used: " + sheet.problem);
        if (!sheet.opened) return Fail("the cue sheet " + name_of(path) + " cannot be read");
        if (sheet.files.empty()) return Fail("the cue sheet " + name_of(path) + " names no FILE");
        for (const auto& f : sheet.files)
            if (!f.is_binary) return Fail("the cue sheet names " + f.name + ", which is not a BINARY file");
        for (const auto& f : sheet.files) files.push_back(f.path.string());
        cue_tracks = sheet.tracks;
    } else {
        files.push_back(path);
    }

    uint32_t next = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        auto seg = std::make_unique<BinSegment>();
        seg->path = files[i];
        const std::string name = name_of(files[i]);
        if (std::string why = not_an_image_file(files[i]); !why.empty()) return Fail(why);
        seg->stream.open(files[i], std::ios::binary);
        if (!seg->stream.is_open()) return Fail(name + " cannot be opened");
        const int64_t size = stream_size(seg->stream);
        if (size < 1) return Fail(name + " is empty");

        // 0 means that no track has stated a size yet. The sized tracks of one file must agree,
        // because a single sector size turns sector numbers into offsets for the whole file.
        int32_t common = 0;
        for (const auto& t : cue_tracks) {
            if (t.file_index != i || t.sector_size == 0) continue;
            if (common != 0 && common != t.sector_size)
                return Fail("the cue sheet gives " + name + " tracks of two sector sizes");
            common = t.sector_size;
        }
        if (common == 2336) return Fail("2336-byte sectors (" + name + ") are not supported");
        // A stated size wins over the content; the file is sniffed only when the sheet gives none.
        seg->raw = common != 0 ? common == 2352 : sniff_raw(seg->stream, size);
        const uint32_t bytes_per_sector = seg->raw ? 2352u : 2048u;
        const uint64_t sector_count64 = static_cast<uint64_t>(size) / bytes_per_sector;
        const uint32_t x = static_cast<uint32_t>(std::min<uint64_t>(sector_count64, 0xFFFFFFFFu));
        seg->sector_count = x;
        // Bytes after the last whole sector are not mapped; their count is kept for ImageProblem.
        // A raw file of 23620 bytes holds 10 sectors and 100 trailing bytes.
        seg->trailing_bytes = static_cast<uint32_t>(static_cast<uint64_t>(size) % bytes_per_sector);
        // A track whose INDEX 01 lies at or past the end of its file: the file is shorter than the
        // sheet says (a cut-short download, or the wrong file).
        for (const auto& t : cue_tracks)
            if (t.file_index == i && t.index1 >= x)
                return Fail("track " + std::to_string(t.number) + " begins at " + msf_text(t.index1) +
                            " (sector " + std::to_string(t.index1) + "), but " + name + " holds only " +
                            std::to_string(x) + " sectors: the file is shorter than the cue sheet says");
        segments.push_back(std::move(seg));

        const int32_t si = static_cast<int32_t>(i);
        // The first sector of this file not yet covered by a span.
        uint32_t c = 0;
        for (size_t ti = 0; ti < cue_tracks.size(); ++ti) {
            const auto& t = cue_tracks[ti];
            if (t.file_index != i) continue;
            uint32_t begin = t.has_index0 ? t.index0 : t.index1;
            // Clamping keeps the spans in file order and inside the file even when the sheet's
            // indexes run backwards.
            begin = std::min(std::max(begin, c), x);
            // Sectors before this track's start are mapped now, so that a gap inserted for this
            // track lands after them.
            if (c < begin) {
                spans.push_back({next, begin - c, si, c});
                next += begin - c;
            }
            CDTrack tr;
            tr.number = t.number;
            tr.audio = t.audio ? 1 : 0;
            tr.pregap_lba = next;
            if (t.pregap) {
                spans.push_back({next, t.pregap, -1, 0});
                next += t.pregap;
            }
            // INDEX 01 lies index1 - begin sectors into the track's file data. With next at 0,
            // INDEX 00 at 1000 and INDEX 01 at 1150, sectors 0 to 999 are mapped first, pregap_lba
            // is 1000 and start_lba 1150. With PREGAP 150 and only INDEX 01 at 1000, the zero gap
            // takes LBAs 1000 to 1149 and the start is again 1150.
            tr.start_lba = begin < t.index1 ? next + (t.index1 - begin) : next;
            tracks.push_back(tr);
            // A postgap follows the track's own sectors, so these must be mapped at once, up to
            // where the next track in the same file begins or to the file's end. If the first
            // track fills sectors 0 to 999 and has a postgap of 150, the next one begins at LBA
            // 1150.
            if (t.postgap) {
                uint32_t end = x;
                for (size_t tj = ti + 1; tj < cue_tracks.size(); ++tj) {
                    if (cue_tracks[tj].file_index != i) continue;
                    const auto& u = cue_tracks[tj];
                    end = std::min(std::max(u.has_index0 ? u.index0 : u.index1, begin), x);
                    break;
                }
                if (begin < end) {
                    spans.push_back({next, end - begin, si, begin});
                    next += end - begin;
                }
                spans.push_back({next, t.postgap, -1, 0});
                next += t.postgap;
                c = end;
            } else {
                // Nothing is mapped yet: the sectors from begin on wait for the next track of this
                // file or for the final span after the loop.
                c = begin;
            }
        }
        if (c < x) {
            spans.push_back({next, x - c, si, c});
            next += x - c;
        }
    }
    sector_count = next;
    // A bare image, or a sheet without tracks, becomes one data track starting at LBA 0.
    if (tracks.empty()) tracks.push_back({1, 0, 0, 0});
    bin_path = segments.front()->path;
    return true;
}

// The state is built in locals and moved into the reader only at the end. On an early return the
// CHDState destructor closes the file, so the failure paths need no cleanup of their own.
bool ISOReader::OpenChd(const std::string& path) {
    auto st = std::make_unique<CHDState>();
    const std::string name = name_of(path);
    if (chd_open(path.c_str(), CHD_OPEN_READ, nullptr, &st->file) != CHDERR_NONE)
        return Fail(name + " is not a CHD image this reader can open (damaged, or of another kind)");
    const ChdHeader* h = chd_get_header(st->file);
    // The zero test must come before the modulo. Whole frames per hunk mean that a frame can be
    // found by division and does not straddle two hunks.
    if (!h || h->hunk_bytes == 0 || h->hunk_bytes % CHD_CD_FRAME_BYTES != 0)
        return Fail(name + " is not a CD image (its hunks do not hold whole CD frames)");
    st->hunk_bytes = h->hunk_bytes;
    st->frames_per_hunk = h->hunk_bytes / CHD_CD_FRAME_BYTES;
    st->hunk.assign(h->hunk_bytes, 0);
    st->cached_hunk = -1;

    std::vector<CDTrack> table;
    uint32_t next = 0;
    uint64_t frame = 0;
    for (uint32_t i = 0; i < 99; ++i) {
        char meta[256] = {0};
        int track = 0, frames = 0, pregap = 0, postgap = 0;
        char type[64] = {0}, subtype[64] = {0}, pgtype[64] = {0}, pgsub[64] = {0};
        // The newer tag also carries the pregap and postgap fields; when it cannot be read, the
        // older tag is tried for the same index.
        ChdError err = chd_get_metadata(st->file, CHD_CDROM_TRACK_METADATA2_TAG, i, meta, 255,
                                        nullptr, nullptr, nullptr);
        bool v2 = err == CHDERR_NONE;
        if (v2) {
            meta[255] = 0;
            if (std::sscanf(meta, "TRACK:%d TYPE:%63s SUBTYPE:%63s FRAMES:%d PREGAP:%d PGTYPE:%63s PGSUB:%63s POSTGAP:%d",
                            &track, type, subtype, &frames, &pregap, pgtype, pgsub, &postgap) != 8)
                return Fail(name + " has a damaged track list");
        } else {
            std::memset(meta, 0, sizeof meta);
            err = chd_get_metadata(st->file, CHD_CDROM_TRACK_METADATA_TAG, i, meta, 255, nullptr, nullptr,
                                   nullptr);
            // Running out of entries is the normal end of the list; other errors count as damage.
            if (err == CHDERR_METADATA_NOT_FOUND) break;
            if (err != CHDERR_NONE) return Fail(name + " has a damaged track list");
            meta[255] = 0;
            if (std::sscanf(meta, "TRACK:%d TYPE:%63s SUBTYPE:%63s FRAMES:%d", &track, type, subtype, &frames) != 4)
                return Fail(name + " has a damaged track list");
            pregap = 0;
        }
        const int mode = chd_mode_from_name(type);
        // Entry i must describe track i + 1, so holes and repeats are refused. A frame count below
        // 1 is refused before the cast to unsigned, where a negative one would turn huge.
        if (track != static_cast<int>(i) + 1 || frames < 1 || mode < 0) return Fail(name + " has a damaged track list");
        const uint32_t f = static_cast<uint32_t>(frames);
        CDTrack tr;
        tr.number = track;
        tr.audio = mode == CHD_AUDIO ? 1 : 0;
        uint32_t stored_first;
        if (!v2 || pregap <= 0) {
            st->spans.push_back({next, f, frame, static_cast<uint32_t>(mode), 1});
            tr.pregap_lba = tr.start_lba = next;
            stored_first = next;
        } else if (pgtype[0] == 'V' || pgtype[0] == 'v') {
            // A type beginning with V means that the pregap frames are stored and already counted
            // in FRAMES. With 1000 frames and a pregap of 150, the track starts 150 LBAs in and
            // takes 1000 in all.
            st->spans.push_back({next, f, frame, static_cast<uint32_t>(mode), 1});
            tr.pregap_lba = next;
            tr.start_lba = next + std::min(static_cast<uint32_t>(pregap), f);
            stored_first = next;
        } else {
            // Here the pregap is not stored, so it gets a zero-filled span of its own: the same
            // numbers take 1150 LBAs, the first 150 of them without data in the file.
            const uint32_t g = static_cast<uint32_t>(pregap);
            st->spans.push_back({next, g, 0, static_cast<uint32_t>(mode), 0});
            st->spans.push_back({next + g, f, frame, static_cast<uint32_t>(mode), 1});
            tr.pregap_lba = next;
            tr.start_lba = next + g;
            stored_first = next + g;
        }
        table.push_back(tr);
        next = stored_first + f;
        // CHD pads each track's stored frames to a multiple of 4, but the disc itself has no such
        // padding, so the two counters drift apart. After a first track of 1001 frames without a
        // pregap, frame is 1004 while next is 1001.
        frame = (frame + f + 3) / 4 * 4;
    }
    if (table.empty()) return Fail(name + " holds no CD tracks");
    st->total_frames = next;
    tracks = std::move(table);
    bin_path = path;
    chd = std::move(st);
    return true;
}

bool read_chd_raw(CHDState& chd, uint32_t lba, uint8_t* out, uint32_t* mode_out) {
    const CHDSpan* span = nullptr;
    for (const auto& s : chd.spans)
        if (lba >= s.first_lba && lba - s.first_lba < s.count) {
            span = &s;
            break;
        }
    if (!span) return false;
    if (mode_out) *mode_out = span->mode;
    if (!span->stored) {
        std::memset(out, 0, CHD_CD_SECTOR_BYTES);
        return true;
    }
    // The LBA becomes a stored frame, then a hunk and a place in it: with 8 frames per hunk,
    // stored frame 21 is frame 5 of hunk 2.
    const uint64_t f = span->first_frame + (lba - span->first_lba);
    const uint64_t hunk = f / chd.frames_per_hunk;
    const uint64_t k = f % chd.frames_per_hunk;
    if (hunk >= (1ull << 32)) return false;
    if (k * CHD_CD_FRAME_BYTES + CHD_CD_SECTOR_BYTES > chd.hunk.size()) return false;
    // One decoded hunk is kept, so sequential reads do not decode it again for each sector.
    if (static_cast<int64_t>(hunk) != chd.cached_hunk) {
        if (hunk > 0x7FFFFFFFu || chd_read(chd.file, static_cast<uint32_t>(hunk), chd.hunk.data()) != CHDERR_NONE) {
            // A failed read may have overwritten part of the buffer, so it can no longer pass for
            // the previous hunk.
            chd.cached_hunk = -1;
            return false;
        }
        chd.cached_hunk = static_cast<int32_t>(hunk);
    }
    std::memcpy(out, chd.hunk.data() + k * CHD_CD_FRAME_BYTES, CHD_CD_SECTOR_BYTES);
    // CHD stores audio samples big-endian; swapping each byte pair gives the little-endian order
    // of a BIN file.
    if (span->mode == CHD_AUDIO)
        for (uint32_t i = 0; i < CHD_CD_SECTOR_BYTES; i += 2) std::swap(out[i], out[i + 1]);
    return true;
}

// Subtracting after the lower-bound test avoids the overflow that first_lba + count could cause
// near the top of the range.
const BinSpan* ISOReader::SpanForLBA(uint32_t lba) const {
    for (const auto& s : spans)
        if (lba >= s.first_lba && lba - s.first_lba < s.count) return &s;
    return nullptr;
}

uint32_t ISOReader::GetSectorCount() const {
    if (!open) return 0;
    if (chd) return chd->total_frames;
    return sector_count;
}

// Delivers the 2048 user bytes of a sector. An LBA outside the spans fails, while one in a gap
// succeeds with zeros.
bool ISOReader::ReadSector(uint32_t lba, uint8_t* out) {
    if (!open || !out) return false;
    if (chd) {
        uint8_t raw[CHD_CD_SECTOR_BYTES];
        uint32_t mode = 0;
        if (!read_chd_raw(*chd, lba, raw, &mode)) return false;
        const uint32_t off = (mode == CHD_MODE1 || mode == CHD_MODE1_RAW) ? 16 : 24;
        std::memcpy(out, raw + off, 2048);
        return true;
    }
    const BinSpan* span = SpanForLBA(lba);
    if (!span) return false;
    if (span->segment < 0) {
        std::memset(out, 0, 2048);
        return true;
    }
    BinSegment& seg = *segments[static_cast<size_t>(span->segment)];
    const uint64_t s = uint64_t(lba - span->first_lba) + span->file_sector;
    // An earlier read past the end leaves the stream in a failed state, in which the read below
    // would deliver nothing.
    seg.stream.clear();
    bool ok;
    if (seg.raw) {
        uint8_t raw[2352];
        seg.stream.seekg(static_cast<std::streamoff>(s * 2352));
        ok = !seg.stream.fail();
        if (ok) {
            seg.stream.read(reinterpret_cast<char*>(raw), 2352);
            ok = seg.stream.gcount() == 2352;
        }
        if (ok) std::memcpy(out, raw + raw_user_offset(raw), 2048);
    } else {
        seg.stream.seekg(static_cast<std::streamoff>(s * 2048));
        ok = !seg.stream.fail();
        if (ok) {
            seg.stream.read(reinterpret_cast<char*>(out), 2048);
            ok = seg.stream.gcount() == 2048;
        }
    }
    seg.stream.clear();
    return ok;
}

bool ISOReader::ReadRawSector(uint32_t lba, uint8_t* out) {
    if (!open || !out) return false;
    if (chd) return read_chd_raw(*chd, lba, out, nullptr);
    const BinSpan* span = SpanForLBA(lba);
    if (!span) return false;
    if (span->segment < 0) {
        std::memset(out, 0, 2352);
        return true;
    }
    BinSegment& seg = *segments[static_cast<size_t>(span->segment)];
    // A 2048-byte image has no sync, header or error-correction bytes to return, so the call fails
    // rather than invent them.
    if (!seg.raw) return false;
    const uint64_t s = uint64_t(lba - span->first_lba) + span->file_sector;
    seg.stream.clear();
    seg.stream.seekg(static_cast<std::streamoff>(s * 2352));
    bool ok = !seg.stream.fail();
    if (ok) {
        seg.stream.read(reinterpret_cast<char*>(out), 2352);
        ok = seg.stream.gcount() == 2352;
    }
    seg.stream.clear();
    return ok;
}

const CDTrack* ISOReader::FindTrack(int n) const {
    for (const auto& t : tracks)
        if (t.number == n) return &t;
    return nullptr;
}

// An unknown number gives 0, which is also a valid start LBA; FindTrack tells the two apart.
uint32_t ISOReader::TrackStartLBA(int n) const {
    const CDTrack* t = FindTrack(n);
    return t ? t->start_lba : 0;
}

uint32_t ISOReader::TrackPregapLBA(int n) const {
    const CDTrack* t = FindTrack(n);
    return t ? t->pregap_lba : 0;
}

bool ISOReader::TrackIsAudio(int n) const {
    const CDTrack* t = FindTrack(n);
    return t && t->audio;
}

// Decides as OpenBinOrCue does, by the stated size first and the sync pattern otherwise, but
// without mounting the image; the two rules must stay in step. When it returns false, *out_raw is
// untouched.
bool ISOReader::FirstFileIsRaw(const std::string& path, bool* out_raw) {
    if (!out_raw) return false;
    std::string file = path;
    int32_t hint = 0;
    if (AmbertideV4::path_has_extension_ci(path, ".cue")) {
        AmbertideV4::CueSheet sheet = AmbertideV4::parse_cue_sheet(path);
        if (!sheet.opened || sheet.files.empty()) return false;
        file = sheet.files.front().path.string();
        for (const auto& t : sheet.tracks) {
            if (t.file_index != 0 || t.sector_size == 0) continue;
            if (hint != 0 && hint != t.sector_size) {
                // -1 marks a sheet whose tracks disagree on the size; like 2336, it is refused
                // below.
                hint = -1;
                break;
            }
            hint = t.sector_size;
        }
    }
    if (!not_an_image_file(file).empty()) return false;
    std::ifstream in(file, std::ios::binary);
    if (!in.is_open()) return false;
    const int64_t size = stream_size(in);
    if (size <= 0) return false;
    if (hint == -1 || hint == 2336) return false;
    *out_raw = hint == 0 ? sniff_raw(in, size) : hint == 2352;
    return true;
}

}  // namespace PS1
