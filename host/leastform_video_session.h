// Least form of the start refusal and the orderly shutdown of the process entry: a refusal is a
// line on standard error, the shutdown releases the video surfaces. Weak, so the real ones win.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

void refuse_start(const char* kind, const char* title, const char* message, int seq);
void shutdown_runtime(void);

#ifdef __cplusplus
}
#endif
