// A copy of this program started to run checks on a module, so that what
// the module's code does (hang, crash, overflow its stack, end the process)
// ends that copy and never the validator. The copy speaks in lines on its
// standard output; its standard error is the validator's.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace wesk::panel_tool {

class CheckProcess {
public:
    // Starts this program with `arguments` and the environment variable
    // `marker` set to 1. Null, with the reason in `error`, if it cannot.
    static std::unique_ptr<CheckProcess> start(const std::vector<std::string>& arguments, const char* marker,
                                               std::string& error);
    ~CheckProcess();  // ends the process if it still runs
    CheckProcess(const CheckProcess&) = delete;
    CheckProcess& operator=(const CheckProcess&) = delete;

    enum class Read { line, ended, timed_out };

    // The next line (without its newline) within `seconds`; `ended` once the
    // process has closed its output and gone.
    Read next_line(std::string& line, double seconds);

    // Ends the process at once and waits for it.
    void stop();

    // How the process ended, once next_line() said so: "exit status 0",
    // "signal 11 (segmentation fault)", "exception 0xC00000FD (stack overflow)".
    std::string how_it_ended() const { return ended_; }

private:
    CheckProcess() = default;
    bool wait_ended(bool block);

    std::string pending_;  // bytes read past the last whole line
    std::string ended_;
#if defined(_WIN32)
    void* process_ = nullptr;
    void* output_ = nullptr;
#else
    int pid_ = -1;
    int output_ = -1;
#endif
};

// What a process ended with, for a message: the exception's name on
// Windows, the signal's elsewhere.
std::string exit_code_text(unsigned long code);

// Writes one line to standard output at once, unbuffered, so that the
// validator has it even if the next instruction ends the process.
void write_line(const std::string& line);

}  // namespace wesk::panel_tool
