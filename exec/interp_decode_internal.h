// The interpreter's decode cache as its files and the inline fetch of interp_decode.h reach it.
#pragma once

struct InterpDecodeCache;
extern InterpDecodeCache g_interp_decode;
