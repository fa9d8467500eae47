"""Scenarios that `run` refuses before it writes anything: the whole
timeline is checked against its panel first."""
from rows import Fifo, Folder, Link, Row

PANEL = ("[Window Titles]\nWindow00=Test\n\n[Window00]\nsize_mm=400,160\n"
         "gauge00=Wesk_Oil_Pressure!Wesk_Oil_Pressure, 0, 0, 151\n"
         "gauge01=Wesk_Tank_Switch!Wesk_Tank_Switch, 200, 10, 146\n")
RUN = ["run", "x.scenario", "--modules", "{modules}", "--trace", "x.trace", "--animation", "x.png"]


def scenario(*steps, head="panel panel.cfg\nrate 10\n"):
    return head + "".join(step + "\n" for step in steps)


def row(what, text, message, **more):
    return Row(what, {"panel.cfg": PANEL, "x.scenario": text}, RUN, message, **more)


ROWS = [
    row("click Nope:1,1", scenario("at 0 set oil_pressure=0", "at 5 click Nope:1,1", "at 10 end"),
        r"x\.scenario:4: no gauge of module Nope on the panel"),
    row("set 99999=1", scenario("at 0 set oil_pressure=0", "at 3 set 99999=1", "at 10 end"),
        r"x\.scenario:4: the aircraft keeps no variable 99999"),
    row("ramp 99999=1", scenario("at 2 ramp 99999=1 over 1s", "at 10 end"),
        r"x\.scenario:3: the aircraft keeps no variable 99999"),
    row("a click outside its gauge", scenario("at 1 click Wesk_Tank_Switch:500,20", "at 10 end"),
        r"x\.scenario:3: .*outside"),
    row("a pointer off the panel", scenario("at 1 pointer 401,20", "at 10 end"),
        r"x\.scenario:3: .*outside"),
    row("set in a unit the gauge does not show", scenario("at 0 set oil_pressure=50psi", "at 1 set oil_pressure=3bar",
                                                          "at 10 end"),
        r"x\.scenario:4: oil_pressure=3bar: takes a finite number \(pounds per square foot\), or a number in psi; "
        r"wesk-panel variables lists them"),
    row("a time past the longest run", scenario("at 0 set oil_pressure=0", "at 99999999999 end"),
        r"x\.scenario:4: .*(not a time|beyond the longest run)"),
    row("a time of 2147483648 updates", scenario("at 2147483648 end"), r"x\.scenario:3: "),
    row("fail 99, a key no gauge of the panel names", scenario("at 1 fail 99", "at 10 end"),
        r"x\.scenario:3: no gauge on the panel has a failure of key 99 \(the keys: 20\)"),
    row("clear 7, a key no gauge of the panel names", scenario("at 1 clear 7", "at 10 end"),
        r"x\.scenario:3: no gauge on the panel has a failure of key 7"),
    row("time going backwards", scenario("at 5 frame", "at 4 frame", "at 10 end"),
        r"x\.scenario:4: time goes backwards"),
    row("a step after end", scenario("at 5 end", "at 6 frame"), r"x\.scenario:4: step after 'end'"),
    row("a NUL byte in an action", scenario("at 0 se\0t oil_pressure=0", "at 10 end"),
        r"x\.scenario:3: unknown action 'se\\x00t'"),
    row("a Latin-1 variable name", scenario("at 0 set pr\xe9ssion=0".encode("latin-1").decode("latin-1"), "at 1 end")
        .encode("latin-1"), r"x\.scenario:3: unknown variable 'pr\\xE9ssion'"),
    row("a UTF-16 scenario", "\ufeffpanel panel.cfg\nat 0 end\n".encode("utf-16-le"), r"x\.scenario: is UTF-16 text"),
    row("a panel outside the scenario's folder", scenario("at 0 end", head="panel ../panel.cfg\n"),
        r"x\.scenario:1: panel \.\./panel\.cfg"),
    row("a scenario naming a panel that is missing", scenario("at 0 end", head="panel none.cfg\n"),
        r"none\.cfg: cannot open it: no such file"),
    Row("the scenario a FIFO", {"panel.cfg": PANEL, "x.scenario": Fifo()}, RUN, r"x\.scenario: is .*not a regular file"),
    Row("the scenario a link to /dev/zero", {"panel.cfg": PANEL, "x.scenario": Link("/dev/zero")}, RUN,
        r"x\.scenario: is .*not a regular file"),
    Row("the scenario a folder", {"panel.cfg": PANEL, "x.scenario": Folder()}, RUN,
        r"x\.scenario: is a folder, not a regular file"),
    Row("the scenario missing", {"panel.cfg": PANEL}, RUN, r"x\.scenario: cannot open it: no such file"),
    Row("the panel a FIFO", {"panel.cfg": Fifo(), "x.scenario": scenario("at 0 end")}, RUN,
        r"panel\.cfg: is .*not a regular file"),
    row("rate 0", scenario("at 0 end", head="panel panel.cfg\nrate 0\n"), r"x\.scenario:2: rate must be"),
    row("frames every 0", scenario("at 0 end", head="panel panel.cfg\nframes every 0\n"),
        r"x\.scenario:\d+: frames every must be at least one update"),
]
