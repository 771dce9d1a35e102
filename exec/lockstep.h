/* Lockstep comparison of guest memory accesses and of function calls between two runs, and the
 * suppression the debug server wraps around each command so its own reads are not recorded.
 * Least form: no lockstep recorder exists in this program, so the settings are not kept and
 * the reports say it is inactive. */
#ifndef PSX_EXEC_LOCKSTEP_H
#define PSX_EXEC_LOCKSTEP_H

#include <stddef.h>
#include <stdio.h>

static inline void ls_suppress_begin(void) {}
static inline void ls_suppress_end(void) {}
static inline void ls_set_record_only(int on) { (void)on; }
static inline void ls_set_window(int lo, int hi) { (void)lo, (void)hi; }
static inline void ls_func_set_record_only(int on) { (void)on; }
static inline void ls_func_set_window(int lo, int hi) { (void)lo, (void)hi; }
/* One JSON object each; the length written. */
static inline int ls_get_diverge_json(char* buf, size_t size) { return snprintf(buf, size, "{\"active\":false}"); }
static inline int ls_get_func_json(char* buf, size_t size) { return snprintf(buf, size, "{\"active\":false}"); }

#endif
