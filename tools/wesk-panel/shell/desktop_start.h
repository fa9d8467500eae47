// wesk-panel.exe opened from the desktop (a double click in Explorer)
// rather than from a command prompt. Windows then makes a console for the
// tool alone and closes it the moment the tool ends, so the usage it would
// print on an empty command line would flash past unread.
#pragma once

namespace wesk::panel_tool {

// Whether the tool runs in a console of its own: no other process (a
// command prompt, a script) shares it. Never so natively.
bool in_console_of_its_own();

// Says what the tool is and how to start it, then waits for a key, so the
// words stay until the user has read them. Returns the exit status.
int greet_from_the_desktop();

}  // namespace wesk::panel_tool
