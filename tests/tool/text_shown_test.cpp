// What a message shows of a file's text: never cut at a NUL, never
// garbled by bytes that are not UTF-8.
#include <gtest/gtest.h>

#include <string>

#include "host/text_fields.h"

namespace {

using namespace std::string_literals;

struct ShownCase {
    std::string text;
    std::string shown;
};

TEST(Shown, EscapesWhatIsNotPrintableTextAndKeepsTheRest) {
    const ShownCase cases[] = {
        {"size_mm=400", "size_mm=400"},
        {"siz\0e_mm"s, "siz\\x00e_mm"},
        {"a\tb\r\x1B", "a\\x09b\\x0D\\x1B"},
        {"Gauge \xC3\xA9l\xC3\xA8ve", "Gauge \xC3\xA9l\xC3\xA8ve"},  // whole UTF-8 kept
        {"\xE2\x82\xAC and \xF0\x9F\x9B\xA9", "\xE2\x82\xAC and \xF0\x9F\x9B\xA9"},
        {"\xFF\xFE[\0W\0"s, "\\xFF\\xFE[\\x00W\\x00"},  // UTF-16 with its byte order mark
        {"caf\xE9", "caf\\xE9"},                        // Latin-1, not UTF-8
        {"\xC3", "\\xC3"},                              // a sequence cut at the end
        {"\xC0\xAF", "\\xC0\\xAF"},                     // overlong
        {"\xED\xA0\x80", "\\xED\\xA0\\x80"},            // a surrogate
        {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},   // past U+10FFFF
        {"\x7F", "\\x7F"},
    };
    for (const auto& c : cases) EXPECT_EQ(wesk::host::text::shown(c.text), c.shown) << c.shown;
}

}  // namespace
