// wesk-panel's command line: what each command reads, and each mistake.
#include "tools/wesk-panel/shell/arguments.h"

#include <gtest/gtest.h>

#include <array>

#include "tools/wesk-panel/run/display_units.h"

namespace wesk::panel_tool {
namespace {

// Checks how the words of a command line become a command, and how the value text of a setting
// becomes a number. parse_arguments gives back a Command variant holding the struct of the command
// named, or nothing and a message in the error string passed in. The tests therefore assert
// success before they open the variant, or compare the message in full. Install choices are
// followed one step further, into the request made from them, and the help texts are searched for
// what they must and must not hold. The last test takes a variable from the host's table and
// converts text in its display units to the simulator's unit.
std::optional<Command> parse(std::vector<std::string> arguments, std::string& error) {
    return parse_arguments(arguments, error);
}

TEST(Arguments, ReadsEachCommandsOptions) {
    std::string error;
    // Options may follow the source in any order, and -o stands for --out. A variable can be given
    // by number as well as by name: "418=1e2" keeps "418" as text and reads 100 as the value.
    const auto render =
        parse({"render", "panel/panel.cfg", "--set", "oil_pressure=7200", "--set", "418=1e2", "--night", "-o",
               "out.png", "--modules", "build/modules", "--window", "1", "--updates", "5", "--scale", "1.2875"},
              error);
    // Must be an ASSERT: the next line dereferences the result, and std::get would throw on
    // another command. The reference taken there points into render, which has to outlive it.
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
    // Compared exactly, though 1.2875 has no exact double: the text must be read to the same
    // nearest double as the literal.
    EXPECT_EQ(r.scale, 1.2875);

    const auto day = parse({"render", "Wesk_ASI.gau", "--out", "asi.png"}, error);
    ASSERT_TRUE(day) << error;
    EXPECT_FALSE(std::get<RenderCommand>(*day).night);
    // An absent count must stay distinguishable from a given one; a given 0 is refused as a
    // mistake, so it cannot be confused with this.
    EXPECT_FALSE(std::get<RenderCommand>(*day).updates);  // until the needles settle

    // The flag stands before the scenario on purpose: --quiet takes no value, so it must not
    // swallow the word after it.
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

    // install's choice of gauges and places, the names as the shipped panel spells them.
    const auto install =
        parse({"install", "p.cfg", "--only", "wesk_asi,Wesk_Flaps", "--place", "WESK_ASI=-10,20,150,151", "--place",
               "Wesk_Flaps=0,300,420,215", "--new-window", "My gauges", "--any-file"},
              error);
    ASSERT_TRUE(install) << error;
    const auto& i = std::get<InstallCommand>(*install);
    EXPECT_EQ(i.panel_cfg, "p.cfg");
    // Names are matched without regard to case and stored in the shipped spelling, so "wesk_asi"
    // comes out as "Wesk_ASI" and later comparisons can be exact.
    EXPECT_EQ(i.only, (std::vector<std::string>{"Wesk_ASI", "Wesk_Flaps"}));
    ASSERT_EQ(i.places.size(), 2u);
    EXPECT_EQ(i.places[0].module, "Wesk_ASI");
    // The four numbers are x, y, width and height in that order. A negative x is accepted, since x
    // and y may lie on either side of 0, while width and height start at 1.
    EXPECT_EQ((std::array{i.places[0].x, i.places[0].y, i.places[0].width, i.places[0].height}),
              (std::array{-10, 20, 150, 151}));
    EXPECT_EQ(i.places[1].module, "Wesk_Flaps");
    EXPECT_EQ(i.new_window, "My gauges");
    EXPECT_TRUE(i.any_file);
    // The request has to carry the choices over unchanged; a field left out here would be parsed
    // correctly and then have no effect on the install.
    const auto request = install_request_of(i);
    EXPECT_EQ(request.only, i.only);
    EXPECT_EQ(request.places.size(), 2u);
    EXPECT_EQ(request.new_window, "My gauges");
    EXPECT_TRUE(request.any_file);
    // --new-window without a title, or followed by an option, takes the default; with '=' its value.
    for (const auto& [arguments, title] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"install", "p.cfg", "--new-window"}, "Wesk turbine"},
             {{"install", "p.cfg", "--new-window", "--dry-run"}, "Wesk turbine"},
             {{"install", "p.cfg", "--new-window=Engine"}, "Engine"},
             {{"install", "p.cfg", "--new-window", "  "}, "Wesk turbine"}}) {
        // The --dry-run after --new-window must not be taken as a title, and a title of nothing
        // but blanks counts as none given.
        const auto c = parse(arguments, error);
        ASSERT_TRUE(c) << error;
        EXPECT_EQ(std::get<InstallCommand>(*c).new_window, title);
    }
    const auto uninstall = parse({"uninstall", "--dry-run", "p.cfg"}, error);
    ASSERT_TRUE(uninstall) << error;
    EXPECT_EQ(std::get<UninstallCommand>(*uninstall).panel_cfg, "p.cfg");
    EXPECT_TRUE(std::get<UninstallCommand>(*uninstall).dry_run);

    const auto inspect = parse({"inspect", "Wesk_OAT.gau"}, error);
    ASSERT_TRUE(inspect) << error;
    EXPECT_EQ(std::get<InspectCommand>(*inspect).module, "Wesk_OAT.gau");
    // This command has no operand or option to look at, so being accepted is all there is to
    // check.
    EXPECT_TRUE(parse({"variables"}, error));
}

