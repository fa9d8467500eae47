// wesk-panel's command line: what each command reads, and each mistake.
#include "tools/wesk-panel/arguments.h"

#include <gtest/gtest.h>

namespace wesk::panel_tool {
namespace {

std::optional<Command> parse(std::vector<std::string> arguments, std::string& error) {
    return parse_arguments(arguments, error);
}

TEST(Arguments, ReadsEachCommandsOptions) {
    std::string error;
    const auto render = parse({"render", "panel/panel.cfg", "--set", "oil_pressure=7200", "--set", "418=1e2", "--night",
                               "-o", "out.png", "--modules", "build/modules", "--window", "1", "--updates", "5"},
                              error);
    ASSERT_TRUE(render) << error;
    const auto& r = std::get<RenderCommand>(*render);
    EXPECT_EQ(r.source, "panel/panel.cfg");
    EXPECT_EQ(r.out, "out.png");
    ASSERT_EQ(r.settings.size(), 2u);
    EXPECT_EQ(r.settings[0].variable, "oil_pressure");
    EXPECT_EQ(r.settings[0].value, 7200.0);
    EXPECT_EQ(r.settings[1].variable, "418");
    EXPECT_EQ(r.settings[1].value, 100.0);
    EXPECT_TRUE(r.night);
    EXPECT_EQ(r.modules, "build/modules");
    EXPECT_EQ(r.window, 1);
    EXPECT_EQ(r.updates, 5);

    const auto day = parse({"render", "Wesk_ASI.gau", "--out", "asi.png"}, error);
    ASSERT_TRUE(day) << error;
    EXPECT_FALSE(std::get<RenderCommand>(*day).night);
    EXPECT_FALSE(std::get<RenderCommand>(*day).updates);  // until the needles settle

    const auto run = parse({"run", "--quiet", "default.scenario", "--panel", "/elsewhere/panel.cfg", "--trace", "t.txt",
                            "--frames", "frames", "--animation", "a.png"},
                           error);
    ASSERT_TRUE(run) << error;
    const auto& s = std::get<RunCommand>(*run);
    EXPECT_EQ(s.scenario, "default.scenario");
    EXPECT_EQ(s.panel, "/elsewhere/panel.cfg");
    EXPECT_EQ(s.trace, "t.txt");
    EXPECT_EQ(s.frames, "frames");
    EXPECT_EQ(s.animation, "a.png");
    EXPECT_TRUE(s.quiet);

    const auto inspect = parse({"inspect", "Wesk_OAT.gau"}, error);
    ASSERT_TRUE(inspect) << error;
    EXPECT_EQ(std::get<InspectCommand>(*inspect).module, "Wesk_OAT.gau");
    EXPECT_TRUE(parse({"variables"}, error));
    EXPECT_TRUE(parse({"--help"}, error));
}

TEST(Arguments, NamesEachMistake) {
    const struct {
        std::vector<std::string> arguments;
        const char* error;
    } cases[] = {
        {{}, "no command given"},
        {{"draw"}, "unknown command 'draw'"},
        {{"render"}, "render needs a panel.cfg or a module"},
        {{"render", "panel.cfg"}, "render needs --out PICTURE.png"},
        {{"render", "panel.cfg", "--out"}, "--out needs a value"},
        {{"render", "panel.cfg", "--out", ""}, "--out needs a value"},
        {{"render", "a.cfg", "b.cfg", "-o", "x.png"},
         "unexpected argument 'b.cfg' (the panel or module is given already)"},
        {{"render", "a.cfg", "-o", "x.png", "--set", "oil_pressure"},
         "--set takes NAME=VALUE with a number, not 'oil_pressure'"},
        {{"render", "a.cfg", "-o", "x.png", "--set", "=5"}, "--set takes NAME=VALUE with a number, not '=5'"},
        {{"render", "a.cfg", "-o", "x.png", "--set", "oil_pressure=high"},
         "--set takes NAME=VALUE with a number, not 'oil_pressure=high'"},
        {{"render", "a.cfg", "-o", "x.png", "--window", "main"}, "--window takes the NN of a [WindowNN] section"},
        {{"render", "a.cfg", "-o", "x.png", "--updates", "0"}, "--updates takes a number of host updates, 1 to 100000"},
        {{"render", "a.cfg", "-o", "x.png", "--day"}, "unknown option '--day' for render"},
        {{"run"}, "run needs a scenario file"},
        {{"run", "a.scenario", "--trace"}, "--trace needs a value"},
        {{"run", "a.scenario", "--night"}, "unknown option '--night' for run"},
        {{"run", "a.scenario", "b.scenario"}, "unexpected argument 'b.scenario' (the scenario is given already)"},
        {{"inspect"}, "inspect needs a module file"},
        {{"inspect", "--all", "x.gau"}, "unknown option '--all' for inspect"},
        {{"variables", "oil"}, "unexpected argument 'oil'"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(parse_arguments(c.arguments, error)) << c.error;
        EXPECT_EQ(error, c.error);
    }
}

}  // namespace
}  // namespace wesk::panel_tool
