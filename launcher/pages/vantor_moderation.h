// The player's own list of other players to ignore or block, kept across runs in
// "moderation.ini" beside the executable. Entries are keyed by the lobby server's opaque account
// id; the name is only a label. The shell loads it once; the netplay views read it and the
// player menu edits it, every edit saving the whole file at once. UI thread only.
#pragma once
#include <stddef.h>

enum { VANTOR_MODERATION_MAX = 512 };

// Replaces the table by the file "<folder>/moderation.ini" (empty when missing); null or empty
// folder means ".". Always 0.
int vantor_moderation_load(const char* folder);
// 0 written; -1 before any load or when the file cannot be written.
int vantor_moderation_save(void);
// 0 not listed, 1 ignored, 2 blocked.
int vantor_moderation_level(const char* id);
int vantor_moderation_is_ignored(const char* id);
int vantor_moderation_is_blocked(const char* id);
// Level 0 removes; 1 or 2 adds or changes (the name only when given); saves after a change.
void vantor_moderation_set(const char* id, const char* name, int level);
int vantor_moderation_count(void);
int vantor_moderation_get(int index, char* id, size_t id_size, char* name, size_t name_size, int* level);
// The ';'-joined blocked ids copied while whole ids fit; the result is the full length.
size_t vantor_moderation_blocked_list(char* buf, size_t size);
