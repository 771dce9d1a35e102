// Resident packs: whole files of the game's disc, and blobs a title plug-in derives from them,
// kept in memory so the plug-in can answer the game's disc reads without the image. A pack is
// built from the effective disc (mod_disc_files.cpp), kept between runs as a "PSXRES01" cache
// file, and served through the psx_resident_ queries and the drive's resident hand-offs.
// mod_resident_pack.cpp holds the pack, its file format and building; mod_resident.cpp the
// preparation, reads and diagnostics. Preparation runs on the calling (main) thread; the JSON
// texts may be asked for from the debug server's thread.
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "mods/mod_disc_api.h"

struct PSXResidentPack {
    struct FileRec {
        uint32_t lba = 0, size = 0, sector_bytes = 0, stock = 0, blob = 0;
    };
    struct DerivedRec {
        uint32_t file = 0, kind = 0;
        PSXResidentParam param{};
        uint32_t blob = 0;
    };
    struct Blob {
        uint64_t offset = 0;
        uint32_t size = 0;
        uint8_t digest[32] = {};
    };
    std::vector<uint8_t> blob_area;                  // a loaded pack's blobs, in one buffer
    std::vector<std::vector<uint8_t>> blob_buffers;  // a built pack's blobs, one buffer each
    uint64_t blob_bytes = 0;
    bool storage_per_blob = false;
    std::vector<FileRec> files;
    std::vector<DerivedRec> derived;
    std::vector<Blob> blobs;
    std::vector<uint32_t> lba_index;
    uint32_t modified_count = 0;

    // Never null: an empty blob's data is an empty run at a valid address.
    const uint8_t* blob_data(uint32_t i) const {
        static const uint8_t kEmpty = 0;
        const uint8_t* p = storage_per_blob ? blob_buffers[i].data() : blob_area.data() + blobs[i].offset;
        return p ? p : &kEmpty;
    }
    uint64_t area_size() const { return storage_per_blob ? blob_bytes : blob_area.size(); }
};

struct PSXResidentSink {
    PSXResidentPack* pack = nullptr;
    std::map<std::array<uint8_t, 32>, uint32_t> digest_map;
    uint32_t file_count = 0;
    std::string error;
};

namespace AmbertideV4::resident {

inline constexpr char kMagic[] = "PSXRES01";
inline constexpr uint64_t kAreaLimit = 2147483648ull;
inline constexpr uint32_t kMaxFileBytes = 737280000;

uint8_t* sha(uint8_t out[32], const void* data, uint64_t size);
// Writes the cache file through "<path>.<pid>.tmp"; throws "cannot write <tmp>" or
// "cannot publish <path>" (or the folder's error), leaving no temporary file.
void publish(const std::filesystem::path& path, const PSXResidentPack& pack, const uint8_t key[32]);
// The verified pack of a cache file, or null for a missing, foreign, stale or damaged one, with why
// in `why` when given.
std::unique_ptr<PSXResidentPack> load(const std::filesystem::path& path, const uint8_t key[32], uint32_t file_count,
                                      std::string* why = nullptr);
void index_lba(PSXResidentPack& pack);

// The pack of a validated spec, read from the effective disc; null with why in error. The size
// limit ("pack size limit") and allocation failures are thrown.
std::unique_ptr<PSXResidentPack> build(const PSXResidentSpec& spec, std::string& error);
uint32_t add_blob(PSXResidentSink& sink, const uint8_t* data, uint32_t size, const uint8_t* digest,
                  std::vector<uint8_t>* buffer);

// Deletes cache files of `format` beside `pack_path` beyond the `keep` newest.
void prune(const std::filesystem::path& pack_path, const std::string& format, uint32_t keep);
void json_string(std::string& out, const char* value);
// Forgets every status record and event (tests).
void reset_for_tests();

}  // namespace AmbertideV4::resident

extern "C" {
const PSXResidentPack* psx_resident_prepare(const PSXResidentSpec* spec);
int psx_resident_emit(PSXResidentSink* sink, uint32_t file, uint32_t kind, const PSXResidentParam* param,
                      const uint8_t* data, uint32_t size);

uint32_t psx_resident_file_count(const PSXResidentPack* pack);
const uint8_t* psx_resident_file(const PSXResidentPack* pack, uint32_t index, uint32_t* size, uint32_t* sector_bytes);
uint32_t psx_resident_file_lba(const PSXResidentPack* pack, uint32_t index);
uint32_t psx_resident_file_stock(const PSXResidentPack* pack, uint32_t index);
uint32_t psx_resident_modified_files(const PSXResidentPack* pack);
const uint8_t* psx_resident_find_lba(const PSXResidentPack* pack, uint32_t lba, uint32_t bytes, uint32_t* file);
uint32_t psx_resident_derived_count(const PSXResidentPack* pack);
const uint8_t* psx_resident_derived(const PSXResidentPack* pack, uint32_t index, uint32_t* file, uint32_t* kind,
                                    PSXResidentParam* param, uint32_t* size);

int psx_resident_guest_ranges_match(const PSXResidentGuestRange* ranges, uint32_t count, const char* expected);
uint32_t psx_resident_record(const char* op, int32_t file, uint32_t lba, uint32_t bytes, uint32_t served);
int psx_resident_events_json(char* dst, uint32_t dst_size, uint64_t frame_lo, uint64_t frame_hi, uint32_t max_entries);
int psx_resident_status_json(char* dst, uint32_t dst_size);

int psx_mod_resident_cd_read(uint32_t guest_address, const uint8_t* data, uint32_t lba, uint32_t sector_count);
int psx_mod_resident_cd_sector(uint32_t lba, const uint8_t* sector);
}
