/* Named checks printed the way the console's own test logs print them: "pass - <name>" or
 * "fail - <name>", so the host can set our lines beside the console's. A failure adds one indented
 * line with what was read and what the rule wants. */
#ifndef PSX_GUEST_PASS_LIST_H
#define PSX_GUEST_PASS_LIST_H

#include <stdint.h>

/* The program's title line, as the console's log opens. */
void pl_title(const char* title);
/* One named check; returns ok. */
int pl_check(const char* name, int ok);
/* One named check of a value; returns got == want. */
int pl_expect(const char* name, uint32_t got, uint32_t want);
/* "Done." (the console's last line); returns the number of failed checks. */
int pl_done(void);

#endif
