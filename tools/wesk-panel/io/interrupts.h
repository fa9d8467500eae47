// A command stopped from outside leaves nothing of its own behind: on
// SIGINT (Ctrl-C), SIGTERM and SIGHUP (its terminal gone), and on Windows on
// the console's Ctrl-C, Ctrl-Break and close events, every temporary file
// and every folder made for outputs not yet put in place is removed
// (remove_uncommitted_outputs), and so is an install's lock; one line says
// so, and the process ends with 128 and the signal's number: 130, 143, 129
// (on Windows 130 for Ctrl-C and Ctrl-Break, 129 for the console closed).
//
//   wesk-panel: interrupted (SIGINT): stopped before it finished; its temporary files are removed
//
// No module code runs on the way out (no destructor, no library's clean-up),
// as when a module hangs. Under Wine, SIGINT reaches wesk-panel.exe as the
// console's Ctrl-C; SIGTERM and SIGHUP end the emulated process before any
// of its code runs, and a later run removes what it left (output_file.h).
#pragma once

namespace wesk::panel_tool {

// Installs the handlers; once, at the start, before any thread is started.
void stop_cleanly_when_interrupted();

// While one lives, an interrupt waits: the list of what to remove is being
// changed, or the outputs are being put in place. Natively the signals are
// held back on this thread; on Windows the console's handler, which runs on
// a thread of its own, waits for it. They nest.
class InterruptsHeld {
public:
    InterruptsHeld();
    ~InterruptsHeld();
    InterruptsHeld(const InterruptsHeld&) = delete;
    InterruptsHeld& operator=(const InterruptsHeld&) = delete;

private:
    [[maybe_unused]] unsigned released_ = 0;  // natively: the signals this one held back, to let through again
};

// A thread started while one lives is held back from interrupts for good:
// they are taken on the host's thread alone (the watchdog's is started so).

}  // namespace wesk::panel_tool
