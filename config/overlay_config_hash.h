// The overlay code-generation configuration hash (overlay_codegen_config_hash, declared in
// config_loader.h) and its byte-folding primitive. Start-up computes the hash once after
// game.toml is read and hands it to the overlay toolchain worker, which tags its cache with it.
#pragma once
#include <cstdint>
#include <string_view>

namespace AmbertideV4 {

constexpr uint32_t kFnv1aOffsetBasis = 0x811C9DC5u;

// 32-bit FNV-1a of `bytes`, continuing from `state`.
uint32_t config_hash_fnv1a(std::string_view bytes, uint32_t state = kFnv1aOffsetBasis);

}  // namespace AmbertideV4
