/* Data shards: memoised guest calls that record their reads and writes and replay them.
 * Least form: no memoisation exists in this program, so it cannot be switched on and its
 * statistics report it off. */
#ifndef PSX_EXEC_DATA_SHARDS_H
#define PSX_EXEC_DATA_SHARDS_H

#include <stddef.h>
#include <stdio.h>

static inline void ds_set_enabled(int on) { (void)on; }
/* JSON members (no braces) of the statistics; the length written. */
static inline int ds_stats_json(char* buf, size_t size) { return snprintf(buf, size, "\"enabled\":false,\"shards\":0"); }

#endif
