// The checks: each a function from the module under test to a verdict, and
// their table, in the order they run and are reported. A new check is a
// function here and a row of check_list, with the work it runs.
#include "tools/wesk-panel/check/check_list.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "host/module_checks.h"
#include "host/module_file_checks.h"
#include "host/number_text.h"
#include "tools/wesk-panel/check/check_dynamics.h"
#include "tools/wesk-panel/check/check_hot_path.h"
#include "tools/wesk-panel/check/check_mouse.h"
#include "tools/wesk-panel/check/check_reference.h"
#include "tools/wesk-panel/check/check_subject.h"

namespace wesk::panel_tool {

namespace {

using namespace checking;

// Entries a routine may call besides its element and mouse area services:
// a gauge's own steps, and the unused slots, which lifecycle.services
// reports on its own.
bool own_step_entry(const std::string& entry) {
    // The unused slots all arrive under the one name "unsupported". They are let through here so
    // that one stray call is not reported by several checks.
    return entry == "RefreshVariable" || entry == "SendEvent" || entry == "unsupported";
}

// `calls` starts with `first`, and the rest are the gauge's own steps.
std::optional<std::string> element_call_fault(const std::vector<ServiceCall>& calls, const ServiceCall& first,
                                              const std::string& routine) {
    // The first call must match in its arguments as well as its entry: UpdateElements with some
    // other address than the root is a fault, and so is a routine that calls nothing.
    if (calls.empty() || !(calls[0] == first)) {
        return routine + " calls " + (calls.empty() ? std::string("nothing") : call_text(calls[0])) + " first, not " +
               call_text(first);
    }
    // Only the first fault is returned. A second call to the same element service counts as one,
    // since that service is not among the gauge's own steps.
    for (std::size_t i = 1; i < calls.size(); ++i) {
        if (!own_step_entry(calls[i].entry)) return routine + " also calls " + call_text(calls[i]);
    }
    return std::nullopt;
}

}  // namespace

// Judges the calls install made, in order, and fills `areas` with the mouse area list it handed
// over and whether that list was registered. The kill check needs both, because what kill must
// undo depends on what install did. It goes on after a fault, so one run can tell several.
checking::Faults checking::install_faults(const std::vector<ServiceCall>& calls, const Addresses& at,
                                          InstalledAreas& areas) {
    Faults faults;
    const ServiceCall first{"InstallElements", {at.root, at.resources}};
    if (calls.empty() || !(calls[0] == first)) {
        faults.add("install calls " + (calls.empty() ? std::string("nothing") : call_text(calls[0])) + " first, not " +
                   call_text(first));
    }
    // The first call has been judged above, right or wrong, so the walk starts at the second. With
    // no calls at all there is nothing to walk.
    for (std::size_t i = calls.empty() ? 0 : 1; i < calls.size(); ++i) {
        const ServiceCall& c = calls[i];
        if (c.entry == "InstallElements") {
            if (i != 0) faults.add("install calls InstallElements again");
        } else if (c.entry == "InstallMouseAreas") {
            // A list address other than 0 means an earlier call already installed one. The later
            // list then replaces it, and the registration is compared with the later one.
            if (areas.list != 0) faults.add("install installs mouse areas twice");
            areas.list = c.arguments[0];
            if (c.arguments[1] != at.header) {
                faults.add("install calls " + call_text(c) +
                           ": its second argument is not the gauge's "
                           "header");
            }
            if (c.arguments[2] != at.image_size) {
                faults.add("install calls " + call_text(c) +
                           ": its reference size must be the address four bytes into the image record that "
                           "InstallElements put in the root's first work word");
            }
            // Built after `areas.list` is set, because the registration must name the very list
            // just installed, with the gauge's header.
            const ServiceCall registering{"RegisterMouseAreas", {areas.list, at.header}};
            // The registration must be the very next call; even one of the gauge's own steps in
            // between is a fault. The bounds test comes first, so an install that ends here reads
            // nothing past the list.
            if (i + 1 >= calls.size() || !(calls[i + 1] == registering)) {
                faults.add("the mouse areas are installed but not then registered: the next call is " +
                           (i + 1 < calls.size() ? call_text(calls[i + 1]) : std::string("none")) + ", not " +
                           call_text(registering));
            } else {
                areas.registered = true;
                // Steps over the registration just accepted. Otherwise the loop would meet it next
                // and report it as registering areas that were never installed. One with wrong
                // arguments is not stepped over, so it is told twice: as the wrong next call, and
                // on its own.
                ++i;
            }
        } else if (c.entry == "RegisterMouseAreas") {
            faults.add("install registers mouse areas it has not installed: " + call_text(c));
        } else if (!own_step_entry(c.entry)) {
            faults.add("install also calls " + call_text(c));
        }
    }
    return faults;
}

namespace {

using namespace checking;

// Judges kill against what install did: areas that were registered must be unregistered before
// KillElements, and with none registered there must be no such call.
Faults kill_faults(const std::vector<ServiceCall>& calls, const Addresses& at, const InstalledAreas& areas) {
    Faults faults;
    const ServiceCall killing{"KillElements", {at.root}};
    const ServiceCall unregistering{"UnregisterMouseAreas", {areas.list, at.header}};
    // KillElements is looked for with its argument, so a call with another root counts as missing
    // here and is also listed by the loop at the end.
    const auto kill_at = std::find(calls.begin(), calls.end(), killing);
    if (kill_at == calls.end()) faults.add("kill never calls " + call_text(killing) + ": " + calls_text(calls));
    // Found by its entry alone, so that a call with the wrong list or header can be shown as it
    // was made and not just reported as missing.
    const auto unregister_at = std::find_if(calls.begin(), calls.end(),
                                            [](const ServiceCall& c) { return c.entry == "UnregisterMouseAreas"; });
    if (areas.registered) {
        if (unregister_at == calls.end()) {
            faults.add("kill does not unregister the mouse areas that install registered (it calls " +
                       calls_text(calls) + "): the host would keep them live for a gauge that is gone");
        } else if (!(*unregister_at == unregistering)) {
            faults.add("kill calls " + call_text(*unregister_at) + ", not " + call_text(unregistering));
        } else if (unregister_at > kill_at) {
            // If KillElements was never found, `kill_at` is the end of the list and this
            // comparison is false, so the missing call is reported once and not also as a wrong
            // order.
            faults.add("kill unregisters the mouse areas after KillElements; they must go first");
        }
    } else if (unregister_at != calls.end()) {
        faults.add("kill calls " + call_text(*unregister_at) + " for mouse areas install never registered");
    }
    for (const auto& c : calls) {
        if (!(c == killing) && c.entry != "UnregisterMouseAreas" && !own_step_entry(c.entry)) {
            faults.add("kill also calls " + call_text(c));
        }
    }
    return faults;
}

// Adds an s for every count but 1: "0 elements", "1 element", "2 elements". The thing must be a
// word whose plural is made that way.
std::string counted(std::size_t count, const char* thing) {
    return std::to_string(count) + " " + thing + (count == 1 ? "" : "s");
}

// The shared ending of the checks that gather faults: none means passed with the given detail, and
// otherwise the faults' own text takes its place.
Verdict verdict(const Faults& faults, std::string passed_detail) {
    if (faults.empty()) return {Outcome::passed, std::move(passed_detail)};
    return {Outcome::failed, faults.text()};
}

const char* const no_x87 = "this build has no x87 control word (its doubles are SSE2's)";

// ---------------------------------------------------------------- checks

// The process got this far only if the module loaded: a module that does
// not is told by the validator (see Validator::run_process).
Verdict check_load(CheckSubject&) { return {Outcome::passed, "the library loaded and its entry point returned"}; }

// The host's loading rules have already been applied by this point. A null gauge is how their
// refusal shows, and the problem beside it names the rule that was broken.
Verdict check_records(CheckSubject& subject) {
    if (subject.gauge() == nullptr) {
        return {Outcome::failed,
                std::string(host::check_name(subject.problem().check)) + ": " + subject.problem().message};
    }
    return {Outcome::passed, "the host's loading rules hold"};
}

// Works in stages. Records that keep the gauge from being called fail at once, and an image whose
// protection cannot be read is skipped. Only then is the lifecycle asked for, which adds the
// read-only variables found while the gauge's own code ran.
Verdict check_writable(CheckSubject& subject) {
    if (!subject.callable()) {
        return {Outcome::failed, std::string(host::check_name(subject.writable_problem().check)) + ": " +
                                     subject.writable_problem().message};
    }
    if (subject.view().parts.empty()) return {Outcome::skipped, "the loader cannot tell the image's protection"};
    const auto& drive = subject.lifecycle();
    return verdict(drive.read_only_variables,
                   "ImportTable, the header, " + counted(subject.gauge()->elements.size(), "element") +
                       ", their calibration tables and the variables refreshed by the gauge's own code");
}

// This check and the x87 one below read the same cycles and report different faults from them, so
// a module can pass one and fail the other.
Verdict check_load_unload(CheckSubject& subject) {
    return verdict(subject.cycles().loading,
                   std::to_string(load_unload_cycles) + " loads, each driven from install to kill and unloaded");
}

Verdict check_load_unload_x87(CheckSubject& subject) {
    if (!has_x87_control) return {Outcome::skipped, no_x87};
    return verdict(subject.cycles().control, "the control word kept at each load and unload");
}

// Looks at the first session's install only. The areas filled in here just choose the wording of a
// pass; kill's check takes them from the drive itself.
Verdict check_install(CheckSubject& subject) {
    const auto& drive = subject.lifecycle();
    InstalledAreas areas;
    const Faults faults = install_faults(drive.first().install, drive.at, areas);
    return verdict(faults, areas.registered
                               ? "InstallElements with the root, then the mouse areas installed and registered"
                               : "InstallElements with the root; the gauge installs no mouse areas");
}

Verdict check_elements(CheckSubject& subject) {
    const auto& drive = subject.lifecycle();
    const Session& first = drive.first();
    const auto root = drive.at.root;
    Faults faults;
    // Adds a fault only if there is one, so each routine's calls can be judged in a single line.
    const auto note = [&](std::optional<std::string> fault) {
        if (fault) faults.add(*fault);
    };
    note(element_call_fault(first.initialize, {"InitializeElements", {root}}, "initialize"));
    // Every update of the first session is judged, not just the first, so a gauge that calls its
    // service once and then stops is caught.
    for (const auto& update : first.updates) note(element_call_fault(update, {"UpdateElements", {root}}, "update"));
    note(element_call_fault(first.draw, {"DrawElements", {root}}, "draw"));
    return verdict(faults, "initialize, update and draw each call their service with the root");
}

// Result i of the session belongs to query_results[i], the value QueryElements was made to return
// for that call. The two must stay in the same order and the session must hold no more queries
// than the table, or the index runs past it.
Verdict check_query(CheckSubject& subject) {
    const auto& drive = subject.lifecycle();
    const Session& first = drive.first();
    Faults faults;
    for (std::size_t i = 0; i < first.queries.size(); ++i) {
        const auto& [result, calls] = first.queries[i];
        if (const auto fault = element_call_fault(calls, {"QueryElements", {drive.at.root}}, "query")) {
            faults.add(*fault);
        }
        // Calling the right service is not enough: the routine must also return its result, so a
        // gauge that calls QueryElements and returns a constant fails here.
        if (result != query_results[i]) {
            faults.add("query returns " + hex(result) + " where QueryElements returned " + hex(query_results[i]));
        }
    }
    return verdict(faults, "QueryElements' result handed back unaltered, for " +
                               std::to_string(std::size(query_results)) + " results");
}

// As with the queries, generate number i was given generate_phases[i]. The phase is part of the
// expected call, so one that was altered on the way fails like a wrong root.
Verdict check_generate(CheckSubject& subject) {
    const auto& drive = subject.lifecycle();
    const Session& first = drive.first();
    Faults faults;
    for (std::size_t i = 0; i < first.generates.size(); ++i) {
        if (const auto fault = element_call_fault(
                first.generates[i], {"GenerateElements", {drive.at.root, generate_phases[i]}}, "generate")) {
            faults.add(*fault);
        }
    }
    return verdict(faults,
                   "the phase passed on unchanged, for " + std::to_string(std::size(generate_phases)) + " phases");
}

Verdict check_kill(CheckSubject& subject) {
    const auto& drive = subject.lifecycle();
    return verdict(kill_faults(drive.first().kill, drive.at, drive.areas),
                   drive.areas.registered ? "the mouse areas unregistered, then KillElements with the root"
                                          : "KillElements with the root, no mouse area call");
}

// Takes every session, not just the first, since a call to an unused slot in any of them is a
// fault. The two module routines are held to a stricter rule: any call, even one of the gauge's
// own steps, is too much.
Verdict check_services(CheckSubject& subject) {
    Faults faults;
    for (const auto& session : subject.lifecycle().sessions) {
        if (!session->module_init.empty()) {
            faults.add("module_init calls " + calls_text(session->module_init) + ": it must do nothing");
        }
        if (!session->module_deinit.empty()) {
            faults.add("module_deinit calls " + calls_text(session->module_deinit) + ": it must do nothing");
        }
        faults.merge(session->unsupported);
    }
    return verdict(faults, "only the twelve services in use are called");
}

// The faults were noted while the sessions ran. Here they are only merged, and the service calls
// counted over all sessions to show in a pass how much was covered.
Verdict check_services_read_afresh(CheckSubject& subject) {
    Faults faults;
    std::size_t calls = 0;
    for (const auto& session : subject.lifecycle().sessions) {
        faults.merge(session->stale_faults);
        calls += session->entry_names().size();
    }
    return verdict(faults, "the table moved before each of the routines' calls, and " + counted(calls, "service call") +
                               " made through the table in ImportTable at the time");
}

Verdict check_mouse_areas(CheckSubject& subject) {
    const auto& drive = subject.lifecycle();
    if (drive.areas.list == 0) return {Outcome::skipped, "the gauge installs no mouse area list"};
    host::ModuleProblem problem;
    std::vector<MouseArea> copy;
    // The list is read at the address install handed over, and the host's own rules decide whether
    // it holds. `copy` takes the entries that were read, so its size is the count reported.
    if (!host::check_mouse_areas(subject.view(), reinterpret_cast<const MouseArea*>(drive.areas.list), problem, copy)) {
        return {Outcome::failed, std::string(host::check_name(problem.check)) + ": " + problem.message};
    }
    return {Outcome::passed, std::to_string(copy.size()) + " entries"};
}

// There is nothing to compare: getting the drive back means that every callback returned from
// every value. A callback that stops the process never lets this check reach its verdict.
Verdict check_callback_inputs(CheckSubject& subject) {
    const auto& drive = subject.callbacks();
    if (drive.callbacks.empty()) return {Outcome::skipped, "the gauge has no callbacks"};
    std::size_t values = 0;
    for (const auto& inputs : drive.inputs) values += inputs.size();
    return {Outcome::passed, counted(drive.callbacks.size(), "callback") + ", " + std::to_string(values) +
                                 " values in all (seed " + std::to_string(subject.request.seed) + "), " +
                                 std::to_string(drive.dial_inputs) + " of them on the dials"};
}

// The simulator's quantities that needles read do not fall below zero: a
// callback may follow a negative value past the scale (the airspeed needle
// does, for an aircraft rolling backwards).
Verdict check_callback_range(CheckSubject& subject) {
    const auto& drive = subject.callbacks();
    if (drive.callbacks.empty()) return {Outcome::skipped, "the gauge has no callbacks"};
    Faults range;
    bool any_table = false;
    for (std::size_t c = 0; c < drive.callbacks.size(); ++c) {
        const CallbackUnderTest& callback = drive.callbacks[c];
        if (!callback.has_table) continue;
        any_table = true;
        std::vector<std::string> examples;
        std::size_t outside = 0;
        const auto& inputs = drive.inputs[c];
        for (std::size_t k = 0; k < inputs.size(); ++k) {
            // A NaN or -0 is not below zero by this comparison, so the results for those inputs
            // are judged too.
            if (inputs[k] < 0) continue;
            // Each value has one result per precision. The first is enough here, because
            // callbacks.precision compares the others with it.
            const double r = double_of(drive.results[c][k].front());
            if (std::isnan(r) || (r >= callback.lowest && r <= callback.highest)) continue;
            ++outside;
            // Only the first few are quoted, but `outside` goes on counting, so the message gives
            // the full number.
            if (examples.size() < faults_shown) examples.push_back(exact(r) + " for " + exact(inputs[k]));
        }
        if (outside == 0) continue;
        std::string such_as;
        for (const auto& e : examples) such_as += (such_as.empty() ? "" : ", ") + e;
        range.add(callback.name + " returns a value outside its calibration table's " + exact(callback.lowest) +
                  " to " + exact(callback.highest) + " for " + counted(outside, "value") + ", such as " + such_as);
    }
    if (!any_table) return {Outcome::skipped, "no needle with a calibration table has a callback"};
    return verdict(range, "every result from a value of 0 or more within its needle's table");
}

// Compares the results at the other precisions with the one at the first, bit for bit, and counts
// the input values for which any of them differs.
Verdict check_callback_precision(CheckSubject& subject) {
    if (!has_x87_control) return {Outcome::skipped, no_x87};
    const auto& drive = subject.callbacks();
    if (drive.callbacks.empty()) return {Outcome::skipped, "the gauge has no callbacks"};
    Faults precision;
    for (std::size_t c = 0; c < drive.callbacks.size(); ++c) {
        std::size_t differing = 0;
        std::string example;
        const auto& inputs = drive.inputs[c];
        for (std::size_t k = 0; k < inputs.size(); ++k) {
            const auto& by_precision = drive.results[c][k];
            for (std::size_t p = 1; p < by_precision.size(); ++p) {
                const double a = double_of(by_precision[0]);
                const double b = double_of(by_precision[p]);
                // Two NaNs count as equal even if their bits differ. 0 and -0 do not, since their
                // bits are compared and not their values.
                if (by_precision[p] == by_precision[0] || (std::isnan(a) && std::isnan(b))) continue;
                // Only the first difference is quoted, with the names of the two precisions it
                // lies between; the count tells how many more there are.
                if (example.empty()) {
                    example = exact(inputs[k]) + " gives " + exact(a) + " at " + drive.all[0].name + " but " +
                              exact(b) + " at " + drive.all[p].name;
                }
                ++differing;
                // Stops at the first precision that differs, so a value that differs at both of
                // the others still counts once.
                break;
            }
        }
        if (differing > 0) {
            precision.add(drive.callbacks[c].name + "'s result depends on the x87 precision for " +
                          counted(differing, "value") + ": " + example);
        }
    }
    return verdict(precision, "the same result at precision 24, 53 and 64 for every value");
}

// The 9 is fixed text for module_init, install, initialize, update, generate, draw, query, kill
// and module_deinit. It has to be changed by hand if the drive comes to call others.
std::string routines_covered(CheckSubject& subject) {
    return "9 routines and " + counted(callbacks_of(*subject.gauge()).size(), "callback");
}

Verdict check_stack(CheckSubject& subject) {
    if (!measures_stack) {
        return {Outcome::skipped,
                "the stack and the registers a routine keeps are measured in the 32-bit build, where every "
                "routine pops its own arguments"};
    }
    Faults faults;
    // The gauge's routines are measured in the lifecycles and its callbacks in a session of their
    // own. Both are needed, which is why this check's row asks for both kinds of work.
    for (const auto& session : subject.lifecycle().sessions) faults.merge(session->stack_faults);
    faults.merge(subject.callbacks().session->stack_faults);
    return verdict(faults, routines_covered(subject));
}

Verdict check_x87_routines(CheckSubject& subject) {
    if (!has_x87_control) return {Outcome::skipped, no_x87};
    Faults faults;
    for (const auto& session : subject.lifecycle().sessions) faults.merge(session->control_faults);
    faults.merge(subject.callbacks().session->control_faults);
    return verdict(faults, routines_covered(subject) + ", each at precision 24, 53 and 64");
}

// An empty optional means that the module has no export directory to judge, which differs from a
// list with no faults in it. The rule of one gauge holds for both kinds of module, so it is tested
// either way, and only the wording of a pass tells them apart.
Verdict check_exports(CheckSubject& subject) {
    Faults found;
    const auto faults = host::module_file_export_faults(subject.module());
    for (const auto& fault : faults.value_or(std::vector<std::string>{})) found.add(fault);
    // The list of gauges ends at a null pointer, so a second entry that is not null is a second
    // gauge.
    if (subject.module().linkage()->gauges[1] != nullptr) {
        found.add("Linkage lists more than one gauge: a module holds exactly one");
    }
    return verdict(found, faults ? "ImportTable @1 and Linkage @2 by name, no other export, the directory named after "
                                   "the file, one gauge in Linkage's list"
                                 : "one gauge in Linkage's list (a native module has no export directory of the "
                                   "platform's)");
}

// No value here means there is no version resource to look at, and the check is skipped; a value
// with an empty list means one was read and agreed throughout, and the check passes.
Verdict check_version(CheckSubject& subject) {
    const auto faults = host::module_file_version_faults(subject.module());
    if (!faults) return {Outcome::skipped, "a native module carries no version resource"};
    Faults found;
    for (const auto& fault : *faults) found.add(fault);
    return verdict(found, "one version block, language 0x0409, code page 1200, its numbers and strings agreeing");
}

// The checks that run the gauge on the host's panel start from a module
// loaded afresh, as a pilot's simulator loads it: what an earlier check
// left in its data (a needle's state, a rewritten record) does not carry
// over, and --shuffle's order does not matter to them.
CheckSubject& afresh(CheckSubject& subject) {
    // The old module goes before the new one is opened. Callers therefore ask for module() and
    // gauge() after this call, and must not hold on to either from before it.
    subject.release();
    std::string error;
    subject.open(error);  // it loaded a moment ago
    return subject;
}

Verdict check_reference_pictures(CheckSubject& subject) {
    afresh(subject);
    return check_reference(subject.module(), *subject.gauge(), subject.request);
}

Verdict check_dynamics(CheckSubject& subject) {
    afresh(subject);
    return check_needle_dynamics(subject.module(), *subject.gauge());
}

Verdict check_mouse_while_running(CheckSubject& subject) {
    afresh(subject);
    return check_mouse_running(subject.module(), subject.request);
}

// The import hooks go into the module opened here. The other panel checks open their own, so each
// starts from a fresh load.
Verdict check_hot_path_clean(CheckSubject& subject) {
    afresh(subject);
    return check_hot_path(subject.module(), *subject.gauge());
}

Verdict check_comma_locale(CheckSubject& subject) {
    afresh(subject);
    return check_locale(subject.module(), *subject.gauge(), subject.request);
}

// What of the module's code a check needs run, so that once a routine has
// stopped a process, the checks that would call it again are not started.
enum Work : unsigned {
    // Each kind is a bit of its own, so what a check needs is a single number: the stack check's
    // load, lifecycle and callbacks make 1 + 4 + 8 = 13. A new kind must take the next free power
    // of two.
    work_load = 1,       // loading the module
    work_cycles = 2,     // the load and unload cycles
    work_lifecycle = 4,  // one lifecycle at each precision
    work_callbacks = 8,  // one install with the callbacks called
    work_panel = 16,     // the gauge run on the host's own panel
};

// Every check, in the order they run and are reported. A name is stable:
// scripts and --only select by it, and by its group before the dot.
constexpr ModuleCheckInfo check_list[] = {
    {"load", "the library loads: its entry point returns, within the time limit, without a crash", check_load,
     work_load},
    {"records", "the host's loading rules: linkage, header, element tree, calibration tables, bitmaps", check_records,
     work_load},
    {"writable",
     "every record the host writes into lies in writable memory: ImportTable, the header, the elements, the "
     "calibration tables, the variables the gauge's own code refreshes",
     check_writable, work_load | work_lifecycle},
    {"exports",
     "ImportTable and Linkage exported by name as ordinals 1 and 2, nothing else; the export directory "
     "named after the file; one gauge in the list",
     check_exports, work_load},
    {"version",
     "the version resource: one, language 0x0409, code page 1200, numeric and text versions agreeing, "
     "the strings a host shows",
     check_version, work_load},
    {"load_unload", "loaded, driven through its lifecycle and unloaded three times, alike each time", check_load_unload,
     work_load | work_cycles},
    {"load_unload.x87", "loading and unloading leave the host's x87 control word as it was", check_load_unload_x87,
     work_load | work_cycles},
    {"lifecycle.install",
     "InstallElements with the root and the resource handle first; mouse areas installed with the background's "
     "size, then registered",
     check_install, work_load | work_lifecycle},
    {"lifecycle.elements", "initialize, update and draw call their element service with the root", check_elements,
     work_load | work_lifecycle},
    {"lifecycle.query", "query hands back what QueryElements returned", check_query, work_load | work_lifecycle},
    {"lifecycle.generate", "generate passes its phase on unchanged", check_generate, work_load | work_lifecycle},
    {"lifecycle.kill", "kill unregisters the mouse areas install registered, before KillElements", check_kill,
     work_load | work_lifecycle},
    {"lifecycle.services",
     "no slot of the services table but the twelve in use is called; module_init and module_deinit call nothing",
     check_services, work_load | work_lifecycle},
    {"lifecycle.imports",
     "every call into the host reads ImportTable's services pointer afresh: the table moves between calls",
     check_services_read_afresh, work_load | work_lifecycle},
    {"mouse_areas", "the host's rules for the mouse area list that install hands over", check_mouse_areas,
     work_load | work_lifecycle},
    {"callbacks.inputs",
     "every callback returns from seeded random values, from values on its dial and from 0, -0, NaN, the "
     "infinities, huge and subnormal values",
     check_callback_inputs, work_load | work_callbacks},
    {"callbacks.range", "a needle's callback returns a value within its calibration table, or a NaN",
     check_callback_range, work_load | work_callbacks},
    {"callbacks.precision", "every callback returns the same bits at x87 precision 24, 53 and 64",
     check_callback_precision, work_load | work_callbacks},
    {"stack",
     "every routine and callback leaves the stack pointer where it found it, gives back EBX, ESI, EDI and EBP, "
     "and leaves the x87 register stack empty (a callback: its result alone, in st(0))",
     check_stack, work_load | work_lifecycle | work_callbacks},
    {"x87.routines", "every routine and callback gives the host's x87 control word back, at precision 24, 53 and 64",
     check_x87_routines, work_load | work_lifecycle | work_callbacks},
    {"reference",
     "the gauge drawn at its calibration points (or the values DIR/reference.txt lists), by day and night, as the "
     "pictures in --reference DIR show it",
     check_reference_pictures, work_load | work_panel},
    {"needle_dynamics",
     "each needle driven through steps, ramps and a reversal settles within half a degree and never jumps back",
     check_dynamics, work_load | work_panel},
    {"mouse_areas.running",
     "seeded clicks and pointer moves among the updates send only the events the mouse area list declares, and the "
     "list stays as install handed it over",
     check_mouse_while_running, work_load | work_panel},
    {"hot_path",
     "update, generate, draw and every callback make no call of the module's own to allocate, open, read or write a "
     "file, print, sleep or wait",
     check_hot_path_clean, work_load | work_panel},
    {"locale", "every callback and the gauge's picture give the same bits under a locale with a decimal comma",
     check_comma_locale, work_load | work_panel},
};

}  // namespace

namespace checking {

// Matches the whole name, not a group. The pointer is into the constant table, so it stays good
// for as long as the program runs; an unknown name gives null.
const ModuleCheckInfo* find_check(std::string_view name) {
    for (const auto& check : check_list) {
        if (check.name == name) return &check;
    }
    return nullptr;
}

// The work that calls `routine` again.
unsigned work_calling(std::string_view routine) {
    // The answer is a set of bits to hold against a check's own. For "query" it is 2 + 4 + 16 =
    // 22: lifecycle.query needs 1 + 4 = 5 and shares the 4, so it would call the routine again,
    // while callbacks.range needs 1 + 8 = 9 and shares nothing.
    if (routine == "load") return work_load | work_cycles | work_lifecycle | work_callbacks | work_panel;
    // Of all the answers, only the one for "load" holds work_load. Every check needs that bit, so
    // including it here would rule out all of them.
    if (routine == "unload") return work_cycles;
    if (routine == "callback") return work_callbacks | work_panel;
    if (routine == "update" || routine == "generate" || routine == "draw" || routine == "query")
        return work_cycles | work_lifecycle | work_panel;
    // A name not listed above also ends here and gets everything but loading, so an unfamiliar
    // routine keeps more checks from starting, not fewer.
    return work_cycles | work_lifecycle | work_callbacks |
           work_panel;  // module_init, install, initialize, kill, module_deinit
}

}  // namespace checking

// A view of the constant table, not a copy, in the order the checks run and are reported.
std::span<const ModuleCheckInfo> module_check_list() { return check_list; }

// Gives back the first name that selects no check, so that a mistyped one can be told to the user.
// A group counts as known if any check belongs to it, as "lifecycle" does through
// lifecycle.install. An empty list has no unknown name.
std::optional<std::string> unknown_check_name(const std::vector<std::string>& only) {
    for (const auto& name : only) {
        const bool known = std::any_of(std::begin(check_list), std::end(check_list),
                                       [&](const ModuleCheckInfo& c) { return selects(name, c.name); });
        if (!known) return name;
    }
    return std::nullopt;
}

}  // namespace wesk::panel_tool