TEST(Arguments, ReadsTheConventionsOfACommand) {
    std::string error;
    // --opt=value as well as --opt value; --set=NAME=VALUE splits at the first '='.
    const auto render = parse({"render", "p.cfg", "--out=x.png", "--set=oil_pressure=7200", "--window=2"}, error);
    ASSERT_TRUE(render) << error;
    const auto& r = std::get<RenderCommand>(*render);
    EXPECT_EQ(r.out, "x.png");
    ASSERT_EQ(r.settings.size(), 1u);
    // The word holds two '=' signs: the first ends the option's name, and the next divides
    // "oil_pressure" from "7200".
    EXPECT_EQ(r.settings[0].variable, "oil_pressure");
    EXPECT_EQ(r.window, 2);
    // Help: the whole, or one command's, wherever --help stands.
    const struct {
        // An empty command stands for the whole help. The "render --help" row lacks the panel and
        // --out that render otherwise insists on, so a request for help has to win over the checks
        // for what is missing.
        std::vector<std::string> arguments;
        const char* command;
    } helps[] = {{{"--help"}, ""},
                 {{"help"}, ""},
                 {{"-h"}, ""},
                 {{"help", "run"}, "run"},
                 {{"render", "--help"}, "render"},
                 {{"check", "x.gau", "-h"}, "check"}};
    for (const auto& h : helps) {
        const auto help = parse(h.arguments, error);
        ASSERT_TRUE(help) << h.arguments.front() << ": " << error;
        EXPECT_EQ(std::get<HelpCommand>(*help).command, h.command) << h.arguments.front();
    }
    for (const auto& version : {"--version", "version"}) {
        const auto v = parse({version}, error);
        ASSERT_TRUE(v) << error;
        // Nothing inside the version command is read, so the alternative held is the whole result.
        EXPECT_TRUE(std::holds_alternative<VersionCommand>(*v));
    }
    // One command's help holds its synopsis and nothing of the others.
    EXPECT_NE(usage("run").find("usage: wesk-panel run SCENARIO"), std::string::npos);
    // The word must not occur anywhere in this text, so even a passing mention of render in the
    // help for run would fail here.
    EXPECT_EQ(usage("run").find("render"), std::string::npos);
    EXPECT_NE(short_usage("render").find("wesk-panel render --help"), std::string::npos);
}

