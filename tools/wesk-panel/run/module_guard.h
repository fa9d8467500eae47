// A module's code that crashes, never returns or ends the whole process
// ends the command with one line, not with the tool's own crash or hang,
// nor with the module's exit status as if the command had finished. The
// line names the module,
// the gauge, the routine and, for a callback, the value it was called
// with (all from host::current_module_call); the exit status is 1 and no
// output file is left behind (remove_uncommitted_outputs).
//
//   wesk-panel: ./Wesk_Flaps.so: gauge Wesk_Flaps crashed (segmentation fault) in update
//   wesk-panel: ./Wesk_Flaps.so: gauge Wesk_Flaps did not return within 5 s from needle 2
//   (resource 0x1200)'s callback, called with 7200
//   wesk-panel: ./Wesk_Flaps.so: gauge Wesk_Flaps ended the process through _exit() in install
//
// A fault outside a module's code goes to whoever handled it before
// (the sanitizers, or the system).
//
// A panel that takes faults back (host::Panel::take_faults_back, a
// panel.cfg's panel) has each of its calls into a gauge run through
// host::guarded_call: a crash whose address lies in that module's own code
// goes back to where the call began (natively by siglongjmp from the
// handler; on Windows the handler resumes at a landing routine with the
// exception handler list put back, and after a stack overflow the stack's
// guard page set again), the x87 and SSE control words set as they were,
// and the panel drops the gauge. A crash anywhere else ends the command as
// above: "crashed (...) outside its own code, in update".
#pragma once

namespace wesk::panel_tool {

// Far longer than any routine of a real gauge takes, even under an
// emulator on a busy machine; short enough that a hang is seen at once.
inline constexpr int module_call_time_limit_seconds = 5;

// Installs the fault handlers and the hooks that see the process end, and
// starts the watchdog. Called once, before the first module is loaded (its
// start-up code is guarded too).
void guard_module_calls(int time_limit_seconds = module_call_time_limit_seconds);

}  // namespace wesk::panel_tool
