// The console's named-check logs ("pass - name" lines, some prefixed "% " by the console's
// logger) set beside our guest programs' output: the lines a comparison looks at, taken alike from
// both, so one equality says every check the console passed is passed here too, in its order.
#pragma once
#include <algorithm>
#include <fstream>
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

// A guest program that repeats a console log's checks (guest/<name>), and the log it answers.
struct PassProgram {
    const char* name;
    const char* log;   // folder under tests/data/ps1-tests
    bool checks_only;  // the console's log opens with notes the program does not print
    // Checks the program does not make: what the console answered is not in its log.
    std::vector<std::string> left_open;
};

inline const std::vector<PassProgram>& pass_programs() {
    static const std::vector<PassProgram> all = {
        {"gpustat", "gpu/gpustat", true, {}},
        {"gp0_e1", "gpu/gp0-e1", false, {}},
        {"mask_bit", "gpu/mask-bit", false, {}},
        {"otc_rules", "dma/otc-test", false, {}},
        {"dma_dpcr", "dma/dpcr", false, {}},
        {"spu_transfer", "spu/memory-transfer", false, {}},
        {"cop_usable", "cpu/cop", false, {"testCop0InvalidOpcode", "testCop2InvalidOpcode"}},
        {"code_in_io", "cpu/code-in-io", false, {}},
    };
    return all;
}

// The console's lines for `p` less its checks left open; `path` reads a file of tests/data.
template <class Path>
std::vector<std::string> pass_log_expected(const PassProgram& p, Path path) {
    std::ifstream in(path(std::string("ps1-tests/") + p.log + "/psx.log"));
    std::vector<std::string> lines = pass_log_lines(in, p.checks_only);
    for (const std::string& name : p.left_open)
        lines.erase(std::remove(lines.begin(), lines.end(), "pass - " + name), lines.end());
    return lines;
}

}  // namespace psx_test
