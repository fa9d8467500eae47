// The panel.cfg reader: a whole panel as designers write it, and every
// mistake it names, with the line it names.
#include "host/panel_config.h"

#include <gtest/gtest.h>

namespace wesk::host {
namespace {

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
        "gauge00=Wesk_Oil_Pressure!Wesk_Oil_Pressure, 700, 20, 150\n";
    std::string error;
    const auto config = read_panel_config(text, "panel.cfg", error);
    ASSERT_TRUE(config) << error;
    ASSERT_EQ(config->windows.size(), 2u);

    const PanelWindow& main = config->windows[0];
    EXPECT_EQ(main.number, 0);
    EXPECT_EQ(main.title, "Main Panel");
    EXPECT_EQ(main.file, "art/panel background.bmp");
    EXPECT_EQ(main.width, 1024);
    EXPECT_EQ(main.height, 600);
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
    EXPECT_EQ(main.gauges[1].slot, 2);
    EXPECT_EQ(main.gauges[1].module, "Wesk_OAT");
    EXPECT_EQ(main.gauges[1].gauge, "Wesk");
    EXPECT_EQ(main.gauges[1].x, -5);
    EXPECT_EQ(main.gauges[1].height, 90);

    const PanelWindow* engine = config->window(1);
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine->title, "Engine");
    EXPECT_EQ(engine->width, 300);
    EXPECT_FALSE(engine->height);
    EXPECT_TRUE(engine->file.empty());
    ASSERT_EQ(engine->gauges.size(), 1u);
    EXPECT_FALSE(engine->gauges[0].width);  // the header's size_mm
    EXPECT_EQ(config->window(2), nullptr);
}

struct BadPanel {
    const char* text;
    const char* error;  // the whole message, file and line first
};

