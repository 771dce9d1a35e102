// Launcher artwork discovery: the images a player put beside the game for one disc serial
// (root/serial/*.png|jpg|jpeg|tga), ordered front covers, back covers, disc labels, the rest.
// Decodes nothing; the game panel loads what it lists. Main thread, no shared state.
#pragma once
#include <filesystem>
#include <vector>

namespace launcher_artwork {

// Empty when the serial is not one plain folder name, the folder is missing or unreadable, or
// it holds no image of ours.
std::vector<std::filesystem::path> scan(const std::filesystem::path& root, const char* serial);
// 0 front, 1 back, 2 disc, 3 other, from words anywhere in the file name (any case).
int rank(const std::filesystem::path& path);

}  // namespace launcher_artwork
