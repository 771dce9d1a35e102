// The drive's C interface to the disc image reader: sector reads, synthesised subchannel Q and
// track queries on an opaque handle, with the mod runtime's disc extent, sector patches and
// CD-audio view layered on top. Emulation thread only.
#pragma once
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void* IsoHandle;

IsoHandle iso_open(const char* path);
void iso_close(IsoHandle h);
int iso_source_bin_path(IsoHandle h, char* buffer, size_t size);
int iso_read_sector(IsoHandle h, uint32_t lba, uint8_t* buffer, size_t length);
int iso_read_raw_sector(IsoHandle h, uint32_t lba, uint8_t* buffer, size_t length);
int iso_read_subq(IsoHandle h, uint32_t lba, uint8_t* buffer, size_t length, uint8_t* valid);
int iso_read_cdda_subq(IsoHandle h, uint32_t lba, uint8_t* buffer, size_t length, uint8_t* valid);
uint32_t iso_sector_count(IsoHandle h);
// Up to `capacity` bytes of the ISO 9660 file `name` (as the image holds it); the count read.
uint64_t iso_read_file(IsoHandle h, const char* name, uint8_t* buffer, uint64_t capacity);
int iso_track_count(IsoHandle h);
uint32_t iso_track_start_lba(IsoHandle h, int n);
uint32_t iso_track_pregap_lba(IsoHandle h, int n);
int iso_track_is_audio(IsoHandle h, int n);
int iso_cdda_track_count(IsoHandle h);
uint32_t iso_cdda_track_start_lba(IsoHandle h, int n);
uint32_t iso_cdda_track_pregap_lba(IsoHandle h, int n);
int iso_cdda_track_is_audio(IsoHandle h, int n);
uint32_t iso_cdda_sector_count(IsoHandle h);
int iso_read_cdda_sector(IsoHandle h, uint32_t lba, uint8_t* buffer, size_t length);

// Hook points for the mod runtime's disc services and the diagnostics' host timing spans, filled
// at start-up by those subsystems. Unset: no extent, no patches, no mod CD audio, no spans.
typedef struct IsoHooks {
    uint32_t (*disc_extent_start)(void);  // first appended sector; 0: none
    uint32_t (*disc_sector_count)(uint32_t base_count);
    int (*read_disc_extent)(uint32_t lba, int raw, uint8_t* buffer, uint32_t length);  // 1: served
    int (*patch_disc_sector)(uint32_t lba, int raw, uint8_t* buffer, uint32_t length);
    int (*cdda_track_count)(void);  // 0: the disc's own CD-audio view
    uint32_t (*cdda_track_start)(int track);
    // 1: filled; 2: read the disc's sector *source_lba instead; else nothing to read
    int (*read_cdda_sector)(uint32_t lba, uint8_t* buffer, uint32_t length, uint32_t* source_lba);
    uint64_t (*span_begin)(void);
    void (*span_end)(uint32_t kind, uint64_t start_us, uint32_t argument);
} IsoHooks;
// Copies the table; null (or a null entry) restores the least behaviour. A filler of some entries
// copies the table as it stands, changes them and hands it back.
void iso_set_hooks(const IsoHooks* hooks);
const IsoHooks* iso_hooks_get(void);

#ifdef __cplusplus
}
#endif
