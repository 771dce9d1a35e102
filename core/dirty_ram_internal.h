// The dirty-page records as the memory map's store path, the page bookkeeping and the inline
// readers and setters of dirty_ram.h reach them; other folders use those functions.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

typedef struct DirtyRamState DirtyRamState;
typedef struct DirtyRamMarks DirtyRamMarks;
typedef struct DirtyRamCodeNotice DirtyRamCodeNotice;
typedef struct DirtyRamDecodedPages DirtyRamDecodedPages;
typedef struct DirtyRamTextImage DirtyRamTextImage;
typedef struct DirtyRamTextVerdicts DirtyRamTextVerdicts;
typedef struct DirtyRamCounts DirtyRamCounts;

extern DirtyRamState g_dirty_ram;
extern DirtyRamMarks g_dirty_ram_marks;
extern DirtyRamCodeNotice g_dirty_ram_code_notice;
extern DirtyRamDecodedPages g_dirty_ram_decoded;
extern DirtyRamTextImage g_dirty_ram_text;
extern DirtyRamTextVerdicts g_dirty_ram_verdicts;
extern DirtyRamCounts g_dirty_ram_counts;

#ifdef __cplusplus
}
#endif
