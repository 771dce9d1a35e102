// Least form of the CD-ROM drive controller as the entry uses it: the drive "mounts" any image
// that exists, so the mount check keeps its meaning until the drive controller lands.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

void cdrom_init(const char* disc_path);
int cdrom_has_disc(void);
void cdrom_set_exception_probe(int (*probe)(void));

#ifdef __cplusplus
}
#endif
