// The name and alias-file readers of the hash-pair-style pack, for its tests and fuzz target.
#pragma once
#include <cstdint>
#include <filesystem>
#include <istream>
#include <map>
#include <string>

bool parse_key_text(const std::string& text, uint32_t* hash, uint32_t* clut);
bool parse_png_filename(const std::filesystem::path& path, uint32_t* hash, uint32_t* clut);
std::map<uint64_t, std::string> parse_hashes_ini(std::istream& in);
