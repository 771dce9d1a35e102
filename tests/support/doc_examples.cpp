// Doc examples (see doc_examples.h). The reader knows only as much Markdown as the docs use:
// fences of three backticks, and the indented form of a code block, which it refuses because a
// test could not tell what such a block is.
#include "tests/support/doc_examples.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>

#include "tests/support/test_paths.h"

namespace fs = std::filesystem;

namespace psx_test {

namespace {

const std::set<std::string> kTags = {"sh", "toml", "ini", "json-debug"};

std::vector<std::string> words(const std::string& s) {
    std::istringstream in(s);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

bool blank(const std::string& line) { return line.find_first_not_of(" \t\r") == std::string::npos; }

}  // namespace

std::vector<std::string> doc_files() {
    std::vector<std::string> out;
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(source_dir() / "docs", ec))
        if (e.path().extension() == ".md") out.push_back("docs/" + e.path().filename().string());
    std::sort(out.begin(), out.end());
    out.insert(out.begin(), "README.md");
    return out;
}

DocFile read_doc(const std::string& rel) {
    DocFile d;
    d.name = rel;
    d.text = read_file(source_dir() / rel);
    if (d.text.empty()) d.faults.push_back(rel + ": missing or empty");
    std::istringstream in(d.text);
    std::string line;
    DocBlock* open = nullptr;
    int n = 0;
    bool after_blank = true;
    while (std::getline(in, line)) {
        ++n;
        const std::string where = rel + ":" + std::to_string(n) + ": ";
        if (open) {
            if (line.rfind("```", 0) == 0) open = nullptr;
            else open->text += line + "\n";
            continue;
        }
        if (line.rfind("```", 0) == 0) {
            const std::vector<std::string> w = words(line.substr(3));
            DocBlock b{rel, n, w.empty() ? "" : w[0], w.size() > 1 ? w[1] : "", ""};
            if (b.tag.empty()) d.faults.push_back(where + "a code block without a tag");
            else if (!kTags.count(b.tag)) d.faults.push_back(where + "a code block tagged \"" + b.tag + "\", which no test runs");
            else if ((b.tag == "toml" || b.tag == "ini") && b.target.empty())
                d.faults.push_back(where + "a " + b.tag + " block that names no file");
            d.blocks.push_back(b);
            open = &d.blocks.back();
            continue;
        }
        // An indented line after a blank one opens an indented code block, unless it continues a
        // list item (the docs indent those by two spaces, never four).
        if (after_blank && (line.rfind("    ", 0) == 0 || line.rfind("\t", 0) == 0) && !blank(line))
            d.faults.push_back(where + "an indented code block: fence it with a tag");
        after_blank = blank(line);
    }
    if (open) d.faults.push_back(rel + ":" + std::to_string(open->line) + ": a code block that is never closed");
    return d;
}

std::string doc_block_text(const std::string& doc, const std::string& tag, const std::string& target) {
    const DocFile d = read_doc(doc);
    std::vector<const DocBlock*> hits;
    for (const DocBlock& b : d.blocks)
        if (b.tag == tag && b.target == target) hits.push_back(&b);
    if (hits.size() != 1) {
        ADD_FAILURE() << doc << " holds " << hits.size() << " ```" << tag << " " << target << " blocks, not one";
        return {};
    }
    return hits[0]->text;
}

}  // namespace psx_test
