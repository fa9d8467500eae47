// The panel.cfg document: what each line is, and edits that touch only
// their own lines, in every encoding and with every kind of line end.
#include "panel_cfg/document.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace wesk::panel_cfg {
namespace {

// Pins down how a line of panel.cfg splits into content, comment, key and value, and that a
// Document gives back or edits a file without disturbing the other lines. The first test calls the
// lexer directly; the others read bytes into a Document, some edit it, and they compare what it
// would write. For the encodings, stored() builds the expected bytes from plain UTF-8 lines with
// its own conversion, so a mistake in Document's conversion is not repeated in the expectation.
// The panel lines are shared by the form tests, whose expected indices and sections depend on
// their order.
TEST(PanelDocument, LexesEachLineAsTheFormatReadsIt) {
    struct Case {
        std::string_view text;
        LineKind kind;
        std::string_view content, comment, name_or_key, value;
        bool closed = false;
    };
    // Blanks around a key, a value or a section name are dropped, while content keeps the blanks
    // inside it. A section without its closing bracket is still a section, but with an empty name
    // and closed false.
    const Case cases[] = {
        {"", LineKind::blank, "", "", "", ""},
        {" \t ", LineKind::blank, "", "", "", ""},
        {"  // a comment", LineKind::comment, "", "// a comment", "", ""},
        {";gauge00=a!b, 1, 2", LineKind::comment, "", ";gauge00=a!b, 1, 2", "", ""},
        {" [ Window00 ] ; main", LineKind::section, "[ Window00 ]", "; main", "Window00", "", true},
        {"[Window00", LineKind::section, "[Window00", "", "", ""},
        {"[", LineKind::section, "[", "", "", ""},
        {"gauge00 = Wesk_ASI!Wesk_ASI, 1, 2  ; mine", LineKind::entry, "gauge00 = Wesk_ASI!Wesk_ASI, 1, 2", "; mine",
         "gauge00", "Wesk_ASI!Wesk_ASI, 1, 2"},
        // The first comment mark ends the content, whichever it is.
        {"file=a/b.bmp//x;y", LineKind::entry, "file=a/b.bmp", "//x;y", "file", "a/b.bmp"},
        {"file=a;b//c", LineKind::entry, "file=a", ";b//c", "file", "a"},
        {"key==value=", LineKind::entry, "key==value=", "", "key", "=value="},
        {"=value", LineKind::entry, "=value", "", "", "value"},
        {"not a key value", LineKind::text, "not a key value", "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        const Lexed l = lex(c.text);
        EXPECT_EQ(l.kind, c.kind);
        EXPECT_EQ(l.content, c.content);
        EXPECT_EQ(l.comment, c.comment);
        // One column serves two fields: it is held against the name on section rows and against
        // the key on the others, so a key on a section row goes unchecked.
        EXPECT_EQ(l.kind == LineKind::section ? l.name : l.key, c.name_or_key);
        EXPECT_EQ(l.value, c.value);
        EXPECT_EQ(l.closed, c.closed);
    }
    // A line put out of use is read as the line it was.
    const auto commented = lex_commented("  //;/ gauge03 = Other!One, 1, 2 // why");
    // The whole run of marks "//;/" is stripped, not just the first pair, and the later "// why"
    // still ends the value. A line that merely ends in a comment was never put out of use, so the
    // last check expects nothing back.
    ASSERT_TRUE(commented);
    EXPECT_EQ(commented->kind, LineKind::entry);
    EXPECT_EQ(commented->key, "gauge03");
    EXPECT_EQ(commented->value, "Other!One, 1, 2");
    EXPECT_FALSE(lex_commented("gauge03=Other!One, 1, 2 // why"));
}

// The file in one of the forms a pilot's editor saves it in.
struct Form {
    const char* name;
    Encoding encoding;
    // Written in 8-bit characters even for the UTF-16 forms; stored() widens it together with the
    // text.
    std::string_view end;
    bool final_end;
};
// The last form has no mark, so its encoding has to be recognised from the content alone.
constexpr Form forms[] = {
    {"UTF-8, CRLF", Encoding::bytes, "\r\n", true},
    {"UTF-8, LF, no final line end", Encoding::bytes, "\n", false},
    {"UTF-8, lone CR", Encoding::bytes, "\r", true},
    {"UTF-8 with its mark, CRLF, no final line end", Encoding::utf8_marked, "\r\n", false},
    {"UTF-16 little-endian with its mark, CRLF", Encoding::utf16_little, "\r\n", true},
    {"UTF-16 little-endian with its mark, LF, no final line end", Encoding::utf16_little, "\n", false},
    {"UTF-16 big-endian with its mark, lone CR", Encoding::utf16_big, "\r", true},
    {"UTF-16 without a mark, CRLF", Encoding::utf16_little_unmarked, "\r\n", true},
};

// Splits each unit into two bytes, high byte first when big: U+00E9 becomes 00 E9, or E9 00 when
// little.
std::string utf16(std::u16string_view units, bool big) {
    std::string out;
    for (const char16_t u : units) {
        const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
        out += big ? hi : lo;
        out += big ? lo : hi;
    }
    return out;
}

// The lines (UTF-8, without ends) as the form stores them. The test's
// lines hold é, ✈ and 🛩 so that UTF-16 takes one and two units.
std::string stored(const Form& form, const std::vector<std::string>& lines) {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        text += lines[i];
        // A line end always goes between lines, but after the last one only if the form has it. An
        // empty list adds none, so stored() then yields just the mark, if the form has one.
        if (i + 1 < lines.size() || form.final_end) text += form.end;
    }
    if (form.encoding == Encoding::bytes) return text;
    if (form.encoding == Encoding::utf8_marked) return "\xEF\xBB\xBF" + text;
    std::u16string units;
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        // The lead byte gives the length of the sequence and, below, its first bits; each
        // following byte adds six more. C3 A9 gives 3, then 3 << 6 | 0x29 = 0xE9. Nothing is
        // validated, so the lines must be well-formed UTF-8.
        const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        char32_t code = length == 1 ? c : length == 2 ? c & 0x1F : length == 3 ? c & 0x0F : c & 0x07;
        for (std::size_t k = 1; k < length; ++k) code = code << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        i += length;
        // A code above 0xFFFF needs a surrogate pair: 0x1F6E9 less 0x10000 is 0xF6E9, whose upper
        // bits give D83D and whose lower ten bits give DEE9.
        if (code >= 0x10000) {
            units += static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
            units += static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            units += static_cast<char16_t>(code);
        }
    }
    const bool big = form.encoding == Encoding::utf16_big;
    // The unmarked form falls through to the empty mark and is otherwise stored as little-endian.
    const char* mark = form.encoding == Encoding::utf16_little ? "\xFF\xFE" : big ? "\xFE\xFF" : "";
    return mark + utf16(units, big);
}

