// Guest TTY: the guest's console characters (fed one at a time by the BIOS character-output
// layers) kept in a 64 KiB history ring, complete lines echoed on stderr as "tty: ...".
// The debug server reads the history through the snapshot.
#pragma once
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void psx_guest_tty_putchar(int ch);
size_t psx_guest_tty_snapshot(char* buf, size_t size, uint64_t* total);
void psx_guest_tty_reset(void);
// The history ring with the line being gathered (diagnostic).
const struct PsxStateRecord* psx_guest_tty_state_records(size_t* count);

#ifdef __cplusplus
}
#endif