// What is not a mistake: --set again and again, a picture named without
// an extension or with one that names no other picture format.
TEST(Arguments, SetIsGivenAgainAndAPictureMayBeNamedAnyOtherWay) {
    // The extension is taken from the last part of the path, so the .jpg of the directory in
    // "shots.jpg/panel" does not count, and it is matched without regard to case, as "X.PNG"
    // shows. A name without an extension is accepted as it stands. --set is the exception to the
    // rule that an option is given once, as each one sets another value.
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {"render", "a.cfg", "--set", "airspeed=1", "--set", "airspeed=2", "-o", "x.png"},
             {"render", "a.cfg", "-o", "picture"},
             {"render", "a.cfg", "-o", "X.PNG"},
             {"render", "a.cfg", "-o", "panel.v2"},
             {"render", "a.cfg", "-o", "shots.jpg/panel"},
             {"run", "a.scenario", "--animation", "a.apng", "--trace", "t.txt"},
         }) {
        std::string error;
        EXPECT_TRUE(parse_arguments(arguments, error)) << arguments.back() << ": " << error;
    }
}

// The messages are compared whole, so rewording one means changing it here too.
TEST(Arguments, NamesEachMistake) {
    // The first word is the command, without the program's name before it. Some rows hold more
    // than one mistake and so fix which is reported: "render a.cfg --output=x.png" also lacks
    // --out, but the unknown option is named. A near miss is suggested and never accepted in its
    // place, as with --anim; a word like --zzzzzz, close to nothing, gets no suggestion. The "nan"
    // row matters because NaN compares false with both limits, so testing for too small or too
    // large would let it through. The repeated --place is found although its case differs, which
    // requires comparing the names after they are matched.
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
         "--set takes NAME=VALUE (a number, 50psi, FRONT...), not 'oil_pressure'"},
        {{"render", "a.cfg", "-o", "x.png", "--set", "=5"},
         "--set takes NAME=VALUE (a number, 50psi, FRONT...), not '=5'"},
        {{"render", "a.cfg", "-o", "x.png", "--set", "oil_pressure="},
         "--set takes NAME=VALUE (a number, 50psi, FRONT...), not 'oil_pressure='"},
        {{"render", "a.cfg", "-o", "x.png", "--window", "main"}, "--window takes the NN of a [WindowNN] section"},
        {{"render", "a.cfg", "-o", "x.png", "--updates", "0"}, "--updates takes a number of host updates, 1 to 100000"},
        {{"render", "a.cfg", "-o", "x.png", "--day"}, "unknown option '--day' for render"},
        {{"render", "a.cfg", "-o", "x.png", "--scale", "0"},
         "--scale takes panel pixels to a panel.cfg pixel, 0.05 to 8, not '0'"},
        {{"render", "a.cfg", "-o", "x.png", "--scale", "nan"},
         "--scale takes panel pixels to a panel.cfg pixel, 0.05 to 8, not 'nan'"},
        {{"render", "a.cfg", "-o", "x.png", "--scale", "9"},
         "--scale takes panel pixels to a panel.cfg pixel, 0.05 to 8, not '9'"},
        {{"run"}, "run needs a scenario file"},
        {{"run", "a.scenario", "--trace"}, "--trace needs a value"},
        {{"run", "a.scenario", "--night"}, "unknown option '--night' for run"},
        {{"run", "a.scenario", "b.scenario"}, "unexpected argument 'b.scenario' (the scenario is given already)"},
        {{"inspect"}, "inspect needs a module file"},
        {{"inspect", "--all", "x.gau"}, "unknown option '--all' for inspect"},
        {{"variables", "oil"}, "unexpected argument 'oil'"},
        // Near misses are named.
        {{"rendr", "a.cfg"}, "unknown command 'rendr' (did you mean render?)"},
        {{"render", "a.cfg", "-o", "x.png", "--nite"}, "unknown option '--nite' for render (did you mean --night?)"},
        {{"render", "a.cfg", "--output=x.png"}, "unknown option '--output' for render (did you mean --out?)"},
        {{"run", "a.scenario", "--anim", "a.png"}, "unknown option '--anim' for run (did you mean --animation?)"},
        {{"check", "x.gau", "--sed", "1"}, "unknown option '--sed' for check (did you mean --seed?)"},
        {{"help", "rnu"}, "no command is called 'rnu' (did you mean run?)"},
        {{"run", "a.scenario", "--zzzzzz"}, "unknown option '--zzzzzz' for run"},
        {{"render", "a.cfg", "--out="}, "--out needs a value"},
        // An option that takes no value is given none through '='.
        {{"render", "a.cfg", "-o", "x.png", "--night=1"}, "--night takes no value, not '1'"},
        {{"run", "a.scenario", "--quiet=yes"}, "--quiet takes no value, not 'yes'"},
        {{"install", "p.cfg", "--dry-run=no"}, "--dry-run takes no value, not 'no'"},
        {{"check", "--list=all"}, "--list takes no value, not 'all'"},
        // Which gauges, and where.
        {{"install", "p.cfg", "--only", "Wesk_AS"},
         "--only: 'Wesk_AS' is not one of the ten gauges (did you mean Wesk_ASI?)"},
        {{"install", "p.cfg", "--only", "Wesk_ASI,,Wesk_OAT"},
         "--only: '' is not one of the ten gauges (names separated by commas)"},
        {{"install", "p.cfg", "--place", "Wesk_ASI=1,2,3"},
         "--place takes NAME=X,Y,W,H in the window's pixels (X and Y within 65536 of 0, W and H 1 to 8192), not "
         "'Wesk_ASI=1,2,3'"},
        {{"install", "p.cfg", "--place", "Wesk_ASI=1,2,0,3"},
         "--place takes NAME=X,Y,W,H in the window's pixels (X and Y within 65536 of 0, W and H 1 to 8192), not "
         "'Wesk_ASI=1,2,0,3'"},
        {{"install", "p.cfg", "--place", "Wesk_ASI=70000,2,3,3"},
         "--place takes NAME=X,Y,W,H in the window's pixels (X and Y within 65536 of 0, W and H 1 to 8192), not "
         "'Wesk_ASI=70000,2,3,3'"},
        {{"install", "p.cfg", "--place", "Airspeed=1,2,3,3"}, "--place: 'Airspeed' is not one of the ten gauges"},
        {{"install", "p.cfg", "--place", "Wesk_ASI=1,2,3,3", "--place", "wesk_asi=4,5,6,6"},
         "--place names Wesk_ASI twice"},
        {{"install", "p.cfg", "--only", "Wesk_OAT", "--place", "Wesk_ASI=1,2,3,3"},
         "--place puts Wesk_ASI, which --only leaves out"},
        {{"install", "p.cfg", "--at", "0,0", "--place", "Wesk_ASI=1,2,3,3"},
         "--at lays the gauges out as a block, --place one by one: give one or the other"},
        {{"install", "p.cfg", "--window", "1", "--new-window"},
         "--window puts the gauges in a window of the file, --new-window in one of their own: give one"},
        {{"install", "p.cfg", "--new-window", "Engine; gauges"},
         "--new-window 'Engine; gauges': a ';' or '//' in a panel.cfg line starts a comment, which would cut the title "
         "short"},
        {{"install", "p.cfg", "--any-file=yes"}, "--any-file takes no value, not 'yes'"},
        {{"uninstall"}, "uninstall needs the panel.cfg to take the gauges out of"},
        {{"uninstall", "p.cfg", "--force"}, "unknown option '--force' for uninstall"},
        // An option given twice would take its last value without a word.
        {{"render", "a.cfg", "-o", "x.png", "--out", "y.png"}, "--out is given twice; give it once"},
        {{"render", "a.cfg", "--window=1", "-o", "x.png", "--window", "2"}, "--window is given twice; give it once"},
        {{"run", "a.scenario", "--trace", "a.trace", "--trace=b.trace"}, "--trace is given twice; give it once"},
        {{"run", "a.scenario", "-q", "--quiet"}, "--quiet is given twice; give it once"},
        {{"install", "p.cfg", "--at", "1,2", "--at", "3,4"}, "--at is given twice; give it once"},
        {{"check", "x.gau", "--seed", "1", "--seed", "2"}, "--seed is given twice; give it once"},
        // A picture is a PNG: a name that says another format is refused.
        {{"render", "a.cfg", "-o", "x.jpg"},
         "--out x.jpg: wesk-panel writes its pictures as PNG (.png; an animation as animated PNG), not as .jpg; name "
         "a .png file"},
        {{"run", "a.scenario", "--animation", "dir.v2/A.GIF"},
         "--animation dir.v2/A.GIF: wesk-panel writes its pictures as PNG (.png; an animation as animated PNG), not "
         "as .gif; name a .png file"},
        {{"run", "a.scenario", "--sheet", "s.webp"},
         "--sheet s.webp: wesk-panel writes its pictures as PNG (.png; an animation as animated PNG), not as .webp; "
         "name a .png file"},
        {{"install", "p.cfg", "--dry-run", "--out", "p.bmp"},
         "--out p.bmp: wesk-panel writes its pictures as PNG (.png; an animation as animated PNG), not as .bmp; name "
         "a .png file"},
    };
    for (const auto& c : cases) {
        // A new string for each row, so a message left by the row before cannot pass for this
        // one's.
        std::string error;
        EXPECT_FALSE(parse_arguments(c.arguments, error)) << c.error;
        EXPECT_EQ(error, c.error);
    }
}

