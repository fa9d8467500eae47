// The panel.cfg reader: a whole panel as designers write it, and every
// mistake it names, with the line it names.
#include "host/panel_config.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace wesk::host {
namespace {

// Section and key names come in mixed case, among comments, blank lines, both line ends and things
// the reader passes over without an error, such as [Views] and position=. [Window01] is written
// before [WINDOW00] and gauge02 before gauge00, so the checks by index fail if the reader merely
// keeps the order in which sections or gauge lines appear.
TEST(PanelConfig, ReadsWindowsAndGaugesAsDesignersWriteThem) {
    const char* text =
        "// a panel with two windows\n"
        "[Window Titles]\r\n"
        "Window00=Main Panel\n"
        "window01 = Engine   // lower case and blanks are fine\n"
        "\n"
        "[Views]\n"
        "this section=is not ours\n"
        "\n"
        "[Window01]\n"
        "size_mm=300\n"
        "gauge00=Wesk_RPM!Wesk_RPM, 0, 0\n"
        "\n"
        "[WINDOW00]\n"
        "file=art/panel background.bmp\n"
        "size_mm=1024, 600\n"
        "position=7\n"
        "visible=1\n"
        "background_color=38,41,46\n"
        "gauge02=Wesk_OAT!Wesk, -5, 20, 100, 90\n"
        "gauge00=Wesk_Oil_Pressure!Wesk_Oil_Pressure, 700, 20, 150\n"
        "File_1024=art/panel 1024.bmp\n";
    std::string error;
    // The reader gives no value when it refuses a text and leaves the reason in `error`. The
    // ASSERT has to come before the first config->, because reading through an empty optional is
    // undefined, and it prints the reason.
    const auto config = read_panel_config(text, "panel.cfg", error);
    ASSERT_TRUE(config) << error;
    ASSERT_EQ(config->windows.size(), 2u);

    const PanelWindow& main = config->windows[0];
    EXPECT_EQ(main.number, 0);
    EXPECT_EQ(main.title, "Main Panel");
    EXPECT_EQ(main.file, "art/panel background.bmp");
    EXPECT_EQ(main.file_1024, "art/panel 1024.bmp");
    EXPECT_EQ(main.file_1024_line, 21);
    EXPECT_EQ(main.width, 1024);
    EXPECT_EQ(main.height, 600);
    // The colour is optional, so it is checked before it is dereferenced. Its components keep the
    // order of the file, red, green, blue: 38 is at index 0 and 46 at index 2.
    ASSERT_TRUE(main.background_color);
    EXPECT_EQ((*main.background_color)[0], 38);
    EXPECT_EQ((*main.background_color)[2], 46);
    ASSERT_EQ(main.gauges.size(), 2u);
    // By slot, not by the order of the lines.
    EXPECT_EQ(main.gauges[0].module, "Wesk_Oil_Pressure");
    EXPECT_EQ(main.gauges[0].gauge, "Wesk_Oil_Pressure");
    EXPECT_EQ(main.gauges[0].x, 700);
    EXPECT_EQ(main.gauges[0].width, 150);
    EXPECT_FALSE(main.gauges[0].height);
    EXPECT_EQ(main.gauges[0].line, 20);
    // A slot is not an index. gauge02 is the second gauge of two, so it sits at index 1 and
    // nothing is put in for the absent gauge01.
    EXPECT_EQ(main.gauges[1].slot, 2);
    EXPECT_EQ(main.gauges[1].module, "Wesk_OAT");
    EXPECT_EQ(main.gauges[1].gauge, "Wesk");
    // A place may be negative, which starts the gauge left of the window's edge. A width or height
    // may not; the table of mistakes below holds it to that.
    EXPECT_EQ(main.gauges[1].x, -5);
    EXPECT_EQ(main.gauges[1].height, 90);

    // window() looks up by the NN of the section, not by position, and answers with a pointer that
    // is null when there is no such window, as the check for window 2 shows. Hence the ASSERT
    // before the pointer is used.
    const PanelWindow* engine = config->window(1);
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine->title, "Engine");
    // size_mm with a single number gives the width and leaves the height empty. The reader does
    // not fill in a square of 300 by 300; that the height is unknown stays visible to the caller.
    EXPECT_EQ(engine->width, 300);
    EXPECT_FALSE(engine->height);
    EXPECT_TRUE(engine->file.empty());
    ASSERT_EQ(engine->gauges.size(), 1u);
    EXPECT_FALSE(engine->gauges[0].width);  // the header's size_mm
    EXPECT_EQ(config->window(2), nullptr);
}