// The edits below address these lines by index: 1 is an entry among the titles, 2 is blank, 4 has
// a comment after its value, and 6 is both the last line and one put out of use.
const std::vector<std::string> panel = {
    "[Window Titles]",
    "Window00=Main \xC3\xA9\xE2\x9C\x88",
    "",
    "[Window00]",
    "size_mm = 1024, 600   ; the size \xF0\x9F\x9B\xA9",
    "gauge00=Other!A, 0, 0, 10",
    "//gauge01=Other!B, 0, 0, 10",
};

TEST(PanelDocument, GivesBackTheBytesItWasReadFromAndWhereEachLineStood) {
    for (const auto& form : forms) {
        SCOPED_TRACE(form.name);
        const std::string bytes = stored(form, panel);
        const Document d = Document::read(bytes);
        EXPECT_EQ(d.encoding(), form.encoding);
        EXPECT_TRUE(d.exact());
        ASSERT_EQ(d.size(), panel.size());
        EXPECT_EQ(d.bytes(), bytes);
        EXPECT_EQ(d.line_end(), form.end);
        EXPECT_FALSE(d.edited());
        // Each line's span starts where the lines before it end, as the
        // form stores them; the last ends with the file.
        Form ended = form;
        ended.final_end = true;
        for (std::size_t i = 0; i < panel.size(); ++i) {
            EXPECT_EQ(d.line(i).text, panel[i]);
            EXPECT_EQ(d.span_read(i).offset, stored(ended, {panel.begin(), panel.begin() + i}).size()) << i;
        }
        EXPECT_EQ(d.span_read(panel.size() - 1).offset + d.span_read(panel.size() - 1).size, bytes.size());
        const auto sections = d.sections();
        ASSERT_EQ(sections.size(), 2u);
        EXPECT_EQ(sections[0].name, "Window Titles");
        EXPECT_EQ(sections[0].header, 0u);
        EXPECT_EQ(sections[0].end, 3u);
        EXPECT_EQ(sections[1].name, "Window00");
        EXPECT_EQ(sections[1].end, panel.size());
    }
}

