/* Least form of the memoised-call recorder's thread-switch note: nothing is ever recorded, so
 * there is no recording for a BIOS thread switch to poison. */
#ifndef PSX_EXEC_LEASTFORM_TIMING_SHARDS_H
#define PSX_EXEC_LEASTFORM_TIMING_SHARDS_H

#ifdef __cplusplus
extern "C" {
#endif

void ds_note_thread_switch(void);

#ifdef __cplusplus
}
#endif

#endif
