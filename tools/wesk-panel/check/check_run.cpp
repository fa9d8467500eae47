// Running the checks: here, in a copy of the program started for them,
// which tells each call and outcome on its standard output; or from the
// validator's side, which starts those copies, reads what they say, and
// blames a copy that hangs, crashes or ends on the check whose call did it.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#if defined(_WIN32)
#include <windows.h>
#endif

#include "host/module_loader.h"
#include "host/number_text.h"
#include "host/text_fields.h"
#include "tools/wesk-panel/check/check.h"
#include "tools/wesk-panel/check/check_list.h"
#include "tools/wesk-panel/check/check_process.h"
#include "tools/wesk-panel/check/check_subject.h"

namespace wesk::panel_tool {

namespace {

using namespace checking;

#if defined(_WIN32)
// A crash the module causes ends its process with a line that says how; a
// stack overflow or a bad pointer would otherwise leave only an exit code.
LONG WINAPI on_crash(EXCEPTION_POINTERS* exception) {
    const DWORD code = exception->ExceptionRecord->ExceptionCode;
    write_line("crashed\t" + exit_code_text(code));
    TerminateProcess(GetCurrentProcess(), code);
    return EXCEPTION_EXECUTE_HANDLER;
}
// After a stack overflow too little of the stack is left for the system to
// walk its handlers down to on_crash: the first handler it asks moves on
// to a stack with room, where the line is written.
alignas(16) char spare_stack[64 * 1024];

[[noreturn]] __attribute__((force_align_arg_pointer)) void end_after_stack_overflow() {
    write_line("crashed\t" + exit_code_text(EXCEPTION_STACK_OVERFLOW));
    TerminateProcess(GetCurrentProcess(), EXCEPTION_STACK_OVERFLOW);
    for (;;) {
    }
}

LONG WINAPI on_stack_overflow(EXCEPTION_POINTERS* exception) {
    if (exception->ExceptionRecord->ExceptionCode != EXCEPTION_STACK_OVERFLOW) return EXCEPTION_CONTINUE_SEARCH;
    CONTEXT& context = *exception->ContextRecord;
    context.Esp = reinterpret_cast<DWORD>(spare_stack + sizeof spare_stack - 16 - 4);
    context.Eip = reinterpret_cast<DWORD>(&end_after_stack_overflow);
    context.EFlags &= ~0x400u;  // the direction flag, as calls expect it
    return EXCEPTION_CONTINUE_EXECUTION;
}

void guard_crashes() {
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    AddVectoredExceptionHandler(1, on_stack_overflow);
    SetUnhandledExceptionFilter(on_crash);
}
#else
// The signal that ends the process tells the validator how.
void guard_crashes() {}
#endif

// `load` runs whatever is selected: every other check stands on it.
bool selected(const CheckRequest& request, std::string_view name) {
    if (request.only.empty() || name == "load") return true;
    return std::any_of(request.only.begin(), request.only.end(),
                       [&](const std::string& o) { return selects(o, name); });
}

// The selected checks in the order they run: the table's, or with
// --shuffle one drawn from its seed, `load` always first. A process of the
// validator's own is handed the order in --only and keeps it.
std::vector<const ModuleCheckInfo*> checks_in_order(const CheckRequest& request, bool as_given) {
    std::vector<const ModuleCheckInfo*> order;
    if (as_given && request.shuffle) {
        for (const auto& check : module_check_list()) {
            if (check.name == "load") order.push_back(&check);
        }
        for (const auto& name : request.only) {
            for (const auto& check : module_check_list()) {
                if (check.name == name && check.name != "load") order.push_back(&check);
            }
        }
        return order;
    }
    for (const auto& check : module_check_list()) {
        if (selected(request, check.name)) order.push_back(&check);
    }
    if (request.shuffle && order.size() > 2) {
        std::mt19937 random(*request.shuffle);
        for (std::size_t i = order.size() - 1; i > 1; --i) {
            std::swap(order[i], order[1 + random() % i]);
        }
    }
    return order;
}

// One run of `check`, as --repeat asks for it.
Verdict run_check(const ModuleCheckInfo& check, CheckSubject& subject) {
    if (check.name == "load") return check.run(subject);
    if (check.name != "records" && subject.gauge() == nullptr) {
        return {Outcome::skipped,
                "the module breaks the host's loading rules (records), so none of its routines is called"};
    }
    if (check.name != "records" && check.name != "writable" && !subject.callable()) {
        return {Outcome::skipped,
                "the host could not write into the module's records (writable), so none of its routines is called"};
    }
    return check.run(subject);
}

// Runs the selected checks in this process, telling each outcome as it is
// known. Nothing, with the reason in `error`, if the module cannot be loaded.
std::optional<CheckReport> run_checks_here(const CheckRequest& request, std::string& error) {
    CheckReport report{.module = request.module, .seed = request.seed, .outcomes = {}};
    CheckSubject subject(request);
    for (const ModuleCheckInfo* each : checks_in_order(request, true)) {
        const ModuleCheckInfo& check = *each;
        if (speaking) write_line("check\t" + std::string(check.name));
        Verdict result;
        // Each time afresh: a repeated check finds nothing its last time left.
        for (unsigned time = 1; time <= request.repeat; ++time) {
            if (time > 1) subject.release();
            if (!subject.open(error)) return std::nullopt;  // the load and unload cycles leave it unloaded
            result = run_check(check, subject);
            if (request.repeat == 1 || result.outcome == Outcome::skipped) break;
            if (result.outcome == Outcome::failed) {
                result.detail =
                    "at run " + std::to_string(time) + " of " + std::to_string(request.repeat) + ": " + result.detail;
                break;
            }
            if (time == request.repeat) result.detail += " (" + std::to_string(request.repeat) + " runs)";
        }
        report.outcomes.push_back({.name = check.name, .outcome = result.outcome, .detail = std::move(result.detail)});
        if (request.on_outcome) request.on_outcome(report.outcomes.back());
    }
    subject.release();
    return report;
}

// ---------------------------------------------------------------- the validator's side

constexpr const char* child_marker = "WESK_CHECK_PROCESS";
// A process of the validator's own may take this long to start and speak,
// on top of the time limit of a call (Wine starts slowly on a busy machine).
constexpr double start_allowance_seconds = 60;

std::vector<std::string> split_fields(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t from = 0;
    for (;;) {
        const auto tab = line.find('\t', from);
        fields.push_back(line.substr(from, tab == std::string::npos ? std::string::npos : tab - from));
        if (tab == std::string::npos) return fields;
        from = tab + 1;
    }
}

Outcome outcome_of(std::string_view word) {
    return word == "pass" ? Outcome::passed : word == "FAIL" ? Outcome::failed : Outcome::skipped;
}

std::string seconds_text(double seconds) { return exact(seconds) + (seconds == 1 ? " second" : " seconds"); }

class Validator {
public:
    explicit Validator(const CheckRequest& request) : request_(request), wanted_(checks_in_order(request, false)) {}

