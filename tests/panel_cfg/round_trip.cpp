// Reads each file named as a panel.cfg document and holds it to giving its
// bytes back: an exact document's bytes() are the file's, and its lines'
// spans cover the file one after another. Prints one line per file,
// "exact N" or "inexact N" (N lines), or what is wrong; exits 1 if
// anything is.
//   panel_cfg_round_trip FILE...
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "panel_cfg/document.h"

int main(int argc, char** argv) {
    int wrong = 0;
    for (int i = 1; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!in.good() && !in.eof()) {
            std::printf("%s: cannot read it\n", argv[i]);
            ++wrong;
            continue;
        }
        const auto document = wesk::panel_cfg::Document::read(bytes);
        std::string problem;
        if (document.exact() && document.bytes() != bytes) problem = "its bytes do not come back";
        std::size_t at = document.size() == 0 ? bytes.size() : document.span_read(0).offset;
        for (std::size_t k = 0; k < document.size() && problem.empty(); ++k) {
            if (document.span_read(k).offset != at)
                problem = "line " + std::to_string(k + 1) + " is not where its span says";
            at += document.span_read(k).size;
        }
        if (problem.empty() && document.exact() && at != bytes.size())
            problem = "its lines' spans end short of its end";
        if (!problem.empty()) {
            std::printf("%s: %s\n", argv[i], problem.c_str());
            ++wrong;
            continue;
        }
        std::printf("%s: %s %zu\n", argv[i], document.exact() ? "exact" : "inexact", document.size());
    }
    return wrong == 0 ? 0 : 1;
}
