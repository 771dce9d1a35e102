// Bezel artwork: the picture a mod chose to frame the game, read and decoded once the OpenGL
// presenter is up, then handed to it (gl_renderer_set_bezel). Window set-up calls it on the main
// thread; the other presenters draw no bezel.
#pragma once

// `path` is resolved against the executable's folder. 1 when the presenter took the picture;
// otherwise 0 with "ambertide: bezel artwork not loaded: ..." on standard output.
int video_bezel_load(const char* path);
