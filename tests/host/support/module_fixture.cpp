/*
 * Opens real modules for the tests, with the build's comma-separated list deciding which names may
 * be loaded.
 */
#include "tests/host/support/module_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>

namespace wesk::test {

namespace {

// Empty words are dropped: "A,,B," gives A and B, and an empty text gives none.
std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> words;
    std::stringstream stream(text);
    for (std::string word; std::getline(stream, word, ',');)
        if (!word.empty()) words.push_back(word);
    return words;
}

}  // namespace

std::vector<std::string> declared_modules() { return split(WESK_DECLARED_MODULES); }

// An undeclared name gives null quietly, so a test can skip; a declared one that fails to open
// gives null and a test failure.
std::unique_ptr<host::LoadedModule> load_module(const std::string& name) {
    const auto declared = declared_modules();
    if (std::find(declared.begin(), declared.end(), name) == declared.end()) return nullptr;
    std::string error;
    auto module = host::LoadedModule::open(std::string(WESK_MODULE_DIR) + "/" + name + WESK_MODULE_SUFFIX, error);
    EXPECT_NE(module, nullptr) << error;
    return module;
}

}  // namespace wesk::test
