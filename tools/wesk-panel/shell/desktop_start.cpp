/*
 * Tells whether this process is the sole one attached to its Windows console, and prints a
 * greeting that stays up until a key is pressed. Neither function calls the other and they share
 * no state, so the caller has to do the test before greeting. Outside Windows the test is false
 * and the greeting returns at once.
 */
#include "tools/wesk-panel/shell/desktop_start.h"

#include "tools/wesk-panel/io/console_text.h"

#if defined(_WIN32)
#include <conio.h>
#include <windows.h>
#endif

namespace wesk::panel_tool {

bool in_console_of_its_own() {
#if defined(_WIN32)
    // Two slots are enough to tell one process from several: with more attached, the call returns
    // the number needed, not 2. It returns 0 on failure, which also reads as false here.
    DWORD attached[2];
    return GetConsoleProcessList(attached, 2) == 1;
#else
    return false;
#endif
}

int greet_from_the_desktop() {
    write_text(stdout,
               "wesk-panel: the tool of the Wesk turbine single panel's gauges. It runs in a\n"
               "command prompt: open one in this folder (in Explorer, type cmd in the address\n"
               "bar and press Enter) and give it a command, for instance\n"
               "\n"
               "    wesk-panel.exe install \"...\\Panel\\panel.cfg\" --dry-run --out preview.png\n"
               "\n"
               "to see your aircraft's panel with the gauges added, changing nothing.\n"
               "wesk-panel.exe --help lists every command; INSTALL.txt beside it tells how to\n"
               "add the gauges to your aircraft, and panel.html (open it in a web browser)\n"
               "shows them live and places them on your own panel by sight.\n"
               "\n"
               "Press a key to close this window.\n");
#if defined(_WIN32)
    // Takes a single key without waiting for Enter.
    _getch();
#endif
    return 0;
}

}  // namespace wesk::panel_tool