// The problems of a panel.cfg, each described as the tool prints it, one a
// line, in the order they are told.
std::string problems_of(std::string_view text) {
    std::string out;
    // read_panel gathers problems instead of stopping at the first, so one text can give several
    // lines here. describe puts "p.cfg:4: " in front, or plain "p.cfg: " where a problem belongs
    // to the whole file, as with broken UTF-16.
    for (const auto& p : read_panel(text).problems) out += describe(p, "p.cfg") + "\n";
    return out;
}

using namespace std::literals;

// The told text is compared whole, so a missing line, an extra one or a changed order fails the
// case. Empty `problems` means the text must be read without a word. A text with a NUL and no "sv"
// would be cut at that NUL, and the case would then test something shorter.
struct Mistake {
    std::string_view text;  // a literal with "sv": it may hold NUL bytes
    const char* problems;   // every line told, file and line first
};

#define MAIN "[Window Titles]\nWindow00=Main\n[Window00]\n"

// Limits are tried on both sides: 8192 passes and 8193 is refused, -65536 passes and -65537 is
// refused. 2147483647 still reads as a number and is told as past the largest, while
// 99999999999999999999 does not fit and is told as no whole number. Slots go by value, not by
// digits: gauge00099999 is slot 99999 and passes.
const Mistake mistakes[] = {
    // What cannot be read: errors.
    {"[Window Titles\n", "p.cfg:1: a section header ends with ']': '[Window Titles'\n"},
    {"[ ]\n", "p.cfg:1: empty section name\n"},
    {MAIN "size_mm=0\n", "p.cfg:4: size_mm width '0' is not a positive whole number\n"},
    {MAIN "size_mm=640,x\n", "p.cfg:4: size_mm height 'x' is not a positive whole number\n"},
    {MAIN "size_mm=1,2,3\n", "p.cfg:4: size_mm takes a width and optionally a height\n"},
    {MAIN "background_color=1,2\n", "p.cfg:4: background_color takes red, green, blue (0 to 255)\n"},
    {MAIN "background_color=1,2,256\n", "p.cfg:4: background_color component '256' is not 0 to 255\n"},
    {"[Color]\nNight=0,0,-1\n", "p.cfg:2: Night component '-1' is not 0 to 255\n"},
    {MAIN "gauge00=Wesk_ASI!Wesk_ASI, 1.5, 2\n", "p.cfg:4: x '1.5' is not a whole number\n"},
    {MAIN "gauge00=Wesk_ASI!Wesk_ASI, 1, \n", "p.cfg:4: y '' is not a whole number\n"},
    {MAIN "gauge00=Wesk_ASI!Wesk_ASI, 1, 2, -3\n", "p.cfg:4: width '-3' is not a positive whole number\n"},
    {MAIN "gauge00=Wesk_ASI!Wesk_ASI, 1, 2, 3, -1\n", "p.cfg:4: height '-1' is not a positive whole number\n"},
    // The largest sizes and places, and numbers past them or past any int.
    {MAIN "size_mm=8192,8192\ngauge00=A!B, -65536, 65536, 8192, 8192\n", ""},
    {MAIN "size_mm=2147483647,2147483647\n",
     "p.cfg:4: size_mm width 2147483647 is past the largest, 8192\n"
     "p.cfg:4: size_mm height 2147483647 is past the largest, 8192\n"},
    {MAIN "size_mm=65536,65537\n",
     "p.cfg:4: size_mm width 65536 is past the largest, 8192\np.cfg:4: size_mm height 65537 is past the largest, "
     "8192\n"},
    {MAIN "size_mm=99999999999999999999\n",
     "p.cfg:4: size_mm width '99999999999999999999' is not a positive whole "
     "number\n"},
    {MAIN "gauge00=A!B, 2147483647, 0\n", "p.cfg:4: x 2147483647 is past the largest, 65536 either side of 0\n"},
    {MAIN "gauge00=A!B, 0, -65537\n", "p.cfg:4: y -65537 is past the largest, 65536 either side of 0\n"},
    {MAIN "gauge00=A!B, 0, 0, 100000\n", "p.cfg:4: width 100000 is past the largest, 8192\n"},
    {MAIN "gauge00=A!B, 0, 0, 1, 8193\n", "p.cfg:4: height 8193 is past the largest, 8192\n"},
    {MAIN "gauge99999999999=A!B, 0, 0\n", "p.cfg:4: gauge99999999999: gauge lines are numbered 0 to 99999\n"},
    {MAIN "gauge100000=A!B, 0, 0\n", "p.cfg:4: gauge100000: gauge lines are numbered 0 to 99999\n"},
    {MAIN "gauge00099999=A!B, 0, 0\n", ""},
    {"[Window1000]\n", "p.cfg:1: [Window1000]: windows are numbered 0 to 999\n"},
    // What is passed over: warnings, told once, after the errors.
    // Sound and logic gauges as real panels place them: no size, or no place.
    {MAIN "gauge30=dsd_sim_fuel_dump!fuel_dump,  1024,1024,0,0 // fuel management\n"
          "gauge11=Tactical!SMS, 0, 0, 0, 0\ngauge12=A!B, 5, 5, 0\n",
     "p.cfg:4: warning: gauge30 has no size (a width or height of 0): a gauge drawn nowhere, passed over "
     "(3 lines, the first here)\n"},
    {MAIN "gauge20=FCS!FCS_Main, // Main FCS gauge\ngauge21=A!B, 1\n",
     "p.cfg:4: warning: gauge20 gives no place (module!gauge, x, y[, width[, height]]): a gauge drawn nowhere, "
     "passed over (2 lines, the first here)\n"},
    {"size_mm=10\nx=1\n[Window Titles]\nWindow00=Main\n[Window00]\nsize_mm=0\n",
     "p.cfg:6: size_mm width '0' is not a positive whole number\n"
     "p.cfg:1: warning: 'size_mm=10' comes before any [section] and is passed over (2 lines, the first here)\n"},
    {"[Window Titles]\nWindow00\n", "p.cfg:2: warning: 'Window00' is not key=value and is passed over\n"},
    {"[Window Titles]\nMain=Window00\n",
     "p.cfg:2: warning: [Window Titles] holds WindowNN=title lines (NN 0 to 999); 'Main' is passed over\n"},
    {"[Window Titles]\nWindow00=A\nWindow00=B\n[Window00]\n",
     "p.cfg:3: warning: second title for Window00 is passed over (the first is at line 2)\n"},
    {"[Window Titles]\nWindow00=A\n[window titles]\nWindow01=B\n[Window00]\n[Window01]\n",
     "p.cfg:3: warning: second [Window Titles] section: its titles are read too (the first is at line 1)\n"},
    {MAIN "[Window00]\n", "p.cfg:4: warning: second [Window00] section is passed over (the first is at line 3)\n"},
    {"[Window Titles]\nWindow00=A\nWindow01=B\n[Window00]\n",
     "p.cfg:3: warning: Window01 'B' has no [Window01] section\n"},
    {"[Window03]\n", "p.cfg:1: warning: [Window03] has no title in [Window Titles]\n"},
    {MAIN "=1\n", "p.cfg:4: warning: '=1' has no key before '=' and is passed over\n"},
    {MAIN "gauge00=Wesk_OAT!, 1, 2\n",
     "p.cfg:4: warning: 'Wesk_OAT!' names no gauge after '!': the module's first gauge is drawn\n"},
    {MAIN "size_mm=640\nSIZE_MM=640\n",
     "p.cfg:5: warning: second SIZE_MM= in this window is passed over (the first is at line 4)\n"},
    {MAIN "gauge00=Wesk_ASI!Wesk_ASI, 1, 2\ngauge0=Wesk_TIT!Wesk_TIT, 1, 2\n",
     "p.cfg:5: warning: second gauge0 in this window is passed over (the first is at line 4)\n"},
    {MAIN "gauge00=A!B, 1, 2, 3, 4, CP\ngauge01=A!C, 1, 2, 3, , FO, 7\n",
     "p.cfg:4: warning: fields after a gauge's height ('CP') are the simulator's own and passed over (2 lines, the "
     "first here)\n"},
    {"[Vcockpit01]\ngauge00=A!B, 0, 0\n[VCockpit02]\n",
     "p.cfg:1: warning: virtual cockpit sections are passed over: only the 2D windows are drawn (2 sections, the "
     "first here)\n"},
    {MAIN "file_1024=a.bmp\nFILE_1024=b.bmp\n",
     "p.cfg:5: warning: second FILE_1024= in this window is passed over (the first is at line 4)\n"},
    {MAIN "file_1024_night=n.bmp\nfile=a.bmp\nFILE_1024_NIGHT=m.bmp\nfile_night=o.bmp\n",
     "p.cfg:4: warning: 'file_1024_night=' is passed over: the window's background is its file_1024= or file= "
     "picture, the night view that picture tinted (2 lines, the first here)\n"
     "p.cfg:7: warning: 'file_night=' is passed over: the window's background is its file_1024= or file= picture, "
     "the night view that picture tinted\n"},
    {"[Color]\nNight=1,2,3\nnight=4,5,6\n",
     "p.cfg:3: warning: second Night= is passed over (the first is at line 2)\n"},
    // Bytes that are not text are shown escaped, never cut or garbled.
    {MAIN "gauge00=A!B, 1\0, 2\n"sv, "p.cfg:4: x '1\\x00' is not a whole number\n"},
    {MAIN "size_mm=\xA9\n", "p.cfg:4: size_mm width '\\xA9' is not a positive whole number\n"},
    {MAIN "size_mm=\xC2\xA9\x1B\n", "p.cfg:4: size_mm width '\xC2\xA9\\x1B' is not a positive whole number\n"},
    {"\xFF\xFE[\0W\0x"sv,
     "p.cfg:1: a section header ends with ']': '[W'\n"
     "p.cfg: warning: the UTF-16 text is broken (a lone surrogate or an odd last byte), "
     "shown as U+FFFD\n"},
};

