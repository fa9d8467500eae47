// The trace of a run: one line per host update, the same text from the
// native build and from the Win32 build.
//
//   36 2.000s | Wesk_Torque [3]5.160/93.20 | Wesk_Tank_Switch [2]1.000#1 | ...
//      | pointer 412,260 help "Oil Pressure (PSI)" | events Wesk_Tank_Switch click 0x101A5 (fuel selector front)
//
// After the update and its time, each gauge lists its moving elements by
// their numbers in drawing order, the root 1, as `wesk-panel inspect`
// numbers them: a needle's display value and direction in degrees
// clockwise from straight up (a '*' when a failure holds it), an icon's
// display value and '#' the image shown, a slider's display value and '>'
// its offset in the gauge's pixels; a gauge whose code crashed, from that
// update on, only `| Module crashed`. Then the pointer and the help text
// under it, once a scenario has moved the pointer, and the events sent in
// the update: by which gauge, from a click or from its code, the event and
// its name ("?" where the aircraft does not know it).
#pragma once

#include <string>
#include <vector>

#include "host/panel_host.h"

namespace wesk::panel_tool {

// The lines that open a trace, each starting with '#', without the last line end.
std::string trace_preamble(const std::string& scenario_name, double updates_per_second, long last_update);

// Where the pointer stands, once something has moved it.
struct PointerPlace {
    int x = 0;
    int y = 0;
};

// One update's line, without the line end. Gauges are named by `labels`
// (their modules' names), by index.
std::string trace_line(const std::vector<std::string>& labels, const host::UpdateReport& report,
                       double updates_per_second, const PointerPlace* pointer);

}  // namespace wesk::panel_tool
