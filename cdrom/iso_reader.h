// Disc image reader: one open image (cue sheet with BIN files, a single 2048/2352-byte image, or a
// CHD) presented as a flat run of CD sectors by LBA, with the track table, ISO 9660 file access
// and synthesised subchannel Q. The drive reaches it through iso_reader_c.h; disc identity and
// the mod runtime make readers of their own. One thread at a time per reader.
#pragma once
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

struct ChdFile;

namespace PS1 {

struct CDTrack {
    int32_t number = 0;
    uint8_t audio = 0;
    uint32_t start_lba = 0;   // INDEX 01
    uint32_t pregap_lba = 0;  // where the pregap (PREGAP gap, then INDEX 00 material) begins
};

struct BinSegment {
    std::string path;
    std::ifstream stream;
    uint32_t sector_count = 0;
    bool raw = false;  // 2352-byte sectors; otherwise 2048-byte user data
    uint32_t trailing_bytes = 0;  // bytes after the last whole sector
};

struct BinSpan {
    uint32_t first_lba = 0;
    uint32_t count = 0;
    int32_t segment = -1;  // -1: a gap stored in no file, reads as zeros
    uint32_t file_sector = 0;
};

enum CHDTrackMode : uint32_t {
    CHD_MODE1 = 0,
    CHD_MODE1_RAW = 1,
    CHD_MODE2 = 2,
    CHD_MODE2_FORM1 = 3,
    CHD_MODE2_FORM2 = 4,
    CHD_MODE2_FORM_MIX = 5,
    CHD_MODE2_RAW = 6,
    CHD_AUDIO = 7,
};

struct CHDSpan {
    uint32_t first_lba = 0;
    uint32_t count = 0;
    uint64_t first_frame = 0;
    uint32_t mode = 0;
    uint8_t stored = 0;
};

struct CHDState {
    ChdFile* file = nullptr;
    uint32_t hunk_bytes = 0;
    uint32_t frames_per_hunk = 0;
    int32_t cached_hunk = -1;
    uint32_t total_frames = 0;
    std::vector<uint8_t> hunk;
    std::vector<CHDSpan> spans;
    ~CHDState();
};

struct ISOFileEntry {
    std::string name;
    uint32_t lba = 0;
    uint32_t size = 0;
    bool is_directory = false;
};

// Reads one CHD frame's 2352 sector bytes; audio comes back little-endian.
bool read_chd_raw(CHDState& chd, uint32_t lba, uint8_t* out, uint32_t* mode_out);

class ISOReader {
public:
    ISOReader();
    ~ISOReader();
    ISOReader(const ISOReader&) = delete;
    ISOReader& operator=(const ISOReader&) = delete;

    bool Open(const std::string& path);
    // Why the last Open failed, worded for the player ("track 2 begins at 10:00:00, beyond the
    // end of a.bin (300 sectors)"); empty after a successful one.
    const std::string& OpenError() const { return open_error; }
    // A fault of an open image that reads can still run into: a volume that declares more
    // sectors than the image holds, a file that ends inside a sector. Empty when none is seen.
    std::string ImageProblem();
    void Close();
    bool IsOpen() const { return open; }

    bool ReadSector(uint32_t lba, uint8_t* out);
    bool ReadRawSector(uint32_t lba, uint8_t* out);
    const BinSpan* SpanForLBA(uint32_t lba) const;
    uint32_t GetSectorCount() const;
    int TrackCount() const { return static_cast<int>(tracks.size()); }
    uint32_t TrackStartLBA(int n) const;
    uint32_t TrackPregapLBA(int n) const;
    bool TrackIsAudio(int n) const;
    std::string GetVolumeID() const { return volume_id; }
    std::string GetBinPath() const { return bin_path; }
    uint64_t GetRootDirectory() const { return root_directory; }
    static bool FirstFileIsRaw(const std::string& path, bool* out_raw);

    // ISO 9660 file access.
    bool ParseVolumeDescriptor();
    static bool ParseDirectoryRecord(const uint8_t* record, ISOFileEntry* entry);
    // As above, bounded: the record and its identifier must fit in `avail` bytes.
    static bool ParseDirectoryRecordBounded(const uint8_t* record, size_t avail, ISOFileEntry* entry);
    static uint32_t Read733(const uint8_t* p);
    std::vector<ISOFileEntry> ListFilesByLBA(uint32_t lba, uint32_t size);
    std::vector<ISOFileEntry> ListFiles(const std::string& name);
    bool FindFile(const std::string& path, ISOFileEntry* entry);
    uint64_t ReadFile(const std::string& path, uint8_t* buffer, uint64_t capacity);
    uint64_t GetFileSize(const std::string& path);

    // Synthesised subchannel Q (12 bytes).
    bool ReadSubChannelQ(uint32_t lba, uint8_t* q, uint8_t* valid);
    bool ReadSourceSubChannelQ(uint32_t lba, uint8_t* q, uint8_t* valid);

private:
    bool OpenBinOrCue(const std::string& path, bool is_cue);
    bool OpenChd(const std::string& path);
    const CDTrack* FindTrack(int n) const;

    bool Fail(std::string why);

    bool open = false;
    std::string open_error;
    uint32_t volume_sectors = 0;  // the primary volume descriptor's volume space size
    std::string volume_id;
    std::string bin_path;
    uint64_t root_directory = 0;
    std::vector<CDTrack> tracks;
    std::vector<std::unique_ptr<BinSegment>> segments;
    std::vector<BinSpan> spans;
    uint32_t sector_count = 0;
    std::unique_ptr<CHDState> chd;
};

// Q-record helpers shared with the C interface.
uint8_t iso_bcd(uint32_t v);
void iso_msf_bcd(uint32_t sectors, uint8_t out[3]);
uint16_t iso_subq_crc16(const uint8_t* data, size_t len);
// Fills bytes 10-11 with the inverted CRC of bytes 0-9.
void iso_subq_seal(uint8_t q[12]);

}  // namespace PS1
