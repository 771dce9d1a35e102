// The console's named-check logs ("pass - name" lines, some prefixed "% " by the console's
// logger) set beside our guest programs' output: the lines a comparison looks at, taken alike from
// both, so one equality says every check the console passed is passed here too, in its order.
#pragma once
#include <istream>
#include <sstream>
#include <string>
#include <vector>

namespace psx_test {

// The lines of a log without the logger's "% " and line-end blanks, empty ones dropped. With
// `checks_only`, just the "pass - " / "fail - " lines and "Done.": programs whose logs open with
// notes of their own (a register description) are compared on their results alone.
inline std::vector<std::string> pass_log_lines(std::istream& in, bool checks_only) {
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("% ", 0) == 0) line.erase(0, 2);
        else if (line == "%") line.clear();
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        if (line.empty()) continue;
        const bool check = line.rfind("pass - ", 0) == 0 || line.rfind("fail - ", 0) == 0 || line == "Done.";
        if (check || !checks_only) out.push_back(line);
    }
    return out;
}

inline std::vector<std::string> pass_log_lines(const std::string& text, bool checks_only) {
    std::istringstream in(text);
    return pass_log_lines(in, checks_only);
}

}  // namespace psx_test
