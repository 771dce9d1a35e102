// The maps input.ini fills, shared by the files of host/input that read the gamepad through them;
// other folders reach a player's map through controller_map_for.
#pragma once
#include <string>
#include <unordered_map>

#include "host/input/input_ini.h"

extern PsxControllerMap controller_map;
extern std::unordered_map<std::string, PsxControllerMap> controller_maps_by_guid;
extern int controller_deadzone;