#undef MAIN

TEST(PanelConfig, TellsEveryProblemWithItsLineErrorsFirst) {
    for (const auto& m : mistakes) {
        EXPECT_EQ(problems_of(m.text), m.problems) << m.text;
    }
}

TEST(PanelConfig, HoldsAWholePanelToHavingNoError) {
    // The string is built from an "sv" literal so that the NUL inside gauge00 survives; built from
    // a plain literal it would end after the 1, and the gauge would lack its y instead.
    const std::string text("[Window Titles]\nWindow00=Main\n[Window00]\ngauge00=A!B, 1\0, 2\n"sv);
    std::string error;
    // read_panel would hand back this panel together with its problem; read_panel_config gives no
    // panel at all once there is an error. The message is the same one, file and line included,
    // with no line end.
    EXPECT_FALSE(read_panel_config(text, "p.cfg", error));
    EXPECT_EQ(error, "p.cfg:4: x '1\\x00' is not a whole number");
}

// One panel in the encodings and line ends the files that exist use.
std::string utf16(std::string_view ascii, bool big_endian) {
    // The byte order mark comes first: FE FF for big-endian, FF FE for little-endian. Widening by
    // a zero byte is right for ASCII alone, where a character and its UTF-16 unit have the same
    // number: 'A' becomes 41 00 in little-endian and 00 41 in big-endian.
    std::string out = big_endian ? "\xFE\xFF" : "\xFF\xFE";
    for (const char c : ascii) {
        if (big_endian) out += '\0';
        out += c;
        if (!big_endian) out += '\0';
    }
    return out;
}