    std::optional<CheckReport> go(std::string& error) {
        for (;;) {
            // The checks that would call a routine that stopped a process
            // are not run again: they are told why.
            std::vector<std::string> left;
            for (const ModuleCheckInfo* check : wanted_) {
                if (told(check->name)) continue;
                if ((check->work & stopped_work_) != 0) {
                    tell(check->name, Outcome::skipped, "not run: " + stop_reason_);
                    continue;
                }
                left.emplace_back(check->name);
            }
            if (left.empty()) break;
            if (!run_process(left, error)) return std::nullopt;
        }
        CheckReport report{.module = request_.module, .seed = request_.seed, .outcomes = {}};
        for (const ModuleCheckInfo* check : wanted_) {
            for (const auto& outcome : outcomes_) {
                if (outcome.name != check->name) continue;
                report.outcomes.push_back(outcome);
                if (outcome.name == "load" && outcome.outcome == Outcome::failed) report.loaded = false;
            }
        }
        return report;
    }

private:
    struct Call {
        std::string owner, routine, text;
    };

    bool told(std::string_view name) const {
        return std::any_of(outcomes_.begin(), outcomes_.end(), [&](const CheckOutcome& o) { return o.name == name; });
    }

    // Keeps the outcome, and tells the outcomes known so far in the order
    // of the checks. A failure replaces an outcome told before it only when
    // the module stopped its process after that check had passed.
    void tell(std::string_view name, Outcome outcome, std::string detail) {
        const ModuleCheckInfo* check = find_check(name);
        if (check == nullptr) return;
        for (auto& o : outcomes_) {
            if (o.name != check->name) continue;
            if (o.outcome == Outcome::failed || outcome != Outcome::failed) return;
            o = {.name = check->name, .outcome = outcome, .detail = std::move(detail), .seconds = seconds_in(name)};
            if (request_.on_outcome) request_.on_outcome(o);
            return;
        }
        outcomes_.push_back(
            {.name = check->name, .outcome = outcome, .detail = std::move(detail), .seconds = seconds_in(name)});
        for (; shown_ < wanted_.size(); ++shown_) {
            const auto known = std::find_if(outcomes_.begin(), outcomes_.end(),
                                            [&](const CheckOutcome& o) { return o.name == wanted_[shown_]->name; });
            if (known == outcomes_.end()) break;
            if (request_.on_outcome) request_.on_outcome(*known);
        }
    }

