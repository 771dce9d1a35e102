// CD-ROM sector error correction: the P and Q Reed-Solomon parity of Mode 1 and Mode 2 Form 1
// sectors. The CHD reader rebuilds parity that the image stripped; the fixture writer strips it.
#pragma once
#include <cstdint>

// Writes the 276 parity bytes (offsets 2076-2351) of a 2352-byte sector from bytes 12-2075.
// A Mode 2 sector's header (bytes 12-15) counts as zero, as the format prescribes.
void cd_ecc_generate(uint8_t sector[2352]);
// True when the sector's stored parity equals what cd_ecc_generate would write.
bool cd_ecc_verify(const uint8_t sector[2352]);