// `text` is taken by value, so the caller's copy stays as it was and can be turned into the next
// form. `from` must not be empty: find would match it at each position and the loop would not end.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
    // The search goes on after the inserted text. With "\n" turned into "\r\n", "a\nb" matches at
    // 1 and goes on from 3; going on from 2 would find the new "\n" again and grow the text
    // without end.
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

TEST(PanelConfig, ReadsEveryEncodingAndLineEndTheSame) {
    // This text must stay plain ASCII, because utf16 widens it byte by byte. Tabs, blanks around
    // '=' and commas, and both kinds of comment are in it to be trimmed away.
    const std::string plain =
        ";/ ====== a banner\n"
        ";// Panel Configuration file\n"
        "// a comment\n"
        "[WINDOW TITLES]\n"
        "window00=Main Panel ; a comment after a value\n"
        "[Default View]\n"
        "X=0\n"
        "[window00]\n"
        "\tSize_MM\t=\t640 , 480\n"
        "gauge00 = Wesk_RPM!Wesk_RPM ,\t10, 20 // trailing\n"
        "Gauge01=Avionics\\Radio Stack!COM 1, 30, 40, 50, , CP\n";
    const struct {
        const char* name;
        std::string text;
    } forms[] = {
        {"LF", plain},
        {"CRLF", replaced(plain, "\n", "\r\n")},
        {"CR", replaced(plain, "\n", "\r")},
        {"UTF-8 mark", "\xEF\xBB\xBF" + plain},
        {"UTF-16LE", utf16(replaced(plain, "\n", "\r\n"), false)},
        {"UTF-16BE", utf16(plain, true)},
    };
    for (const auto& form : forms) {
        const PanelReading reading = read_panel(form.text);
        ASSERT_EQ(reading.config.windows.size(), 1u) << form.name;
        const PanelWindow& w = reading.config.windows[0];
        EXPECT_EQ(w.title, "Main Panel") << form.name;
        EXPECT_EQ(w.width, 640) << form.name;
        EXPECT_EQ(w.height, 480) << form.name;
        ASSERT_EQ(w.gauges.size(), 2u) << form.name;
        EXPECT_EQ(w.gauges[0].module, "Wesk_RPM") << form.name;
        EXPECT_EQ(w.gauges[0].y, 20) << form.name;
        EXPECT_EQ(w.gauges[0].line, 10) << form.name;
        // Backslash and blank belong to the name: just the '!' parts module from gauge, and the
        // first comma ends the gauge's name.
        EXPECT_EQ(w.gauges[1].module, "Avionics\\Radio Stack") << form.name;
        EXPECT_EQ(w.gauges[1].gauge, "COM 1") << form.name;
        EXPECT_EQ(w.gauges[1].width, 50) << form.name;
        EXPECT_FALSE(w.gauges[1].height) << form.name;  // an empty field is one left out
        // The only problem: the display field after the height, told once.
        ASSERT_EQ(reading.problems.size(), 1u) << form.name;
        EXPECT_EQ(reading.problems[0].line, 11) << form.name;
    }
}