    // How long the check `name` has run, from the line that began it.
    double seconds_in(std::string_view name) const {
        const auto began = began_.find(std::string(name));
        if (began == began_.end()) return 0;
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - began->second).count();
    }

    bool wanted(std::string_view name) const {
        return std::any_of(wanted_.begin(), wanted_.end(), [&](const ModuleCheckInfo* c) { return c->name == name; });
    }

    // What a process said before it ended or was stopped.
    struct Heard {
        std::string running;  // the check the process was at
        std::optional<Call> last;
        std::string crashed;
        bool done = false;
        bool hung = false;
        std::string load_error;
    };

    // Reads the process's lines until it ends, or until it has been silent
    // past the time limit of a call (and, before its first line, past the
    // time it may take to start): then it is stopped and counted as hung.
    Heard listen(CheckProcess& process) {
        Heard heard;
        bool spoken = false;
        std::string line;
        for (;;) {
            const double limit = request_.timeout_seconds + (spoken ? 0 : start_allowance_seconds);
            const auto read = process.next_line(line, limit);
            if (read == CheckProcess::Read::timed_out) {
                process.stop();
                heard.hung = true;
                break;
            }
            if (read == CheckProcess::Read::ended) break;
            spoken = true;
            const auto f = split_fields(line);
            if (f[0] == "check" && f.size() == 2) {
                heard.running = f[1];
                began_[heard.running] = std::chrono::steady_clock::now();
                heard.last.reset();
            } else if (f[0] == "call" && f.size() == 4) {
                heard.last = Call{f[1], f[2], f[3]};
            } else if (f[0] == "outcome" && f.size() == 4) {
                tell(f[1], outcome_of(f[2]), f[3]);
            } else if (f[0] == "crashed" && f.size() == 2) {
                heard.crashed = f[1];
            } else if (f[0] == "cannot_load" && f.size() == 2) {
                heard.load_error = f[1];
            } else if (f[0] == "done") {
                heard.done = true;
            }
        }
        return heard;
    }

    // How a process that did not finish ended, said of the call it was in
    // (`how`: the system's word for its end).
    std::string stop_detail(const Heard& heard, const std::string& how) const {
        const std::string call = heard.last ? heard.last->text : "starting the check";
        if (heard.hung) {
            return call + " did not return within " + seconds_text(request_.timeout_seconds) +
                   " (--timeout): the host would hang";
        }
        if (!heard.crashed.empty()) return "crashed (" + heard.crashed + ") in " + call;
        if (how.rfind("exit status", 0) == 0) return "the module ended the process (" + how + ") in " + call;
        return "crashed (" + how + ") in " + call;
    }

    // The process was stopped or ended in a call into the module: one
    // failure, for the check that call answers to (else the check it was
    // at, else the first it was given); the work that would call that
    // routine again is not started, and the check it was at is skipped.
    void blame_stop(const std::vector<std::string>& names, const Heard& heard, const std::string& detail) {
        const auto& last = heard.last;
        std::string blamed = last && wanted(last->owner) && !told(last->owner) ? last->owner : heard.running;
        if (blamed.empty() || !wanted(blamed)) blamed = names.front();
        tell(blamed, Outcome::failed, detail);
        stopped_work_ |= last ? work_calling(last->routine) : ~0u;
        const std::string routine = !last ? "the check" : last->routine == "callback" ? "a callback" : last->routine;
        stop_reason_ = last && last->routine == "load" && blamed == "load"
                           ? "the module could not be loaded (load)"
                           : routine + " stopped the module's process (" + blamed + ")";
        if (!heard.running.empty() && !told(heard.running)) {
            tell(heard.running, Outcome::skipped, "not run: " + stop_reason_);
        }
    }

