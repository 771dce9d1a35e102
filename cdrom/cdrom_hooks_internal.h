// The drive's and the disc reader's hook tables as the drive calls them; other folders fill them
// through cdrom_set_hooks and iso_set_hooks.
#pragma once
#include "cdrom/cdrom.h"
#include "cdrom/iso_reader_c.h"

extern "C" {
extern CdromHooks cdrom_hooks;
extern IsoHooks iso_hooks;
}
