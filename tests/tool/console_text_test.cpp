// Messages on their way out: UTF-8 turned into UTF-16 for a Windows
// console, with every broken byte shown, and the choice between a console
// and the plain bytes every file and pipe gets.
#include "tools/wesk-panel/io/console_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#if defined(_WIN32)
#include "host/file_path.h"
#endif

namespace wesk::panel_tool {
namespace {

// The code units as text, for a failure message.
std::string units(std::u16string_view text) {
    std::string out;
    for (const char16_t c : text) {
        char unit[8];
        std::snprintf(unit, sizeof unit, "%s%04X", out.empty() ? "" : " ", static_cast<unsigned>(c));
        out += unit;
    }
    return out;
}

TEST(ConsoleText, TurnsUtf8IntoUtf16AndShowsEveryBrokenByte) {
    const struct {
        std::string_view utf8;
        std::u16string_view utf16;
        bool well_formed;
    } cases[] = {
        {"", u"", true},
        {"wesk-panel: panel.cfg:3: warning\n", u"wesk-panel: panel.cfg:3: warning\n", true},
        {std::string_view("a\0b", 3), std::u16string_view(u"a\0b", 3), true},
        {"C:\\Users\\J\xC3\xBCrgen\\panel.cfg", u"C:\\Users\\J\u00FCrgen\\panel.cfg", true},
        {"15 \xC2\xB0"
         "C \xE2\x80\x93 20 \xC2\xB0"
         "C",
         u"15 \u00B0C \u2013 20 \u00B0C", true},
        {"\xCE\xA0\xCE\xAF\xCE\xBD\xCE\xB1\xCE\xBA\xCE\xB1\xCF\x82 \xE3\x83\x91\xE3\x83\x8D\xE3\x83\xAB",
         u"\u03A0\u03AF\u03BD\u03B1\u03BA\u03B1\u03C2 \u30D1\u30CD\u30EB", true},
        {"\xF0\x9F\x9B\xA9 \xF4\x8F\xBF\xBF", u"\U0001F6E9 \U0010FFFF", true},  // beyond 16 bits: pairs
        {"\xEF\xBF\xBD", u"\uFFFD", true},
        // A Latin-1 name, as an old archive unpacks it: one mark for the byte.
        {"J\xFCrgen", u"J\uFFFDrgen", false},
        {"\x80\xBF", u"\uFFFD\uFFFD", false},  // continuation bytes with no lead
        {"ab\xE2\x82", u"ab\uFFFD", false},    // cut short at the end: one mark
        {"\xE2\x82x", u"\uFFFDx", false},      // cut short before another letter
        {"\xF0\x9F\x9B", u"\uFFFD", false},
        {"\xC0\xAF", u"\uFFFD\uFFFD", false},  // an overlong '/'
        {"\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD", false},
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD", false},            // a surrogate written as UTF-8
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD", false},  // past U+10FFFF
        {"\xF5\xFF\xFE", u"\uFFFD\uFFFD\uFFFD", false},
        {"\xC3\xBC\xC3", u"\u00FC\uFFFD", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(units(utf16_of(c.utf8)), units(c.utf16)) << c.utf8;
        // Never more units than bytes: a fixed buffer of the line's size holds it.
        std::vector<char16_t> buffer(c.utf8.size() + 1, u'#');
        ASSERT_EQ(utf16_of(c.utf8, buffer.data()), c.utf16.size()) << c.utf8;
        EXPECT_EQ(buffer[c.utf8.size()], u'#') << c.utf8;
#if defined(_WIN32)
        // The system's own converter agrees wherever the text is well formed.
        if (c.well_formed) {
            const std::wstring system = wide_text(c.utf8);
            EXPECT_EQ(units(std::u16string_view(reinterpret_cast<const char16_t*>(system.data()), system.size())),
                      units(c.utf16))
                << c.utf8;
        }
#endif
    }
}

// A console stand-in: what it was handed, and whether it takes it.
std::u16string shown_on_console;
bool console_takes = true;
bool fake_console(void* console, std::u16string_view text) {
    EXPECT_NE(console, nullptr);
    shown_on_console += text;
    return console_takes;
}

std::string contents(std::FILE* file) {
    std::fflush(file);
    std::rewind(file);
    std::string out;
    char buffer[256];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) out.append(buffer, got);
    return out;
}

TEST(ConsoleText, AConsoleGetsUtf16AndAnythingElseTheBytes) {
    const std::string_view message = "wesk-panel: C:\\Users\\J\xC3\xBCrgen\\x.cfg: cannot open it\n";
    int handle = 0;

    // A console: the text in UTF-16, nothing through the stream, and
    // what the stream held before comes out first.
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    std::fputs("before\n", file);
    shown_on_console.clear();
    console_takes = true;
    EXPECT_TRUE(write_to({.file = file, .console = &handle}, message, fake_console));
    EXPECT_EQ(units(shown_on_console), units(u"wesk-panel: C:\\Users\\J\u00FCrgen\\x.cfg: cannot open it\n"));
    EXPECT_EQ(contents(file), "before\n");
    std::fclose(file);
    // A console that refuses the text is told.
    console_takes = false;
    EXPECT_FALSE(write_to({.file = nullptr, .console = &handle}, message, fake_console));

    // A file or a pipe: the UTF-8 bytes exactly, broken ones too; the
    // console writer is never called.
    file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    shown_on_console.clear();
    const std::string_view broken = "J\xFCrgen \xE2\x82\n";
    EXPECT_TRUE(write_to({.file = file, .console = nullptr}, message, fake_console));
    EXPECT_TRUE(write_to({.file = file, .console = nullptr}, broken, fake_console));
    EXPECT_TRUE(shown_on_console.empty());
    EXPECT_EQ(contents(file), std::string(message) + std::string(broken));
    std::fclose(file);

    // A file opened by the C library is no console, in either build; and
    // where the system has no console writer the bytes go out as they are.
    file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(target_of(file).console, nullptr);
    EXPECT_EQ(target_of(file).file, file);
    EXPECT_TRUE(write_text(file, message));
    EXPECT_TRUE(print_text(file, "%s=%d %s\n", "oil_pressure", 50, "\xC2\xB0"));
    EXPECT_EQ(contents(file), std::string(message) + "oil_pressure=50 \xC2\xB0\n");
    std::fclose(file);
#if defined(_WIN32)
    EXPECT_NE(system_console_write, nullptr);
#else
    EXPECT_EQ(system_console_write, nullptr);
#endif
}

// A text longer than printf's first buffer comes out whole.
TEST(ConsoleText, PrintsLongLinesWhole) {
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    const std::string path = "C:\\" + std::string(3000, 'a') + "\\J\xC3\xBCrgen";
    EXPECT_TRUE(print_text(file, "wesk-panel: %s: cannot open it\n", path.c_str()));
    EXPECT_EQ(contents(file), "wesk-panel: " + path + ": cannot open it\n");
    std::fclose(file);
}

}  // namespace
}  // namespace wesk::panel_tool
