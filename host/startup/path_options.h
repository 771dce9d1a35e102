// Command-line helpers of the entry function: a path option's value that survives a launching
// shell splitting a path with spaces, and unsigned numbers from the environment.
#pragma once
#include <cstdint>
#include <list>
#include <string>

// `index` names the option on entry and the last argument consumed on return. The caller calls
// it only when an argument follows the option. Values live in `storage` for the whole run.
const char* path_option_value(int argc, char** argv, int& index, std::list<std::string>& storage);

// The variable read with base-0 conversion ("0x" hex, leading 0 octal) when set and not empty.
uint64_t env_number_or_default(const char* name, uint64_t fallback);
