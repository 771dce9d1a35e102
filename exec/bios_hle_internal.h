// The configured tiers and the hook the BIOS backends call, as exec's own files reach them.
#pragma once
#include "exec/bios_hle.h"

extern BiosHleState g_bios_hle;
