/* The records plug-ins exchange with the runtime over the game's disc: CD-audio track sources
 * for appended tracks, and resident content packs (whole disc files a title plug-in keeps in
 * memory, with blobs it derives from them). Included by mod_plugin_api.h; the pack and the sink
 * stay opaque to plug-ins and are reached only through the host table's resident slots. */
#ifndef PSX_MODS_MOD_DISC_API_H
#define PSX_MODS_MOD_DISC_API_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Either resource names a resource holding `sectors` raw 2352-byte audio sectors at `offset`
 * (disc_track 0), or resource is null, offset and sectors are 0 and disc_track names an audio
 * track of the disc image whose sectors are reused. */
typedef struct DarEruCddaTrackSource {
    const char* resource;
    uint64_t offset;
    uint32_t sectors;
    uint32_t disc_track;
} DarEruCddaTrackSource;

typedef struct PSXResidentPack PSXResidentPack;
typedef struct PSXResidentSink PSXResidentSink;

/* Sixteen bytes a plug-in attaches to a derived blob, stored and returned verbatim. */
typedef struct PSXResidentParam {
    uint8_t bytes[16];
} PSXResidentParam;

/* One file of a pack: its path on the disc, the size expected (0: any) and the lower-case hex
 * SHA-256 of its whole sectors (null: none expected). */
typedef struct PSXResidentEntry {
    const char* path;
    uint32_t expected_size;
    const char* expected_sha256;
} PSXResidentEntry;

/* Called once per stored file during a build; emits derived blobs through psx_resident_emit. */
typedef int (*PSXResidentDeriveFn)(PSXResidentSink* sink, uint32_t file, const uint8_t* data, uint32_t size, int stock,
                                   void* user);

typedef struct PSXResidentSpec {
    uint32_t struct_size; /* at least 72 */
    const char* title;
    const char* format;
    const PSXResidentEntry* entries;
    uint32_t entry_count;
    uint32_t strict;         /* 1: a file that differs from its digest fails the build */
    uint32_t max_file_bytes; /* 0: 737,280,000 */
    PSXResidentDeriveFn derive;
    void* user;
    uint32_t keep; /* other cache files of the format kept; 0: 3 */
} PSXResidentSpec;

/* Guest addresses [start, end). */
typedef struct PSXResidentGuestRange {
    uint32_t start;
    uint32_t end;
} PSXResidentGuestRange;

#ifdef __cplusplus
static_assert(sizeof(DarEruCddaTrackSource) == 24, "track source is 24 bytes");
static_assert(sizeof(PSXResidentParam) == 16 && sizeof(PSXResidentEntry) == 24, "resident records");
static_assert(sizeof(PSXResidentSpec) == 72 && offsetof(PSXResidentSpec, keep) == 64, "resident spec is 72 bytes");
#endif

#ifdef __cplusplus
}
#endif

#endif