const BadPanel bad_panels[] = {
    {"size_mm=10\n", "p.cfg:1: 'size_mm=10' comes before any [section]"},
    {"[Window Titles\n", "p.cfg:1: a section header ends with ']'"},
    {"[ ]\n", "p.cfg:1: empty section name"},
    {"[Window Titles]\nWindow00\n", "p.cfg:2: expected key=value, found 'Window00'"},
    {"[Window Titles]\nMain=Window00\n", "p.cfg:2: [Window Titles] holds WindowNN=title lines, not 'Main'"},
    {"[Window Titles]\nWindow00=\n", "p.cfg:2: Window00 has an empty title"},
    {"[Window Titles]\nWindow00=A\nWindow00=B\n", "p.cfg:3: second title for Window00 (the first is at line 2)"},
    {"[Window Titles]\nWindow00=A\n[window titles]\n",
     "p.cfg:3: second [Window Titles] section (the first is at line 1)"},
    {"[Window Titles]\nWindow00=A\n[Window00]\n[Window00]\n",
     "p.cfg:4: second [Window00] section (the first is at line 3)"},
    {"[Window Titles]\nWindow00=A\nWindow01=B\n[Window00]\n", "p.cfg:3: Window01 'B' has no [Window01] section"},
    {"[Window Titles]\n[Window03]\n", "p.cfg:2: [Window03] is not listed in [Window Titles]"},
    {"[Window Titles]\nWindow00=Main\n[Window00]\n=1\n", "p.cfg:4: missing key before '='"},
    {"[Window Titles]\nWindow00=Main\n[Window00]\nsize_mm=0\n",
     "p.cfg:4: size_mm width '0' is not a positive whole number"},
    {"[Window Titles]\nWindow00=Main\n[Window00]\nsize_mm=640,x\n",
     "p.cfg:4: size_mm height 'x' is not a positive whole number"},
    {"[Window Titles]\nWindow00=Main\n[Window00]\nsize_mm=1,2,3\n",
     "p.cfg:4: size_mm takes a width and optionally a height"},
    {"[Window Titles]\nWindow00=Main\n[Window00]\nsize_mm=640\nSIZE_MM=640\n",
     "p.cfg:5: second SIZE_MM= in this window (the first is at line 4)"},
    {"[Window Titles]\nWindow00=Main\n[Window00]\nfile=../other/panel.bmp\n",
     "p.cfg:4: file=../other/panel.bmp must be a path relative to the panel.cfg's folder that stays inside it"},
    {"[Window Titles]\nWindow00=Main\n[Window00]\nfile=/etc/panel.bmp\n",
     "p.cfg:4: file=/etc/panel.bmp must be a path relative to the panel.cfg's folder that stays inside it"},
    {"[Window Titles]\nWindow00=Main\n[Window00]\nbackground_color=1,2\n",
     "p.cfg:4: background_color takes red, green, blue (0 to 255)"},
    {"[Window Titles]\nWindow00=Main\n[Window00]\nbackground_color=1,2,256\n",
     "p.cfg:4: background_color component '256' is not 0 to 255"},
    {"[Window Titles]\nWindow00=Main\n[Window00]\ngauge00=Wesk_OAT, 1, 2\n",
     "p.cfg:4: 'Wesk_OAT' must name module!gauge (the OAT gauge is Wesk_OAT!Wesk)"},
    {"[Window Titles]\nWindow00=Main\n[Window00]\ngauge00=Wesk_OAT!, 1, 2\n",
     "p.cfg:4: no gauge name after '!' in 'Wesk_OAT!'"},
    {"[Window Titles]\nWindow00=Main\n[Window00]\ngauge00=..\\..\\evil!Wesk, 1, 2\n",
     "p.cfg:4: '..\\..\\evil' is not a module file name (letters, digits, '_', '-', '.')"},
    {"[Window Titles]\nWindow00=Main\n[Window00]\ngauge00=!Wesk, 1, 2\n",
     "p.cfg:4: '' is not a module file name (letters, digits, '_', '-', '.')"},
    {"[Window Titles]\nWindow00=Main\n[Window00]\ngauge00=Wesk_ASI!Wesk_ASI, 1\n",
     "p.cfg:4: gauge00 takes module!gauge, x, y[, width[, height]]"},
    {"[Window Titles]\nWindow00=Main\n[Window00]\ngauge00=Wesk_ASI!Wesk_ASI, 1, 2, 3, 4, 5\n",
     "p.cfg:4: gauge00 takes module!gauge, x, y[, width[, height]]"},
    {"[Window Titles]\nWindow00=Main\n[Window00]\ngauge00=Wesk_ASI!Wesk_ASI, 1.5, 2\n",
     "p.cfg:4: x '1.5' is not a whole number"},
    {"[Window Titles]\nWindow00=Main\n[Window00]\ngauge00=Wesk_ASI!Wesk_ASI, 1, \n",
     "p.cfg:4: y '' is not a whole number"},
    {"[Window Titles]\nWindow00=Main\n[Window00]\ngauge00=Wesk_ASI!Wesk_ASI, 1, 2, -3\n",
     "p.cfg:4: width '-3' is not a positive whole number"},
    {"[Window Titles]\nWindow00=Main\n[Window00]\ngauge00=Wesk_ASI!Wesk_ASI, 1, 2, 3, 0\n",
     "p.cfg:4: height '0' is not a positive whole number"},
    {"[Window Titles]\nWindow00=Main\n[Window00]\ngauge00=Wesk_ASI!Wesk_ASI, 1, 2\ngauge0=Wesk_TIT!Wesk_TIT, 1, 2\n",
     "p.cfg:5: second gauge0 in this window (the first is at line 4)"},
};

TEST(PanelConfig, NamesEachMistakeAndItsLine) {
    for (const auto& bad : bad_panels) {
        std::string error;
        EXPECT_FALSE(read_panel_config(bad.text, "p.cfg", error)) << bad.text;
        EXPECT_EQ(error, bad.error) << bad.text;
    }
}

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
