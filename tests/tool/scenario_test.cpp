// The scenario parser: a timeline as a newcomer writes it, and every
// mistake it names, with the line it names.
#include "tools/wesk-panel/run/scenario.h"

#include <gtest/gtest.h>

#include "host/aircraft.h"
#include "host/text_fields.h"
#include "tools/wesk-panel/run/display_units.h"

namespace wesk::panel_tool {
namespace {

// Stands in for the real variable table and knows only these two names, whose ids the tests below
// expect back. A name it returns nothing for makes the parser report an unknown variable, which is
// why even "torque", a name the full table has, is refused in the mistakes list.
std::optional<std::uint32_t> two_names(std::string_view name) {
    if (name == "oil_pressure") return 418;
    if (name == "flaps") return 328;
    return std::nullopt;
}

// The last argument lists the known names so that the parser can suggest a near one: "oil_pressur"
// gets "did you mean oil_pressure?", while "torque", close to neither, gets only the general hint.
// The name s.scenario is what every expected message starts with.
std::optional<Scenario> parse(const char* text, std::string& error) {
    return parse_scenario(text, "s.scenario", two_names, error, {"oil_pressure", "flaps"});
}

TEST(Scenario, ReadsSettingsAndATimelineInUpdatesAndSeconds) {
    // One scenario holding each setting and each action except end, with comments, a blank line
    // and one CRLF among LF endings. Later lines of the test count on the order and the line
    // positions here, so a line added in the middle shifts both the step indices and the expected
    // line numbers.
    const char* text =
        "# the whole language once\n"
        "frames every 0.5s   # the rate may come later\n"
        "rate 20\n"
        "panel panels/main.cfg\n"
        "window 1\n"
        "\n"
        "at 0     set oil_pressure=0 418=100 0x148=-2.5e2\n"
        "at 1s    ramp oil_pressure=7200 over 10s\r\n"
        "at 20    pointer 512,300\n"
        "at 20    click Wesk_Flaps:30,90\n"
        "at 1.5s  fail 20\n"
        "at 1.5s  clear 0x14\n"
        "at 40    night on\n"
        "at 41    night off\n"
        "at 41    frame\n";
    std::string error;
    const auto s = parse(text, error);
    ASSERT_TRUE(s) << error;
    // Times in seconds become whole updates by this rate, so every expected update below is
    // seconds times 20.
    EXPECT_EQ(s->updates_per_second, 20.0);
    EXPECT_EQ(s->panel, "panels/main.cfg");
    EXPECT_EQ(s->window, 1);
    // Half a second at 20 updates per second is 10 updates. The frames line stands before the rate
    // line, so a parser that converted it at once with the default rate of 18 would give 9.
    EXPECT_EQ(s->frames_every, 10);
    // Asserted, not just expected, because the steps are indexed up to 8 below.
    ASSERT_EQ(s->steps.size(), 9u);

    // std::get throws if the step holds another action, so each of these lines also checks which
    // kind of action was parsed.
    const auto& set = std::get<SetVariables>(s->steps[0].action);
    ASSERT_EQ(set.values.size(), 3u);
    // The three values name their variable in three ways: by name, by decimal number and by
    // hexadecimal number, where 0x148 is 256 + 64 + 8 = 328.
    EXPECT_EQ(set.values[0].id, 418u);
    EXPECT_EQ(set.values[1].value, 100.0);
    EXPECT_EQ(set.values[2].id, 328u);
    EXPECT_EQ(set.values[2].value, -250.0);
    // The step keeps its line in the file, counted from 1 with comment and blank lines included:
    // six lines come before it.
    EXPECT_EQ(s->steps[0].line, 7);

    // One second at 20 updates per second.
    EXPECT_EQ(s->steps[1].update, 20);
    const auto& ramp = std::get<RampVariable>(s->steps[1].action);
    EXPECT_EQ(ramp.to.id, 418u);
    EXPECT_EQ(ramp.to.value, 7200.0);
    // The ramp's length is kept, not its end: 10 seconds are 200 updates, and starting at update
    // 20 it arrives at 220, the last update expected at the end of this test.
    EXPECT_EQ(ramp.updates, 200);

    const auto& pointer = std::get<MovePointer>(s->steps[2].action);
    // An empty gauge name means the point is in panel pixels; with a module name in front, as in
    // the click below, it is in that gauge's own.
    EXPECT_EQ(pointer.at.gauge, "");
    EXPECT_EQ(pointer.at.x, 512);
    const auto& click = std::get<Click>(s->steps[3].action);
    EXPECT_EQ(click.at.gauge, "Wesk_Flaps");
    EXPECT_EQ(click.at.y, 90);

    // 1.5 seconds times 20. A fraction of a second is fine as long as it is written with the s; a
    // bare 1.5 is refused.
    EXPECT_EQ(s->steps[4].update, 30);
    EXPECT_TRUE(std::get<SetFailure>(s->steps[4].action).active);
    // fail and clear share one action type and differ only in its flag; 0x14 is 20, the same key
    // the step before set.
    EXPECT_EQ(std::get<SetFailure>(s->steps[5].action).key, 20u);
    EXPECT_FALSE(std::get<SetFailure>(s->steps[5].action).active);
    EXPECT_TRUE(std::get<SetNight>(s->steps[6].action).on);
    EXPECT_TRUE(std::holds_alternative<WriteFrame>(s->steps[8].action));
    // No `end`: the run lasts until the ramp has arrived, later than the last step.
    EXPECT_EQ(s->last_update, 220);
}

// As an editor on the platform saves it: a UTF-8 byte order mark, CRLF, and
// the panel named with the platform's separator, which stays inside the
// scenario's folder either way.
TEST(Scenario, ReadsAFileSavedOnThePlatform) {
    std::string error;
    // The three bytes in front are the UTF-8 byte order mark. Left in place they would become part
    // of the first word, and "panel" would be an unknown setting.
    const auto s = parse("\xEF\xBB\xBFpanel Panel\\main.cfg\r\nat 0 set oil_pressure=1\r\n", error);
    ASSERT_TRUE(s) << error;
    // The backslash is turned into a slash, so a scenario names its panel the same way whichever
    // separator it was written with.
    EXPECT_EQ(s->panel, "Panel/main.cfg");
    ASSERT_EQ(s->steps.size(), 1u);
    EXPECT_EQ(s->steps[0].line, 2);

    // Lines ended by CR alone, as an old editor of the platform writes them.
    const auto cr = parse("panel main.cfg\rat 0 set oil_pressure=1\r\rat 2 end\r", error);
    ASSERT_TRUE(cr) << error;
    EXPECT_EQ(cr->panel, "main.cfg");
    ASSERT_EQ(cr->steps.size(), 2u);
    EXPECT_EQ(cr->steps[1].line, 4);
    EXPECT_EQ(cr->last_update, 2);

    // Leaving the folder with backslashes is refused just as with slashes, and the message quotes
    // the path as the user typed it, not the converted form.
    EXPECT_FALSE(parse("\xEF\xBB\xBFpanel ..\\..\\x.cfg\r\n", error));
    EXPECT_EQ(error,
              "s.scenario:1: panel ..\\..\\x.cfg: a path relative to the scenario's folder that stays inside it "
              "(give any other panel with --panel)");
}

TEST(Scenario, EndsWhereItsEndSays) {
    std::string error;
    // The ramp alone would run until update 100, but end comes at 2.5 seconds times 18, update 45,
    // and cuts it short.
    const auto s = parse("at 0 ramp flaps=16384 over 100\nat 2.5s end\n", error);
    ASSERT_TRUE(s) << error;
    EXPECT_EQ(s->updates_per_second, 18.0);  // the rate when none is given
    // Zero stands for no frames line; a written interval of zero is refused, so the two cannot be
    // confused.
    EXPECT_EQ(s->frames_every, 0);
    EXPECT_EQ(s->last_update, 45);
    // end stays in the list as a step of its own, besides setting the last update.
    EXPECT_TRUE(std::holds_alternative<EndRun>(s->steps.back().action));

    // A scenario without any step is valid and lasts until update 0.
    const auto empty = parse("# nothing happens\n", error);
    ASSERT_TRUE(empty) << error;
    EXPECT_EQ(empty->last_update, 0);
}

// A value as --set takes it: in the simulator's unit, in the gauge's own
// ("50psi", "15C") or as a word ("FRONT"), by name or by number; refused
// in --set's words, after the file and line.
TEST(Scenario, SetsAndRampsTakeTheValuesSetTakes) {
    // Looks names up in the host's full table, since the cases need variables that two_names does
    // not know.
    const auto every_name = [](std::string_view name) -> std::optional<std::uint32_t> {
        const auto* variable = host::find_variable(name);
        return variable != nullptr ? std::optional(variable->id) : std::nullopt;
    };
    // Worked values: 50 psi times 144 square inches is 7200 pounds per square foot; 100C is (100 +
    // 273.15) times 1.8, or 671.67 degrees Rankine, and 32F is 32 + 459.67. 1e308psi is a finite
    // number until the factor of 144 takes it past the largest double, so the check has to follow
    // the conversion. A refused 418=50bar is reported under the variable's name, and a broken byte
    // is shown as \xFF.
    const struct {
        const char* assignment;
        std::uint32_t id;
        std::optional<double> value;  // in the simulator's unit; none: refused with `error`
        const char* error;
    } cases[] = {
        {"oil_pressure=50psi", 418, 7200.0, ""},
        {"oil_pressure=50PSI", 418, 7200.0, ""},
        {"418=50psi", 418, 7200.0, ""},
        {"0x1A2=85psi", 418, 12240.0, ""},
        {"oil_temperature=100C", 416, 671.67, ""},
        {"oil_temperature=32F", 416, 491.67, ""},
        {"turbine_inlet_temperature=-40c", 631, 419.67, ""},
        {"torque=43psi", 629, 1.0, ""},
        {"airspeed=80kt", 61, 80.0, ""},
        {"outside_air_temperature=15C", 350, 15.0 / 256.0, ""},
        {"fuel_selector=FRONT", 307, 2.0, ""},
        {"fuel_selector=rear", 307, 6.0, ""},
        {"flaps=4096", 328, 4096.0, ""},
        {"99999=-2.5", 99999, -2.5, ""},  // the panel's check tells an unknown number
        {"oil_pressure=50bar", 418, std::nullopt,
         "oil_pressure=50bar: takes a finite number (pounds per square foot), or a number in psi; wesk-panel "
         "variables lists them"},
        {"418=50bar", 418, std::nullopt,
         "oil_pressure=50bar: takes a finite number (pounds per square foot), or a number in psi; wesk-panel "
         "variables lists them"},
        {"oil_pressure=1e308psi", 418, std::nullopt,
         "oil_pressure=1e308psi: takes a finite number (pounds per square foot), or a number in psi; wesk-panel "
         "variables lists them"},
        {"fuel_selector=LEFT", 307, std::nullopt,
         "fuel_selector=LEFT: takes a finite number (selection word), or OFF 0, FRONT 2, CENTRE 3, REAR 6, anything "
         "else OFF; wesk-panel variables lists them"},
        {"fuel_front=12psi", 304, std::nullopt,
         "fuel_front=12psi: takes a finite number (tank contents); wesk-panel variables lists them"},
        {"flaps=full", 328, std::nullopt,
         "flaps=full: takes a finite number (0 up to 16384 full); wesk-panel variables lists them"},
        {"oil_pressure=5\xFFpsi", 418, std::nullopt,
         "oil_pressure=5\\xFFpsi: takes a finite number (pounds per square foot), or a number in psi; wesk-panel "
         "variables lists them"},
        {"99999=fast", 99999, std::nullopt, "99999=fast: takes a finite number; wesk-panel variables lists them"},
    };
    for (const auto& c : cases) {
        const std::string assignment = c.assignment;
        const auto equals = assignment.find('=');
        // Each assignment goes through both actions that take one, so they cannot drift apart;
        // only ramp needs a duration after it.
        for (const std::string step : {"set ", "ramp "}) {
            const std::string text = "at 0 " + step + assignment + (step == "ramp " ? " over 5\n" : "\n");
            std::string error;
            const auto s = parse_scenario(text, "s.scenario", every_name, error);
            // Checked before the branch, so below it a missing scenario means an expected refusal
            // and c.value can be read without another test.
            ASSERT_EQ(s.has_value(), c.value.has_value()) << text << error;
            if (!s) {
                // The parser adds only the file and line in front; the rest is the same text that
                // --set is held to below.
                EXPECT_EQ(error, "s.scenario:1: " + std::string(c.error)) << text;
                continue;
            }
            const auto& value = step == "set " ? std::get<SetVariables>(s->steps[0].action).values.at(0)
                                               : std::get<RampVariable>(s->steps[0].action).to;
            EXPECT_EQ(value.id, c.id) << text;
            // Conversions such as 671.67 are not exact in binary, so the comparison allows for
            // rounding.
            EXPECT_NEAR(value.value, *c.value, 1e-9) << text;
        }
        // --set reads the same text to the same value, or refuses it in the same words.
        const auto name = assignment.substr(0, equals);
        // The left side may be a number or a name, so the number is tried first and the name
        // lookup is left for what does not parse.
        const auto number = host::text::parse_unsigned<std::uint32_t>(name);
        const auto* variable = number ? host::find_variable(*number) : host::find_variable(name);
        // Without a table entry there is no variable to hand to simulator_value, so such a case is
        // checked through the parser alone.
        if (variable == nullptr) continue;
        std::string refused;
        // Only the text after the equals sign is passed; the name in a refusal comes from the
        // variable itself.
        const auto by_set = simulator_value(*variable, assignment.substr(equals + 1), refused);
        ASSERT_EQ(by_set.has_value(), c.value.has_value()) << c.assignment;
        if (by_set) {
            EXPECT_NEAR(*by_set, *c.value, 1e-9) << c.assignment;
        } else {
            EXPECT_EQ(refused, c.error) << c.assignment;
        }
    }
}

// A text expected to be refused, paired with the message for it. Where a text has several lines,
// the number in the message shows which one is blamed.
struct BadScenario {
    const char* text;
    const char* error;  // the whole message, file and line first
};

// Some entries depend on the default rate of 18: 0.01s is 0.18 of an update, less than one, and 1s
// is update 18, so a following update 17 goes backwards. The ramp at update 2 over 999999 would
// end at 1000001, one past the limit, though each number alone is within it. "50 psi" gets the
// hint about the blank because oil_pressure takes psi; after flaps, which has no such unit, "psi"
// is just a word that is not NAME=VALUE.
const BadScenario bad_scenarios[] = {
    {"speed 20\n",
     "s.scenario:1: unknown setting 'speed' (settings: rate, panel, window, frames; steps start with 'at')"},
    {"rate 0\n", "s.scenario:1: rate must be a number of updates per second, 0 to 1000"},
    {"rate fast\n", "s.scenario:1: rate must be a number of updates per second, 0 to 1000"},
    {"rate 18\n\nrate 20\n", "s.scenario:3: given twice (first at line 1)"},
    {"rate\n", "s.scenario:1: expected: rate UPDATES_PER_SECOND"},
    {"at 0 frame\nrate 20\n", "s.scenario:2: 'rate' must come before the first 'at' line"},
    {"panel ../../etc/panel.cfg\n",
     "s.scenario:1: panel ../../etc/panel.cfg: a path relative to the scenario's folder that stays inside it (give any "
     "other panel with --panel)"},
    {"panel /tmp/panel.cfg\n",
     "s.scenario:1: panel /tmp/panel.cfg: a path relative to the scenario's folder that stays inside it (give any "
     "other panel with --panel)"},
    {"panel a b\n", "s.scenario:1: expected: panel PATH"},
    {"window -1\n", "s.scenario:1: window takes the NN of a [WindowNN] section"},
    {"frames 1s\n", "s.scenario:1: expected: frames every TIME"},
    {"frames every 0\n", "s.scenario:1: frames every must be at least one update"},
    {"frames every 0.01s\n", "s.scenario:1: frames every must be at least one update"},
    {"at 5\n", "s.scenario:1: expected: at TIME ACTION ..."},
    {"at soon frame\n", "s.scenario:1: 'soon' is not a time: whole updates (\"90\") or seconds (\"5s\", \"2.5s\")"},
    {"at 1.5 frame\n", "s.scenario:1: '1.5' is not a time: whole updates (\"90\") or seconds (\"5s\", \"2.5s\")"},
    {"at -1s frame\n", "s.scenario:1: '-1s' is not a time: whole updates (\"90\") or seconds (\"5s\", \"2.5s\")"},
    {"at s frame\n", "s.scenario:1: 's' is not a time: whole updates (\"90\") or seconds (\"5s\", \"2.5s\")"},
    {"at 2000000 frame\n", "s.scenario:1: time beyond the longest run (1000000 updates)"},
    {"at 1 frame\nat 2 ramp flaps=1 over 999999\n",
     "s.scenario:2: this ramp ends beyond the longest run (1000000 updates)"},
    {"at 0 jump\n",
     "s.scenario:1: unknown action 'jump' (actions: set, ramp, pointer, click, fail, clear, night, frame, end)"},
    {"at 10 frame\nat 9 frame\n", "s.scenario:2: time goes backwards: update 9 comes after update 10"},
    {"at 1s frame\nat 17 frame\n", "s.scenario:2: time goes backwards: update 17 comes after update 18"},
    {"at 10 end\nat 10 frame\n", "s.scenario:2: step after 'end' (line 1)"},
    {"at 0 set\n", "s.scenario:1: expected: set NAME=VALUE [NAME=VALUE ...]"},
    {"at 0 set oil_pressure\n", "s.scenario:1: expected NAME=VALUE, found 'oil_pressure'"},
    {"at 0 set =5\n", "s.scenario:1: expected NAME=VALUE, found '=5'"},
    {"at 0 set flaps=1 oil_pressure=50 psi\n",
     "s.scenario:1: 'oil_pressure=50 psi': a unit goes against its number, with no blank between: oil_pressure=50psi"},
    {"at 0 ramp oil_pressure=50 PSI over 5s\n",
     "s.scenario:1: 'oil_pressure=50 PSI': a unit goes against its number, with no blank between: oil_pressure=50PSI"},
    {"at 0 set flaps=1 psi\n", "s.scenario:1: expected NAME=VALUE, found 'psi'"},
    {"at 0 set oil_pressure=1 oil_pressur=2\n",
     "s.scenario:1: unknown variable 'oil_pressur' (did you mean oil_pressure?)"},
    {"at 0 ramp torque=1 over 5s\n",
     "s.scenario:1: unknown variable 'torque' (name it as wesk-panel variables lists, or by number)"},
    {"at 0 set flaps=full\n",
     "s.scenario:1: flaps=full: takes a finite number (0 up to 16384 full); wesk-panel variables lists them"},
    {"at 0 set flaps=nan\n",
     "s.scenario:1: flaps=nan: takes a finite number (0 up to 16384 full); wesk-panel variables lists them"},
    {"at 0 set flaps=inf\n",
     "s.scenario:1: flaps=inf: takes a finite number (0 up to 16384 full); wesk-panel variables lists them"},
    {"at 0 ramp flaps=1\n", "s.scenario:1: expected: ramp NAME=VALUE over TIME"},
    {"at 0 ramp flaps=1 in 5s\n", "s.scenario:1: expected: ramp NAME=VALUE over TIME"},
    {"at 0 ramp flaps=1 over 5m\n",
     "s.scenario:1: '5m' is not a time: whole updates (\"90\") or seconds (\"5s\", \"2.5s\")"},
    {"at 0 pointer\n", "s.scenario:1: expected: pointer POINT (X,Y in panel pixels or MODULE:X,Y in the gauge's own)"},
    {"at 0 click 1 2\n", "s.scenario:1: expected: click POINT (X,Y in panel pixels or MODULE:X,Y in the gauge's own)"},
    {"at 0 click 1,2,3\n", "s.scenario:1: '1,2,3' is not a point: X,Y or MODULE:X,Y in whole pixels"},
    {"at 0 click 1.5,2\n", "s.scenario:1: '1.5,2' is not a point: X,Y or MODULE:X,Y in whole pixels"},
    {"at 0 click ../x:1,2\n", "s.scenario:1: '../x' is not a module name"},
    {"at 0 fail\n", "s.scenario:1: expected: fail KEY (the failure key, a number other than 0)"},
    {"at 0 clear 0\n", "s.scenario:1: expected: clear KEY (the failure key, a number other than 0)"},
    {"at 0 fail engine\n", "s.scenario:1: expected: fail KEY (the failure key, a number other than 0)"},
    {"at 0 night dim\n", "s.scenario:1: expected: night on|off"},
    {"at 0 frame now\n", "s.scenario:1: 'frame' takes nothing after it"},
    {"at 0 end now\n", "s.scenario:1: 'end' takes nothing after it"},
};

TEST(Scenario, NamesEachMistakeAndItsLine) {
    for (const auto& bad : bad_scenarios) {
        // A fresh string for each text, so a message left from the one before cannot pass for this
        // one.
        std::string error;
        EXPECT_FALSE(parse(bad.text, error)) << bad.text;
        // The whole message is compared, so a new setting or action that changes the lists in
        // these messages has to be added to the table above as well.
        EXPECT_EQ(error, bad.error) << bad.text;
    }
}

}  // namespace
}  // namespace wesk::panel_tool