// Of the [Color] section just Night is kept; Day and Luminous pass without a warning. A panel with
// no such section leaves `night` empty, which is different from a tint of 0,0,0.
TEST(PanelConfig, ReadsTheNightTint) {
    const auto reading = read_panel("[Color]\nDay=255,255,255\nNight=225,117,89\nLuminous=200,200,101\n");
    EXPECT_TRUE(reading.problems.empty());
    ASSERT_TRUE(reading.config.night);
    EXPECT_EQ(*reading.config.night, (Colour{225, 117, 89}));
    EXPECT_FALSE(read_panel("[Window00]\n").config.night);
}

TEST(PanelConfig, ReadsAHundredThousandGaugeLines) {
    std::string text = "[Window Titles]\nWindow00=Main\n[Window00]\nsize_mm=1024,768\n";
    for (int i = 99999; i >= 0; --i) text += "gauge" + std::to_string(i) + "=M" + std::to_string(i) + "!G, 1, 2, 3\n";
    const auto reading = read_panel(text);
    EXPECT_TRUE(reading.problems.empty());
    ASSERT_EQ(reading.config.windows.size(), 1u);
    const auto& gauges = reading.config.windows[0].gauges;
    ASSERT_EQ(gauges.size(), 100000u);
    EXPECT_EQ(gauges.front().slot, 0);  // by slot, whatever the order of the lines
    EXPECT_EQ(gauges.front().line, 100004);
    EXPECT_EQ(gauges.back().module, "M99999");
}

// How a gauge line names its module and gauge, in every form the files
// that exist write it. A path that names no module file is kept as
// written, for the tool to draw as a placeholder: the reader refuses none.
TEST(PanelConfig, ReadsAnAliasOfAnotherAircraftsPanel) {
    const auto reading = read_panel("[FLTSIM]\r\n; a float variant\r\nalias = Trainer\\panel \r\nalias=Other\r\n");
    EXPECT_TRUE(reading.problems.empty());
    EXPECT_TRUE(reading.config.windows.empty());
    EXPECT_EQ(reading.config.alias, "Trainer\\panel");
    EXPECT_EQ(reading.config.alias_line, 3);
}

