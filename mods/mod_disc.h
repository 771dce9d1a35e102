// Disc virtualisation: what the committed mod plan and the session's plug-ins change on the game's
// disc without touching the image file. Plan writes and overlays patch sectors as the drive reads
// them; plug-ins append whole sectors after the image (extents), replace files (an extent plus a
// patch of the file's directory record) and add CD-audio tracks during activation. The drive's
// disc reader reaches all of it through cdrom's IsoHooks, filled by mod_disc_attach_drive_hooks.
// The disc-file half (effective sectors, file look-up, replacement, plug-in reads) is
// mod_disc_files.cpp. Main (emulation) thread; the lists change only during activation.
#pragma once
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "cdrom/iso_reader.h"
#include "mods/mod_disc_api.h"

namespace AmbertideV4 {

// The record of the disc changes (part of the runtime's state, kept apart from mod_runtime.cpp).
struct ModDiscState {
    // A run of appended 2336-byte sector records (a Mode 2 sector without sync and header).
    struct DiscExtent {
        uint32_t start = 0, sectors = 0;
        const uint8_t* records = nullptr;
    };
    // Bytes laid over user-data space (LBA x 2048 + byte in sector).
    struct DiscFilePatch {
        uint64_t position = 0;
        std::vector<uint8_t> bytes;
    };
    struct CddaTrack {
        uint32_t start = 0, sectors = 0, source_lba = 0;
        const uint8_t* sectors_data = nullptr;  // null: the sectors come from the image
    };
    std::vector<DiscExtent> extents;
    uint32_t extent_base = 0;
    std::vector<DiscFilePatch> file_patches;
    std::vector<std::unique_ptr<std::vector<uint8_t>>> owned_sectors;
    std::vector<CddaTrack> tracks;
    bool armed = false;
    // Plan writes whose guard failed, reported once each.
    std::set<size_t> refused_reported;
};
ModDiscState& mod_disc_state();

// Start-up's reset (with the runtime's), and the activation's: the session's plug-in content goes.
void mod_disc_reset();
void mod_disc_begin_activation();
// Fills the drive's disc-reader hooks with the functions below, once.
void mod_disc_attach_drive_hooks();

// The core of sector patching, without the armed condition (the runtime's own reads use it).
// raw: a 2352-byte sector (its Mode 2 Form 1 user data gets the user-data pass too); else 2048.
void patch_committed_disc_sector(uint32_t lba, bool raw, uint8_t* data, uint32_t length);
// The extent record holding lba, or null.
const uint8_t* mod_disc_extent_record(uint32_t lba);

// The effective disc image: the derived disc when there is one, else the measured (stock) disc.
std::string mod_disc_effective_image();

// Disc files as the game sees them (mod_disc_files.cpp).
bool read_effective_user_sector(PS1::ISOReader& reader, uint32_t lba, uint8_t* dst);
bool find_effective_file(PS1::ISOReader& reader, const std::string& path, uint32_t& lba, uint32_t& size,
                         bool& is_directory, uint64_t* record_position);
// The disc image in the drive for plug-in reads (the resolver's, else the effective image).
std::string mod_mounted_disc_path();
// The reader for one read sequence: `local` opened on `path` outside a read session; inside one
// a reader cached for the thread, opened once per path. Null when the image does not open.
PS1::ISOReader* mod_disc_read_reader(const std::string& path, PS1::ISOReader& local);
// The whole sectors of a file of the mounted disc; false with "<path>: <reason>" in error.
bool mod_runtime_read_disc_file_sectors(const std::string& path, uint32_t max_size, std::vector<uint8_t>& out,
                                        uint32_t& lba, uint32_t& size, std::string* error);

// A scope in which this thread's disc reads share one open image.
class ModDiscReadSession {
public:
    ModDiscReadSession();
    ~ModDiscReadSession();
    ModDiscReadSession(const ModDiscReadSession&) = delete;
    ModDiscReadSession& operator=(const ModDiscReadSession&) = delete;
};

// The CD-ROM EDC of a sector record's first bytes (CRC-32, reflected 0xD8018001, no inversion).
uint32_t mod_disc_edc(const uint8_t* data, size_t size);

}  // namespace AmbertideV4

extern "C" {
// The drive's reader asks these (see IsoHooks).
void mod_runtime_enable_disc_patches(void);
uint32_t mod_runtime_disc_extent_start(void);
uint32_t mod_runtime_disc_sector_count(uint32_t image_sectors);
int mod_runtime_read_disc_extent(uint32_t lba, int raw, uint8_t* dst, uint32_t capacity);
void mod_runtime_patch_disc_sector(uint32_t lba, int raw, uint8_t* data, uint32_t length);
int mod_runtime_cdda_track_count(void);
uint32_t mod_runtime_cdda_track_start(int track);
int mod_runtime_read_cdda_sector(uint32_t lba, uint8_t* dst, uint32_t capacity, uint32_t* source_lba);

// Plug-in host interface (activation only).
int psx_mod_append_disc_extent(const char* resource, uint64_t offset, uint32_t sectors, uint32_t* out_start);
int psx_mod_append_cdda_tracks(const DarEruCddaTrackSource* tracks, uint32_t count, uint32_t* out_starts,
                               uint32_t* out_sectors);
int psx_mod_replace_disc_file(const char* path, const uint8_t* bytes, uint32_t size, uint32_t* out_start);

// The disc in the drive of a multi-disc game: start-up registers both callbacks (null clears).
void mod_runtime_set_mounted_disc_resolver(const char* (*path)(void), int (*index)(void));
int psx_mod_mounted_disc(void);
int psx_mod_read_disc_file(const char* path, uint8_t* dst, uint32_t capacity, uint32_t* out_size);
int psx_mod_disc_file_extent(const char* path, uint32_t* out_lba, uint32_t* out_size);
}
