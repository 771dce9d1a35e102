/* PASS/FAIL lines for our guest CPU test programs: each check prints one line through the BIOS
 * putchar call, and the summary tells the host harness how many failed. */
#ifndef PSX_GUEST_TEST_H
#define PSX_GUEST_TEST_H

#include <stdint.h>

/* "PASS <name>\n" when got == expect, else "FAIL <name> got=XXXXXXXX expect=XXXXXXXX\n". */
void gt_check(const char* name, uint32_t got, uint32_t expect);
/* "DONE <n> checks, <f> failed\n"; returns the number of failures (main's exit value). */
int gt_done(void);

#endif