// A '!' decides the split when there is one, so Harrier_PB3.0 keeps its dot. Without it a dot
// parts the two, as in 737-400.ADI, and a name with neither is a module with an empty gauge. The
// last column is false for an empty module, a "..", a doubled separator, a drive and a control
// byte.
TEST(PanelConfig, ReadsEveryFormOfAGaugeName) {
    const struct {
        const char* value;
        const char* module;
        const char* gauge;
        bool a_module_path;  // whether module_steps takes it
    } cases[] = {
        {"Wesk_OAT!Wesk, 1, 2", "Wesk_OAT", "Wesk", true},
        {" Avionics\\Radios ! COM 1 , 1, 2", "Avionics\\Radios", "COM 1", true},
        {"737-400.ADI, 334, 55", "737-400", "ADI", true},
        {"Gauges\\737-400.ADI, 334, 55", "Gauges\\737-400", "ADI", true},
        {"Some_Module, 10, 20", "Some_Module", "", true},
        {"Harrier_pushback3!Harrier_PB3.0, 0, 0", "Harrier_pushback3", "Harrier_PB3.0", true},
        {"../../Some Folder/Panel_Fallback/KeysSEL!LSK2L, 7, 136, 32, 16", "../../Some Folder/Panel_Fallback/KeysSEL",
         "LSK2L", false},
        {"..\\..\\evil!Wesk, 1, 2", "..\\..\\evil", "Wesk", false},
        {"!Wesk, 1, 2", "", "Wesk", false},
        {"dir\\\\Wesk!Wesk, 1, 2", "dir\\\\Wesk", "Wesk", false},
        {"C:\\Gauges\\X!Y, 1, 2", "C:\\Gauges\\X", "Y", false},
        {"Wesk\x01OAT!Wesk, 1, 2", "Wesk\x01OAT", "Wesk", false},
    };
    for (const auto& c : cases) {
        const auto reading = read_panel(
            "[Window Titles]\nWindow00=Main\n[Window00]\nfile=../../Some Folder/x.bmp\n"
            "size_mm=100\ngauge00=" +
            std::string(c.value) + "\n");
        // problems.front() is reached just when the check fails, since gtest evaluates the
        // streamed message on failure alone. With an empty list, as expected here, it would
        // otherwise be undefined. The background's "../../" path must also pass without a problem:
        // the reader keeps it as written.
        EXPECT_TRUE(reading.problems.empty()) << c.value << ": " << reading.problems.front().message;
        ASSERT_EQ(reading.config.windows.size(), 1u);
        EXPECT_EQ(reading.config.windows[0].file, "../../Some Folder/x.bmp");
        ASSERT_EQ(reading.config.windows[0].gauges.size(), 1u) << c.value;
        const PanelGauge& g = reading.config.windows[0].gauges[0];
        EXPECT_EQ(g.module, c.module) << c.value;
        EXPECT_EQ(g.gauge, c.gauge) << c.value;
        // module_steps is asked about the name the reader produced, because reading and judging a
        // path are separate steps. Code that turns a module name into a file has to ask it; a
        // successful read does not mean the name is accepted.
        EXPECT_EQ(module_steps(g.module).has_value(), c.a_module_path) << c.value;
    }
}

// What counts is where the path goes, not whether it holds "..". "./a/../panel.bmp" goes down one
// and back up, so it stays; "a/../../panel.bmp" ends one above. "a/.." and "." arrive at the
// folder itself and name nothing in it. Both separators count, and a drive letter is refused even
// without a slash.
TEST(PanelConfig, PathsMustStayInsideTheirFolder) {
    const struct {
        const char* path;
        bool inside;
    } cases[] = {
        {"panel.bmp", true},
        {"art/panel.bmp", true},
        {"./a/../panel.bmp", true},
        {"a\\b.bmp", true},
        {"", false},
        {".", false},
        {"a/..", false},
        {"../panel.bmp", false},
        {"a/../../panel.bmp", false},
        {"..\\panel.bmp", false},
        {"/etc/passwd", false},
        {"\\\\server\\share\\x", false},
        {"C:\\panel.bmp", false},
        {"c:panel.bmp", false},
    };
    for (const auto& c : cases) EXPECT_EQ(stays_inside(c.path), c.inside) << c.path;
}

}  // namespace
}  // namespace wesk::host
