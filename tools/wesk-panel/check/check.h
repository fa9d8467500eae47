// The validator (this folder, check/): the checks here, the copies of the
// program that run a module's code for them (check_process), the services
// table that records every call a module makes (check_services) and the
// measured call of a module's routine (checked_call), which the module tests
// share. It uses host/ and frame/, nothing else of the tool.
//
// `wesk-panel check`: a validator for a gauge module that has no
// expectations of its own written down. It loads the module, runs named
// checks on it (its records, load and unload, the lifecycle's calls into
// a recording services table, the calling convention, its callbacks under
// seeded random and special values) and reports each as passed, failed or
// skipped with the reason.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace wesk::panel_tool {

enum class Outcome { passed, failed, skipped };

class CheckSubject;  // the module under test and the work its checks share

// What one check found: its outcome, and why it failed or was skipped, or
// what it covered when it passed.
struct Verdict {
    Outcome outcome = Outcome::passed;
    std::string detail;
};

struct ModuleCheckInfo {
    std::string_view name;  // stable: scripts and --only select by it
    std::string_view what;  // one line for the reader
    Verdict (*run)(CheckSubject& subject);
    unsigned work;  // what of the module's code it runs (loading, the lifecycle, the callbacks)
};

// Every check, in the order they run and are reported.
std::span<const ModuleCheckInfo> module_check_list();

struct CheckOutcome {
    std::string_view name;
    Outcome outcome = Outcome::passed;
    std::string detail;  // why it failed or was skipped; what was covered when it passed
    double seconds = 0;  // how long it took, as the validator saw it
};

struct CheckReport {
    std::string module;
    std::uint32_t seed = 0;
    std::vector<CheckOutcome> outcomes;  // the selected checks, in the order they ran
    // False when the module could not be loaded at all (`load` failed):
    // nothing of it could be checked.
    bool loaded = true;
};

struct CheckRequest {
    std::string module;
    std::uint32_t seed = 0;
    std::vector<std::string> only;         // names, or groups before the dot ("lifecycle"); empty: all
    double timeout_seconds = 5;            // the longest one call into the module may take
    std::string reference;                 // a folder of reference pictures; empty: none
    bool record_missing = false;           // draw the reference pictures the folder lacks
    std::optional<std::uint32_t> shuffle;  // run the checks in an order drawn from this seed
    unsigned repeat = 1;                   // run each check this many times, the module loaded afresh
    // Told of each outcome as soon as it is known, so that a crash later
    // in the run leaves the earlier lines standing.
    std::function<void(const CheckOutcome&)> on_outcome;
};

// The first of `only` that names neither a check nor a group, if any.
std::optional<std::string> unknown_check_name(const std::vector<std::string>& only);

// Runs the selected checks, the module's code in processes of their own
// (this program, started again): a call that does not return within the
// time limit, or that crashes or ends its process, fails the check it
// answers to, and the checks that would call it again are skipped with the
// reason. Returns nothing, with the reason in `error`, only when the module
// cannot be loaded at all or no process can be started.
std::optional<CheckReport> check_module_file(const CheckRequest& request, std::string& error);

// Whether this process was started by check_module_file to run checks,
// and what it then does instead of the command: runs them here and tells
// the validator of each call and outcome on standard output.
bool running_as_check_process();
int check_process_main(const CheckRequest& request);

// The report as JSON: module, seed, each check's name, result and detail,
// and the counts.
std::string report_json(const CheckReport& report);

// The report as a JUnit XML file, the form CI systems read: one testsuite
// for the module, one testcase for each check, a failure or skipped
// element with its detail, the detail of a pass in system-out.
std::string report_junit(const CheckReport& report);

std::string_view outcome_word(Outcome outcome);

}  // namespace wesk::panel_tool
