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

#ifdef __cplusplus
}
#endif
