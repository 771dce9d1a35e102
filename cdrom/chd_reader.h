// CHD disc image reader: header (versions 3, 4 and 5), hunk map (raw, v5 compressed, v3/v4
// entries), metadata lookup and hunk decompression with the CD codecs (LZMA, Deflate, FLAC,
// Zstandard) and the plain ones. Only the disc image reader calls it, one thread per handle.
// Images with a parent are refused; every damage is reported as an error code, never a crash.
#pragma once
#include <cstddef>
#include <cstdint>

struct ChdFile;

enum ChdError {
    CHDERR_NONE = 0,
    CHDERR_NO_INTERFACE = 1,
    CHDERR_OUT_OF_MEMORY = 2,
    CHDERR_INVALID_FILE = 3,
    CHDERR_INVALID_PARAMETER = 4,
    CHDERR_INVALID_DATA = 5,
    CHDERR_FILE_NOT_FOUND = 6,
    CHDERR_REQUIRES_PARENT = 7,
    CHDERR_FILE_NOT_WRITEABLE = 8,
    CHDERR_READ_ERROR = 9,
    CHDERR_WRITE_ERROR = 10,
    CHDERR_CODEC_ERROR = 11,
    CHDERR_INVALID_PARENT = 12,
    CHDERR_HUNK_OUT_OF_RANGE = 13,
    CHDERR_DECOMPRESSION_ERROR = 14,
    CHDERR_COMPRESSION_ERROR = 15,
    CHDERR_CANT_CREATE_FILE = 16,
    CHDERR_CANT_VERIFY = 17,
    CHDERR_NOT_SUPPORTED = 18,
    CHDERR_METADATA_NOT_FOUND = 19,
    CHDERR_INVALID_METADATA_SIZE = 20,
    CHDERR_UNSUPPORTED_VERSION = 21,
};

struct ChdHeader {
    uint32_t length;          // header length in bytes
    uint32_t version;         // 3, 4 or 5
    uint32_t compression[4];  // codec tags (v5) or the v3/v4 compression number in [0]
    uint64_t logical_bytes;
    uint64_t map_offset;
    uint64_t meta_offset;
    uint32_t hunk_bytes;
    uint32_t unit_bytes;
    uint32_t total_hunks;
};

constexpr uint32_t chd_make_tag(char a, char b, char c, char d) {
    return (uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) | (uint32_t(uint8_t(c)) << 8) | uint8_t(d);
}
constexpr uint32_t CHD_CODEC_NONE = 0;
constexpr uint32_t CHD_CODEC_ZLIB = chd_make_tag('z', 'l', 'i', 'b');
constexpr uint32_t CHD_CODEC_LZMA = chd_make_tag('l', 'z', 'm', 'a');
constexpr uint32_t CHD_CODEC_ZSTD = chd_make_tag('z', 's', 't', 'd');
constexpr uint32_t CHD_CODEC_FLAC = chd_make_tag('f', 'l', 'a', 'c');
constexpr uint32_t CHD_CODEC_CD_ZLIB = chd_make_tag('c', 'd', 'z', 'l');
constexpr uint32_t CHD_CODEC_CD_LZMA = chd_make_tag('c', 'd', 'l', 'z');
constexpr uint32_t CHD_CODEC_CD_ZSTD = chd_make_tag('c', 'd', 'z', 's');
constexpr uint32_t CHD_CODEC_CD_FLAC = chd_make_tag('c', 'd', 'f', 'l');
constexpr uint32_t CHD_CDROM_TRACK_METADATA_TAG = chd_make_tag('C', 'H', 'T', 'R');
constexpr uint32_t CHD_CDROM_TRACK_METADATA2_TAG = chd_make_tag('C', 'H', 'T', '2');

constexpr uint32_t CHD_CD_FRAME_BYTES = 2448;
constexpr uint32_t CHD_CD_SECTOR_BYTES = 2352;
constexpr uint32_t CHD_CD_SUBCODE_BYTES = 96;

enum { CHD_OPEN_READ = 1 };

// Opens `path` read-only; a parent image is not supported (`parent` must be null).
ChdError chd_open(const char* path, int mode, ChdFile* parent, ChdFile** out);
// Opens an image held in memory (the fuzz targets and tests use it); the bytes are copied.
ChdError chd_open_memory(const void* data, size_t size, ChdFile** out);
void chd_close(ChdFile* chd);
const ChdHeader* chd_get_header(const ChdFile* chd);
// Copies the `index`-th metadata entry with `tag` into out (truncated to outlen, NUL-terminated
// when there is room); CHDERR_METADATA_NOT_FOUND when there is none.
ChdError chd_get_metadata(ChdFile* chd, uint32_t tag, uint32_t index, void* out, uint32_t outlen,
                          uint32_t* resultlen, uint32_t* resulttag, uint8_t* resultflags);
// Decompresses hunk `hunknum` into `buffer` (hunk_bytes long) and checks its CRC.
ChdError chd_read(ChdFile* chd, uint32_t hunknum, void* buffer);
// A sentence describing an error code ("CHD: ...").
const char* chd_error_string(ChdError err);
// The last detailed reason recorded on this handle (empty when none), for diagnostics.
const char* chd_last_detail(const ChdFile* chd);
// Why the calling thread's last chd_open / chd_open_memory failed, as one line
// ("CHD: damaged image (...): map CRC mismatch"); empty after a successful open.
const char* chd_last_open_error(void);

// CRC-16 (CCITT, polynomial 0x1021, preset 0xFFFF) used by the v5 map and hunk checks.
uint16_t chd_crc16(const void* data, size_t len);