TEST(PanelDocument, EditsTouchOnlyTheirOwnLinesInEveryForm) {
    struct Edit {
        const char* what;
        void (*apply)(Document&);
        std::vector<std::string> after;
        // Whether the file's last line goes without a line end as the
        // form's does (false: it ends in one whatever the form).
        bool keeps_final_end = true;
    };
    const std::vector<std::string>& p = panel;
    const Edit edits[] = {
        {"an entry after another, in the middle",
         [](Document& d) { d.insert_entry_after(1, "Window01", "Radios"); },
         {p[0], p[1], "Window01=Radios", p[2], p[3], p[4], p[5], p[6]}},
        {"two entries after the last line",
         [](Document& d) {
             d.insert_entry_after(6, "gauge02", "Wesk_ASI!Wesk_ASI, 1, 2");
             d.insert_entry_after(7, "gauge03", "Wesk_OAT!Wesk, 3, 4");
         },
         {p[0], p[1], p[2], p[3], p[4], p[5], p[6], "gauge02=Wesk_ASI!Wesk_ASI, 1, 2", "gauge03=Wesk_OAT!Wesk, 3, 4"}},
        {"a line at the top",
         [](Document& d) { d.insert_line(0, "// added"); },
         {"// added", p[0], p[1], p[2], p[3], p[4], p[5], p[6]}},
        {"a section at the end, with an entry",
         [](Document& d) { d.insert_entry_after(d.add_section("Window01"), "size_mm", "100,100"); },
         {p[0], p[1], p[2], p[3], p[4], p[5], p[6], "", "[Window01]", "size_mm=100,100"},
         false},
        {"a line from the middle taken out",
         [](Document& d) { d.remove_line(5); },
         {p[0], p[1], p[2], p[3], p[4], p[6]}},
        {"the last line taken out", [](Document& d) { d.remove_line(6); }, {p[0], p[1], p[2], p[3], p[4], p[5]}},
        {"a value changed: its blanks and comment stay",
         [](Document& d) { d.set_value(4, "800,\xE2\x9C\x88"); },
         {p[0], p[1], p[2], p[3], "size_mm = 800,\xE2\x9C\x88   ; the size \xF0\x9F\x9B\xA9", p[5], p[6]}},
        {"a value changed on a line of no value",
         [](Document& d) { d.set_value(2, "x"); },
         {p[0], p[1], p[2], p[3], p[4], p[5], p[6]}},
        {"a line inserted and taken out again",
         [](Document& d) {
             // Index 7 equals the line count, so this appends; taking the line out again must also
             // restore a missing final line end.
             d.insert_line(7, "gauge02=x");
             d.remove_line(7);
         },
         {p[0], p[1], p[2], p[3], p[4], p[5], p[6]}},
    };
    for (const auto& form : forms) {
        for (const auto& edit : edits) {
            SCOPED_TRACE(std::string(form.name) + ": " + edit.what);
            // Read afresh for every pair of form and edit, so no edit sees the result of another.
            Document d = Document::read(stored(form, panel));
            edit.apply(d);
            Form written = form;
            if (!edit.keeps_final_end) written.final_end = true;
            EXPECT_EQ(d.bytes(), stored(written, edit.after));
            // Read again, it is the file the edit meant.
            const Document again = Document::read(d.bytes());
            ASSERT_EQ(again.size(), edit.after.size());
            for (std::size_t i = 0; i < edit.after.size(); ++i) EXPECT_EQ(again.line(i).text, edit.after[i]);
        }
    }
}

TEST(PanelDocument, TellsItsEditsAsLinesKeptRemovedAndAdded) {
    using Kind = LineChange::Kind;
    Document d = Document::read("[Window00]\nsize_mm=10\ngauge00=a!b, 1, 2\nvisible=1");
    d.set_value(1, "20");
    d.remove_line(2);
    d.insert_entry_after(2, "gauge01", "c!d, 3, 4");
    // Kept and removed lines are numbered as in the file read, added ones as in the edited
    // document. "visible=1" appears as removed and added although its text is the same: it was
    // last without a line end, and now has one because gauge01 follows it.
    const std::vector<LineChange> expected = {
        {Kind::keep, 0},   {Kind::remove, 1}, {Kind::add, 1}, {Kind::remove, 2},
        {Kind::remove, 3}, {Kind::add, 2},    {Kind::add, 3},
    };
    const auto changes = d.changes();
    ASSERT_EQ(changes.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(changes[i].kind, expected[i].kind);
        EXPECT_EQ(changes[i].line, expected[i].line);
    }
    EXPECT_TRUE(d.edited());
    EXPECT_EQ(d.bytes(), "[Window00]\nsize_mm=20\nvisible=1\ngauge01=c!d, 3, 4");
    // A value set to what it was is no edit.
    Document same = Document::read("a=1 ; one\n");
    same.set_value(0, "1");
    EXPECT_FALSE(same.edited());
}

TEST(PanelDocument, SaysWhenBrokenUtf16CannotBeWrittenBack) {
    using namespace std::string_literals;
    // The s suffix keeps the NULs, at which a plain literal would be cut. Here the unit D800 is
    // followed by "]" instead of the low surrogate it needs; in the next string five bytes follow
    // the mark, so the "x" is half a unit.
    const std::string lone_surrogate = "\xFF\xFE[\0\0\xD8]\0"s;
    const std::string odd_last_byte = "\xFE\xFF\0[\0]x"s;
    for (const auto& bytes : {lone_surrogate, odd_last_byte}) {
        const Document d = Document::read(bytes);
        EXPECT_FALSE(d.exact());
        EXPECT_NE(d.bytes(), bytes);
    }
    // Any 8-bit text is given back as it is: NULs, bytes of no encoding.
    const std::string eight_bit = "[Window00]\r\nfile=\xA9\0.bmp\r\r\n\n\r"s;
    const Document d = Document::read(eight_bit);
    EXPECT_TRUE(d.exact());
    EXPECT_EQ(d.bytes(), eight_bit);
    // CRLF counts as one end and a lone CR or LF as one each. After ".bmp" come CR, CRLF, LF and
    // CR: they end the second line and three empty ones, and nothing is counted after the final
    // CR.
    EXPECT_EQ(d.size(), 5u);
}

}  // namespace
}  // namespace wesk::panel_cfg
