// The plug-ins that are part of the program: speed (fast loading, CD speed), PGXP, bezel artwork,
// 8 MB RAM, HD textures, the CRT filter, image filtering, enhanced audio, rewind, internal resolution and the
// movie centring of this build's game. Like any plug-in they run only when an enabled feature of
// the committed plan names them, and they turn their feature's options into host requests.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

void psx_register_builtin_speed_plugins(void);
void psx_register_builtin_pgxp_plugin(void);
void psx_register_builtin_bezel_plugin(void);
void psx_register_builtin_ram_plugins(void);
void psx_register_builtin_hd_textures_plugin(void);
void psx_register_builtin_crt_filter_plugin(void);
void psx_register_builtin_image_filtering_plugin(void);
void psx_register_builtin_enhanced_audio_plugin(void);
void psx_register_builtin_rewind_plugin(void);
void psx_register_builtin_internal_resolution_plugin(void);
void register_gale_harbor_fmv_center(void);
// All of the above; start-up calls it before the mod runtime resolves its plan (a static library
// would drop registrations made from static initialisers that nothing references).
void psx_register_builtin_plugins(void);

#ifdef __cplusplus
}
#endif
