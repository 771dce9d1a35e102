// The examples of the README and docs/ as the docs suites read them: every fenced code block with
// its tag (```sh, ```toml <file>, ```ini <file>, ```json-debug) and where it stands, and the
// faults that make a doc unrunnable (an untagged or unknown block, an indented code block, an
// unclosed fence). tests/docs runs the blocks; suites whose fixtures are doc examples look them
// up here, so a fixture and its doc cannot drift apart.
#pragma once
#include <string>
#include <vector>

namespace psx_test {

struct DocBlock {
    std::string doc;     // relative to the source folder, e.g. "docs/modding.md"
    int line = 0;        // of the opening fence, from 1
    std::string tag;     // the fence's first word
    std::string target;  // its second word: the file a toml or ini block is, relative to the checkout
    std::string text;    // the lines between the fences, each ending in '\n'
};

struct DocFile {
    std::string name;
    std::string text;
    std::vector<DocBlock> blocks;
    std::vector<std::string> faults;  // "<doc>:<line>: why"
};

// README.md first, then every docs/*.md in name order.
std::vector<std::string> doc_files();
DocFile read_doc(const std::string& rel);
// The text of `doc`'s one block with `tag` and `target`; empty (and a test failure) when there is
// not exactly one.
std::string doc_block_text(const std::string& doc, const std::string& tag, const std::string& target);

}  // namespace psx_test
