/* The sample disc plug-in, built as sample-disc.so: how a mod package changes a file on the game's
 * disc without touching the player's image. At activation it replaces the disc file named by its
 * feature's "file" option with the bytes of its "replacement" resource, and, when its "resident"
 * option is on, keeps that file in a resident pack (cached between runs) and says what it holds.
 * Every callback runs on the emulation thread. */
#include <stdio.h>
#include <string.h>

#include "mods/mod_plugin_api.h"

PSX_PLUGIN_EXPORT uint32_t psx_plugin_api_version(void) { return PSX_PLUGIN_API_VERSION; }

static const PsxModHostApi* s_host;
static char s_id[97];
static char s_file[128];

static void keep_resident(void) {
    static PSXResidentEntry entry;
    static PSXResidentSpec spec;
    entry.path = s_file;
    entry.expected_size = 0;
    entry.expected_sha256 = NULL;
    memset(&spec, 0, sizeof spec);
    spec.struct_size = sizeof spec;
    spec.title = "Sample disc";
    spec.format = "sample-files";
    spec.entries = &entry;
    spec.entry_count = 1;
    const PSXResidentPack* pack = s_host->resident_prepare(&spec);
    if (!pack) {
        printf("sample-disc: no resident pack\n");
        return;
    }
    uint32_t size = 0;
    s_host->resident_file(pack, 0, &size, NULL);
    printf("sample-disc: resident %s, %u bytes at LBA %u, %u modified\n", s_file, (unsigned)size,
           (unsigned)s_host->resident_file_lba(pack, 0), (unsigned)s_host->resident_modified_files(pack));
}

static void activate(void) {
    char resident[8] = "";
    uint64_t data = 0, size = 0;
    uint32_t start = 0;
    if (!s_host->current_option_value("file", s_file, (int32_t)sizeof s_file) ||
        !s_host->current_resource_bytes("replacement", &data, &size) || size == 0 || size > 0xFFFFFFFFu) {
        printf("sample-disc: no file or replacement bytes\n");
    } else if (!s_host->replace_disc_file(s_file, (const uint8_t*)(uintptr_t)data, (uint32_t)size, &start)) {
        printf("sample-disc: %s was not replaced\n", s_file);
    } else {
        printf("sample-disc: %s replaced by %u bytes at LBA %u\n", s_file, (unsigned)size, (unsigned)start);
    }
    if (s_host->current_option_value("resident", resident, (int32_t)sizeof resident) && strcmp(resident, "true") == 0)
        keep_resident();
    fflush(stdout);
}

PSX_PLUGIN_EXPORT int psx_plugin_register(const PsxModHostApi* host, const char* plugin_id) {
    if (!host || host->size < sizeof(PsxModHostApi)) return 0;
    s_host = host;
    snprintf(s_id, sizeof s_id, "%s", plugin_id);
    return host->register_activation(s_id, activate);
}