    // One process for the checks `names`; false only if it cannot start or
    // cannot load the module at all.
    bool run_process(const std::vector<std::string>& names, std::string& error) {
        std::string only;
        for (const auto& name : names) only += (only.empty() ? "" : ",") + name;
        std::vector<std::string> arguments = {
            "check", request_.module, "--seed", std::to_string(request_.seed), "--only", only};
        if (!request_.reference.empty()) arguments.insert(arguments.end(), {"--reference", request_.reference});
        if (request_.record_missing) arguments.emplace_back("--record-missing");
        if (request_.shuffle) arguments.insert(arguments.end(), {"--shuffle", std::to_string(*request_.shuffle)});
        if (request_.repeat > 1) arguments.insert(arguments.end(), {"--repeat", std::to_string(request_.repeat)});
        auto process = CheckProcess::start(arguments, child_marker, error);
        if (!process) return false;
        const Heard heard = listen(*process);
        if (!heard.load_error.empty()) {
            tell("load", Outcome::failed, heard.load_error);
            stopped_work_ |= work_calling("load");
            stop_reason_ = "the module could not be loaded (load)";
            return true;
        }
        if (heard.done && !heard.hung && heard.crashed.empty()) {
            for (const auto& name : names) {
                if (!told(name)) tell(name, Outcome::failed, "its process said nothing of it");
            }
            return true;
        }
        blame_stop(names, heard, stop_detail(heard, process->how_it_ended()));
        return true;
    }

    const CheckRequest& request_;
    std::vector<const ModuleCheckInfo*> wanted_;
    std::vector<CheckOutcome> outcomes_;                                  // in the order told
    std::size_t shown_ = 0;                                               // of wanted_, the outcomes told to on_outcome
    std::map<std::string, std::chrono::steady_clock::time_point> began_;  // by check, as its process said
    unsigned stopped_work_ = 0;
    std::string stop_reason_;
};

}  // namespace

bool running_as_check_process() {
    const char* marker = std::getenv(child_marker);
    return marker != nullptr && std::string_view(marker) == "1";
}

int check_process_main(const CheckRequest& request) {
    speaking = true;
    guard_crashes();
    CheckRequest here = request;
    here.on_outcome = [](const CheckOutcome& outcome) {
        write_line("outcome\t" + std::string(outcome.name) + "\t" + std::string(outcome_word(outcome.outcome)) + "\t" +
                   field(outcome.detail));
    };
    std::string error;
    if (!run_checks_here(here, error)) {
        write_line("cannot_load\t" + field(error));
        return 2;
    }
    write_line("done");
    return 0;
}

namespace {

// A JSON string: UTF-8 with no control character. Text is first shown as
// messages show it, every byte of a broken or foreign encoding (a module's
// file name from an old archive, say) and every control character as \xNN.
std::string json_string(std::string_view raw) {
    std::string out = "\"";
    for (const char c : host::text::shown(raw)) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

}  // namespace

std::string_view outcome_word(Outcome outcome) {
    switch (outcome) {
        case Outcome::passed:
            return "pass";
        case Outcome::failed:
            return "FAIL";
        case Outcome::skipped:
            return "skipped";
    }
    return "";
}

std::optional<CheckReport> check_module_file(const CheckRequest& request, std::string& error) {
    return Validator(request).go(error);
}

std::string report_json(const CheckReport& report) {
    int counts[3] = {};
    std::string checks;
    for (const auto& outcome : report.outcomes) {
        ++counts[static_cast<int>(outcome.outcome)];
        const std::string_view result = outcome.outcome == Outcome::passed   ? "pass"
                                        : outcome.outcome == Outcome::failed ? "fail"
                                                                             : "skipped";
        checks += std::string(checks.empty() ? "" : ",\n") + "    {\"name\": " + json_string(outcome.name) +
                  ", \"result\": " + json_string(result) + ", \"detail\": " + json_string(outcome.detail) + "}";
    }
    return "{\n  \"module\": " + json_string(report.module) + ",\n  \"seed\": " + std::to_string(report.seed) +
           ",\n  \"passed\": " + std::to_string(counts[0]) + ",\n  \"failed\": " + std::to_string(counts[1]) +
           ",\n  \"skipped\": " + std::to_string(counts[2]) + ",\n  \"checks\": [\n" + checks + "\n  ]\n}\n";
}

}  // namespace wesk::panel_tool