TEST(DisplayUnits, SetTakesTheGaugesOwnUnitsAndWords) {
    const struct {
        const char* variable;
        const char* text;
        // An empty value means the text must be refused.
        std::optional<double> value;  // in the simulator's unit; none: refused
    } cases[] = {
        {"oil_pressure", "7200", 7200.0},
        {"oil_pressure", "50psi", 7200.0},
        {"oil_pressure", " 50 PSI", 7200.0},
        {"oil_pressure", "50bar", std::nullopt},
        {"oil_temperature", "0C", 491.67},
        {"oil_temperature", "100C", 671.67},
        {"oil_temperature", "32F", 491.67},
        {"turbine_inlet_temperature", "-40c", 419.67},
        {"torque", "43psi", 1.0},
        {"airspeed", "115.0779448mph", 100.0},
        {"airspeed", "80kt", 80.0},
        {"outside_air_temperature", "15C", 15.0 / 256.0},
        {"fuel_selector", "FRONT", 2.0},
        {"fuel_selector", "rear", 6.0},
        {"fuel_selector", "LEFT", std::nullopt},
        {"fuel_front", "12", 12.0},
        {"fuel_front", "12psi", std::nullopt},
        {"flaps", "psi", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto* variable = host::find_variable(c.variable);
        // A name missing from the table has to stop the test here, because the pointer is
        // dereferenced for the conversion below.
        ASSERT_NE(variable, nullptr) << c.variable;
        std::string error;
        const auto value = simulator_value(*variable, c.text, error);
        // Once both sides agree on having a value, testing one is enough to dereference both
        // below. A disagreement ends the test, so the rows after it are not tried.
        ASSERT_EQ(value.has_value(), c.value.has_value()) << c.variable << "=" << c.text << ": " << error;
        if (value) {
            // The conversions multiply and add fractions such as 273.15 that doubles cannot hold
            // exactly, so a tiny difference is allowed; 1e-9 is still far below any step between
            // the values in the table.
            EXPECT_NEAR(*value, *c.value, 1e-9) << c.variable << "=" << c.text;
        } else {
            // The unit as the variables list gives it, and where to look.
            EXPECT_NE(error.find(": takes a finite number (" + std::string(variable->unit) + ")"), std::string::npos)
                << error;
            // The pointer to the list must come last in the message, so text added to the error
            // belongs before it.
            EXPECT_TRUE(error.ends_with("; wesk-panel variables lists them")) << error;
        }
    }
}

}  // namespace
}  // namespace wesk::panel_tool
