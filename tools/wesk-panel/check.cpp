#include "tools/wesk-panel/check.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <type_traits>
#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>

#include <csignal>
#endif

#include "host/checked_call.h"
#include "host/module_checks.h"
#include "host/module_loader.h"
#include "host/module_view_of.h"
#include "tools/wesk-panel/check_services.h"
#include "tools/wesk-panel/number_text.h"

namespace wesk::panel_tool {

namespace {

constexpr ModuleCheckInfo check_list[] = {
    {"records", "the host's loading rules: linkage, header, element tree, calibration tables, bitmaps"},
    {"load_unload", "loaded, driven through its lifecycle and unloaded three times, alike each time"},
    {"load_unload.x87", "loading and unloading leave the host's x87 control word as it was"},
    {"lifecycle.install",
     "InstallElements with the root first; mouse areas installed with the background's size, "
     "then registered"},
    {"lifecycle.elements", "initialize, update and draw call their element service with the root"},
    {"lifecycle.query", "query hands back what QueryElements returned"},
    {"lifecycle.generate", "generate passes its phase on unchanged"},
    {"lifecycle.kill", "kill unregisters the mouse areas install registered, before KillElements"},
    {"lifecycle.services",
     "no slot of the services table but the twelve in use is called; module_init and "
     "module_deinit call nothing"},
    {"mouse_areas", "the host's rules for the mouse area list that install hands over"},
    {"stack", "every routine and callback leaves the stack pointer where it found it"},
    {"x87.routines", "every routine and callback gives the host's x87 control word back, at precision 24, 53 and 64"},
    {"callbacks.inputs",
     "every callback returns from seeded random values and from 0, -0, NaN, the infinities, "
     "huge and subnormal values"},
    {"callbacks.range", "a needle's callback returns a value within its calibration table, or a NaN"},
    {"callbacks.precision", "every callback returns the same bits at x87 precision 24, 53 and 64"},
};

constexpr int load_unload_cycles = 3;
constexpr std::size_t random_value_count = 256;
constexpr std::size_t faults_shown = 3;

// Whether --only's `word` selects the check `name`: its own name, or its
// group before the dot ("lifecycle" selects "lifecycle.kill").
bool selects(std::string_view word, std::string_view name) {
    return name == word ||
           (name.size() > word.size() && name.substr(0, word.size()) == word && name[word.size()] == '.');
}

// Entries a routine may call besides its element and mouse area services:
// a gauge's own steps, and the unused slots, which lifecycle.services
// reports on its own.
bool own_step_entry(const std::string& entry) {
    return entry == "RefreshVariable" || entry == "SendEvent" || entry == "unsupported";
}

// ---------------------------------------------------------------- crashes

// A module that crashes takes the tool with it; the line it leaves names
// the check and the call that was running. No report file is written then.
struct Running {
    const char* check = "records";
    char call[256] = "loading the module";
};
Running running;

void say_crashed(const char* how) {
    char line[512];
    const int length =
        std::snprintf(line, sizeof line, "%-8s %s: crashed (%s) in %s\n", "FAIL", running.check, how, running.call);
    if (length <= 0) return;
#if defined(_WIN32)
    std::fwrite(line, 1, static_cast<std::size_t>(length), stdout);
    std::fflush(stdout);
#else
    const ssize_t written = write(STDOUT_FILENO, line, static_cast<std::size_t>(length));
    (void)written;
#endif
}

#if defined(_WIN32)
LONG WINAPI on_crash(EXCEPTION_POINTERS* exception) {
    char how[48];
    std::snprintf(how, sizeof how, "exception 0x%08lX", exception->ExceptionRecord->ExceptionCode);
    say_crashed(how);
    ExitProcess(1);
}
void guard_crashes() { SetUnhandledExceptionFilter(on_crash); }
#else
void on_crash(int signal_number) {
    say_crashed(signal_number == SIGSEGV ? "segmentation fault"
                : signal_number == SIGBUS ? "bus error"
                : signal_number == SIGFPE ? "arithmetic exception"
                                          : "illegal instruction");
    _exit(1);
}
void guard_crashes() {
    struct sigaction action {};
    action.sa_handler = on_crash;
    for (int signal_number : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) sigaction(signal_number, &action, nullptr);
}
#endif

void now_running(const char* check, const std::string& call) {
    running.check = check;
    std::snprintf(running.call, sizeof running.call, "%s", call.c_str());
}

// ---------------------------------------------------------------- values

std::uint64_t bits_of(double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}
double double_of(std::uint64_t bits) {
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The values every callback meets: the special ones, then seeded random
// ones of three sorts: any bit pattern, magnitudes from 2^-20 to 2^40 of
// either sign, and whole numbers up to 100000 (the scales' own range).
std::vector<double> callback_inputs(std::uint32_t seed) {
    using limits = std::numeric_limits<double>;
    std::vector<double> values = {
        0.0,
        -0.0,
        limits::quiet_NaN(),
        -limits::quiet_NaN(),
        limits::infinity(),
        -limits::infinity(),
        limits::max(),
        -limits::max(),
        1e300,
        -1e300,
        limits::denorm_min(),
        -limits::denorm_min(),
        double_of(0x000FFFFFFFFFFFFFull),
        limits::min(),
        1.0,
        -1.0,
    };
    std::mt19937_64 random(seed);
    for (std::size_t i = 0; i < random_value_count; ++i) {
        const std::uint64_t draw = random();
        switch (i % 3) {
            case 0:
                values.push_back(double_of(draw));
                break;
            case 1: {
                const double fraction = static_cast<double>(draw >> 11) * 0x1p-53;
                const int exponent = static_cast<int>(random() % 61) - 20;
                values.push_back(std::ldexp((draw & 1) != 0 ? -fraction : fraction, exponent));
                break;
            }
            default:
                values.push_back(static_cast<double>(draw % 100001));
                break;
        }
    }
    return values;
}

// ---------------------------------------------------------------- precision

struct Precision {
    std::optional<std::uint16_t> control;  // none: this build has no x87 control word to set
    const char* name;
};

std::vector<Precision> precisions() {
    if (!host::has_x87_control) return {{std::nullopt, "the default precision"}};
    return {{host::x87_precision_24, "precision 24"},
            {host::x87_precision_53, "precision 53"},
            {host::x87_precision_64, "precision 64"}};
}

// ---------------------------------------------------------------- faults

class Faults {
public:
    void add(std::string fault) {
        if (std::find(faults_.begin(), faults_.end(), fault) == faults_.end()) faults_.push_back(std::move(fault));
    }
    void merge(const Faults& other) {
        for (const auto& fault : other.faults_) add(fault);
    }
    bool empty() const { return faults_.empty(); }

    // The first few, and how many more.
    std::string text() const {
        std::string out;
        for (std::size_t i = 0; i < faults_.size() && i < faults_shown; ++i) out += (i == 0 ? "" : "; ") + faults_[i];
        if (faults_.size() > faults_shown) out += "; and " + std::to_string(faults_.size() - faults_shown) + " more";
        return out;
    }

private:
    std::vector<std::string> faults_;
};

// The addresses a call may be handed, by what they are, so that a message
// reads the same from run to run wherever the module was loaded.
std::vector<std::pair<std::uintptr_t, std::string>> address_names;

std::string argument_text(std::uintptr_t argument) {
    for (const auto& [address, name] : address_names) {
        if (address == argument) return name;
    }
    return hex(static_cast<std::uint32_t>(argument));
}

std::string call_text(const ServiceCall& call) {
    if (call.entry == "unsupported" && !call.arguments.empty()) {
        return "the unused slot at offset " + hex(static_cast<std::uint32_t>(call.arguments[0]), 2);
    }
    std::string text = call.entry + "(";
    for (std::size_t i = 0; i < call.arguments.size(); ++i) {
        text += (i == 0 ? "" : ", ") + argument_text(call.arguments[i]);
    }
    return text + ")";
}

std::string calls_text(const std::vector<ServiceCall>& calls) {
    if (calls.empty()) return "nothing";
    std::string text;
    for (const auto& call : calls) text += (text.empty() ? "" : ", ") + call_text(call);
    return text;
}

std::string counted(std::size_t count, const char* thing) {
    return std::to_string(count) + " " + thing + (count == 1 ? "" : "s");
}

std::string element_label(std::size_t index, const ElementHeader& e) {
    const char* kind = e.kind == kind_needle   ? "needle"
                       : e.kind == kind_slider ? "slider"
                       : e.kind == kind_icon   ? "icon"
                                               : "static image";
    return std::string(kind) + " " + std::to_string(index + 1) + " (resource " + hex(e.resource_id, 4) + ")";
}

// ---------------------------------------------------------------- callbacks

struct CallbackUnderTest {
    std::string name;  // "needle 3 (resource 0x1200)"
    ValueCallback routine = nullptr;
    ModuleVariable* variable = nullptr;
    bool has_table = false;  // a needle's: its results belong within the table
    double lowest = 0;
    double highest = 0;
};

std::vector<CallbackUnderTest> callbacks_of(const host::CheckedGauge& gauge) {
    std::vector<CallbackUnderTest> found;
    for (std::size_t i = 0; i < gauge.elements.size(); ++i) {
        ElementHeader* e = gauge.elements[i].header;
        const std::string label = element_label(i, *e);
        if (e->kind == kind_needle) {
            auto* needle = reinterpret_cast<NeedleElement*>(e);
            if (needle->callback == nullptr) continue;
            CallbackUnderTest c{.name = label, .routine = needle->callback, .variable = &needle->variable};
            if (needle->nonlinearity_count > 0) {
                c.has_table = true;
                c.lowest = needle->nonlinearity[0].value;
                c.highest = needle->nonlinearity[needle->nonlinearity_count - 1].value;
            }
            found.push_back(c);
        } else if (e->kind == kind_slider) {
            auto* slider = reinterpret_cast<SliderElement*>(e);
            if (slider->x_callback != nullptr) {
                found.push_back({.name = label + " x", .routine = slider->x_callback, .variable = &slider->x_variable});
            }
            if (slider->y_callback != nullptr) {
                found.push_back({.name = label + " y", .routine = slider->y_callback, .variable = &slider->y_variable});
            }
        } else if (e->kind == kind_icon) {
            auto* icon = reinterpret_cast<IconElement*>(e);
            if (icon->callback != nullptr) {
                found.push_back({.name = label, .routine = icon->callback, .variable = &icon->variable});
            }
        }
    }
    return found;
}

// ---------------------------------------------------------------- driving

const std::uint32_t query_results[] = {0u, 1u, 0x80000000u, 0xDEADBEEFu, 0xFFFFFFFFu};
const std::uint32_t generate_phases[] = {0u, 1u, 7u, 0x7FFFFFFFu, 0xFFFFFFFFu};
constexpr int updates_per_session = 3;

// One pass through the lifecycle, as the host drives a gauge, with every
// routine called through the stack-measuring helper at one x87 precision.
// What each routine asked of the services is kept for the rules.
class Session {
public:
    Session(host::LoadedModule& module, const host::CheckedGauge& gauge, RecordingServices& services,
            Precision precision, std::uint16_t tool_control, const char* check_override = nullptr)
        : module_(module),
          gauge_(gauge),
          services_(services),
          precision_(precision),
          tool_control_(tool_control),
          check_override_(check_override) {}

    std::vector<ServiceCall> module_init, install, initialize, draw, kill, module_deinit;
    std::vector<std::vector<ServiceCall>> updates;
    std::vector<std::vector<ServiceCall>> generates;                          // by generate_phases
    std::vector<std::pair<std::uint32_t, std::vector<ServiceCall>>> queries;  // by query_results
    Faults stack_faults, control_faults, unsupported;
    std::string input_note;  // what the routine is handed, for the line a crash leaves

    // The whole lifecycle; `between` runs after draw and query, before kill.
    void run(const std::function<void(Session&)>& between = {}) {
        module_.import_table()->services = services_.table();
        const Linkage& linkage = *module_.linkage();
        const GaugeHeader& header = *gauge_.header;
        call("lifecycle.services", "module_init", module_init, linkage.module_init);
        call("lifecycle.install", "install", install, header.install, module_.resource_handle());
        call("lifecycle.elements", "initialize", initialize, header.initialize);
        for (int i = 0; i < updates_per_session; ++i) {
            updates.emplace_back();
            call("lifecycle.elements", "update", updates.back(), header.update);
        }
        for (const std::uint32_t phase : generate_phases) {
            generates.emplace_back();
            call("lifecycle.generate", "generate", generates.back(), header.generate, phase);
        }
        call("lifecycle.elements", "draw", draw, header.draw);
        for (const std::uint32_t result : query_results) {
            services_.query_result = result;
            queries.emplace_back();
            queries.back().first = call("lifecycle.query", "query", queries.back().second, header.query);
        }
        services_.query_result = 0;
        if (between) between(*this);
        call("lifecycle.kill", "kill", kill, header.kill);
        call("lifecycle.services", "module_deinit", module_deinit, linkage.module_deinit);
        module_.import_table()->services = nullptr;
    }

    // Calls `routine` at this session's precision and notes what it did to
    // the stack, the control word and the services.
    template <class R, class... A>
    R call(const char* check, const std::string& what, std::vector<ServiceCall>& calls, R(WESK_CALL* routine)(A...),
           A... arguments) {
        return call_at(precision_, check, what, calls, routine, arguments...);
    }

    // The same at another precision: a callback is called at each in turn.
    template <class R, class... A>
    R call_at(const Precision& precision, const char* check, const std::string& what, std::vector<ServiceCall>& calls,
              R(WESK_CALL* routine)(A...), A... arguments) {
        const std::string where = what + input_note + " at " + precision.name;
        now_running(check_override_ != nullptr ? check_override_ : check, where);
        services_.calls.clear();
        if (precision.control) host::set_x87_control_word(*precision.control);
        const auto called = host::checked_call(routine, arguments...);
        const std::uint16_t after = precision.control ? host::x87_control_word() : 0;
        if (precision.control) host::set_x87_control_word(tool_control_);
        calls = services_.calls;
        if (called.stack_delta != 0) {
            stack_faults.add(what + " moves the stack pointer by " + std::to_string(called.stack_delta) +
                             " bytes (it must pop exactly its own arguments)");
        }
        if (precision.control && after != *precision.control) {
            control_faults.add(what + " at " + precision.name + " leaves the control word " + hex(after, 4) +
                               " (it was handed " + hex(*precision.control, 4) + ")");
        }
        for (const auto& c : calls) {
            if (c.entry == "unsupported") unsupported.add(what + " calls " + call_text(c));
        }
        if constexpr (!std::is_void_v<R>) return called.result;
    }

    // Every entry called, in order, by name: two loads' sessions compare alike.
    std::vector<std::string> entry_names() const {
        std::vector<std::string> names;
        const auto add = [&](const std::vector<ServiceCall>& calls) {
            for (const auto& c : calls) names.push_back(c.entry);
        };
        add(module_init);
        add(install);
        add(initialize);
        for (const auto& u : updates) add(u);
        for (const auto& g : generates) add(g);
        add(draw);
        for (const auto& q : queries) add(q.second);
        add(kill);
        add(module_deinit);
        return names;
    }

private:
    host::LoadedModule& module_;
    const host::CheckedGauge& gauge_;
    RecordingServices& services_;
    Precision precision_;
    std::uint16_t tool_control_;
    const char* check_override_;
};

// ---------------------------------------------------------------- rules

struct Addresses {
    std::uintptr_t root;
    std::uintptr_t header;
    std::uintptr_t resources;
    std::uintptr_t image_size;  // four bytes into the image record InstallElements hands the root
};

// `calls` starts with `first`, and the rest are the gauge's own steps.
std::optional<std::string> element_call_fault(const std::vector<ServiceCall>& calls, const ServiceCall& first,
                                              const std::string& routine) {
    if (calls.empty() || !(calls[0] == first)) {
        return routine + " calls " + (calls.empty() ? std::string("nothing") : call_text(calls[0])) + " first, not " +
               call_text(first);
    }
    for (std::size_t i = 1; i < calls.size(); ++i) {
        if (!own_step_entry(calls[i].entry)) return routine + " also calls " + call_text(calls[i]);
    }
    return std::nullopt;
}

struct InstalledAreas {
    std::uintptr_t list = 0;  // the list InstallMouseAreas was handed; 0: none
    bool registered = false;
};

Faults install_faults(const std::vector<ServiceCall>& calls, const Addresses& at, InstalledAreas& areas) {
    Faults faults;
    const ServiceCall first{"InstallElements", {at.root, at.resources}};
    if (calls.empty() || !(calls[0] == first)) {
        faults.add("install calls " + (calls.empty() ? std::string("nothing") : call_text(calls[0])) + " first, not " +
                   call_text(first));
    }
    for (std::size_t i = calls.empty() ? 0 : 1; i < calls.size(); ++i) {
        const ServiceCall& c = calls[i];
        if (c.entry == "InstallElements") {
            if (i != 0) faults.add("install calls InstallElements again");
        } else if (c.entry == "InstallMouseAreas") {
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
            const ServiceCall registering{"RegisterMouseAreas", {areas.list, at.header}};
            if (i + 1 >= calls.size() || !(calls[i + 1] == registering)) {
                faults.add("the mouse areas are installed but not then registered: the next call is " +
                           (i + 1 < calls.size() ? call_text(calls[i + 1]) : std::string("none")) + ", not " +
                           call_text(registering));
            } else {
                areas.registered = true;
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

Faults kill_faults(const std::vector<ServiceCall>& calls, const Addresses& at, const InstalledAreas& areas) {
    Faults faults;
    const ServiceCall killing{"KillElements", {at.root}};
    const ServiceCall unregistering{"UnregisterMouseAreas", {areas.list, at.header}};
    const auto kill_at = std::find(calls.begin(), calls.end(), killing);
    if (kill_at == calls.end()) faults.add("kill never calls " + call_text(killing) + ": " + calls_text(calls));
    const auto unregister_at = std::find_if(calls.begin(), calls.end(),
                                            [](const ServiceCall& c) { return c.entry == "UnregisterMouseAreas"; });
    if (areas.registered) {
        if (unregister_at == calls.end()) {
            faults.add("kill does not unregister the mouse areas that install registered (it calls " +
                       calls_text(calls) + "): the host would keep them live for a gauge that is gone");
        } else if (!(*unregister_at == unregistering)) {
            faults.add("kill calls " + call_text(*unregister_at) + ", not " + call_text(unregistering));
        } else if (unregister_at > kill_at) {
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

// ---------------------------------------------------------------- the run

class Run {
public:
    explicit Run(const CheckRequest& request) : request_(request) {
        report_.module = request.module;
        report_.seed = request.seed;
    }

    std::optional<CheckReport> go(std::string& error) {
        tool_control_ = host::has_x87_control ? host::x87_control_word() : 0;
        now_running("records", "loading the module");
        {
            auto module = host::LoadedModule::open(request_.module, error);
            if (!module) return std::nullopt;
            host::ModuleProblem problem;
            if (!host::check_module(host::view_of(*module), {}, problem)) {
                add("records", Outcome::failed, std::string(host::check_name(problem.check)) + ": " + problem.message);
                skip_the_rest(
                    "the module breaks the host's loading rules (records), so none of its routines is "
                    "called");
                return report_;
            }
            add("records", Outcome::passed, "the host's loading rules hold");
        }
        load_unload_cycles_check();

        now_running("records", "loading the module");
        auto module = host::LoadedModule::open(request_.module, error);
        if (!module) return std::nullopt;
        host::ModuleProblem problem;
        const auto view = host::view_of(*module);
        const auto gauge = host::check_module(view, {}, problem);
        if (!gauge) {
            error = problem.message;
            return std::nullopt;
        }
        lifecycle_and_callbacks(*module, view, *gauge);
        return report_;
    }

private:
    bool selected(std::string_view name) const {
        if (request_.only.empty()) return true;
        return std::any_of(request_.only.begin(), request_.only.end(),
                           [&](const std::string& o) { return selects(o, name); });
    }

    void add(std::string_view name, Outcome outcome, std::string detail) {
        if (!selected(name)) return;
        report_.outcomes.push_back({.name = name, .outcome = outcome, .detail = std::move(detail)});
        if (request_.on_outcome) request_.on_outcome(report_.outcomes.back());
    }

    void add(std::string_view name, const Faults& faults, std::string passed_detail) {
        if (faults.empty()) {
            add(name, Outcome::passed, std::move(passed_detail));
        } else {
            add(name, Outcome::failed, faults.text());
        }
    }

    void skip_the_rest(const std::string& why) {
        for (const auto& check : check_list) {
            if (check.name != "records") add(check.name, Outcome::skipped, why);
        }
    }

    void load_unload_cycles_check() {
        if (!selected("load_unload") && !selected("load_unload.x87")) return;
        const auto all = precisions();
        Faults cycle_faults;
        Faults control_faults;
        std::vector<std::string> first_calls;
        for (int cycle = 0; cycle < load_unload_cycles; ++cycle) {
            const std::string which = "load " + std::to_string(cycle + 1);
            const Precision precision = all[static_cast<std::size_t>(cycle) % all.size()];
            const auto set_control = [&] {
                if (precision.control) host::set_x87_control_word(*precision.control);
            };
            const auto control_kept = [&](const char* when) {
                if (!precision.control) return;
                const std::uint16_t after = host::x87_control_word();
                host::set_x87_control_word(tool_control_);
                if (after != *precision.control) {
                    control_faults.add(std::string(when) + " at " + precision.name + " leaves the control word " +
                                       hex(after, 4) + " (it was " + hex(*precision.control, 4) + ")");
                }
            };
            now_running("load_unload", which);
            set_control();
            std::string why;
            auto module = host::LoadedModule::open(request_.module, why);
            control_kept("loading");
            if (!module) {
                cycle_faults.add(which + ": " + why);
                break;
            }
            host::ModuleProblem problem;
            const auto gauge = host::check_module(host::view_of(*module), {}, problem);
            if (!gauge) {
                cycle_faults.add(which + ": " + problem.message);
                break;
            }
            {
                RecordingServices services;
                Session session(*module, *gauge, services, precision, tool_control_, "load_unload");
                session.run();
                const auto calls = session.entry_names();
                if (cycle == 0) {
                    first_calls = calls;
                } else if (calls != first_calls) {
                    cycle_faults.add(which + ": the lifecycle calls other services than at the first load");
                }
            }
            now_running("load_unload", "unloading after " + which);
            set_control();
            module.reset();
            control_kept("unloading");
        }
        add("load_unload", cycle_faults,
            std::to_string(load_unload_cycles) + " loads, each driven from install to kill and unloaded");
        if (!host::has_x87_control) {
            add("load_unload.x87", Outcome::skipped, "this build has no x87 control word (its doubles are SSE2's)");
        } else {
            add("load_unload.x87", control_faults, "the control word kept at each load and unload");
        }
    }

    void lifecycle_and_callbacks(host::LoadedModule& module, const host::ModuleView& view,
                                 const host::CheckedGauge& gauge) {
        RecordingServices services;
        const Addresses at{
            .root = reinterpret_cast<std::uintptr_t>(gauge.header->root_list[0]),
            .header = reinterpret_cast<std::uintptr_t>(gauge.header),
            .resources = module.resource_handle(),
            .image_size = reinterpret_cast<std::uintptr_t>(&services.background_image) + 4,
        };
        address_names = {
            {at.root, "root"}, {at.header, "header"}, {at.resources, "resources"}, {at.image_size, "image size"}};
        const auto callbacks = callbacks_of(gauge);
        const auto inputs = callback_inputs(request_.seed);
        const auto all = precisions();
        // results[callback][input][precision], as bits.
        std::vector<std::vector<std::vector<std::uint64_t>>> results(
            callbacks.size(), std::vector<std::vector<std::uint64_t>>(inputs.size()));

        const auto call_callbacks = [&](Session& session) {
            for (std::size_t c = 0; c < callbacks.size(); ++c) {
                const CallbackUnderTest& callback = callbacks[c];
                const double kept = callback.variable->value;
                for (std::size_t k = 0; k < inputs.size(); ++k) {
                    for (const Precision& precision : all) {
                        callback.variable->value = inputs[k];
                        std::vector<ServiceCall> calls;
                        session.input_note = " with " + exact(inputs[k]);
                        const double result =
                            session.call_at(precision, "callbacks.inputs", callback.name + "'s callback", calls,
                                            callback.routine, callback.variable);
                        results[c][k].push_back(bits_of(result));
                    }
                }
                callback.variable->value = kept;
            }
            session.input_note.clear();
        };

        std::vector<std::unique_ptr<Session>> sessions;
        for (std::size_t p = 0; p < all.size(); ++p) {
            sessions.push_back(std::make_unique<Session>(module, gauge, services, all[p], tool_control_));
            sessions.back()->run(p == 0 ? std::function<void(Session&)>(call_callbacks)
                                        : std::function<void(Session&)>());
        }
        const Session& first = *sessions.front();

        InstalledAreas areas;
        for (const auto& c : first.install) {
            if (c.entry == "InstallMouseAreas") address_names.emplace_back(c.arguments[0], "mouse areas");
        }
        const Faults installing = install_faults(first.install, at, areas);
        add("lifecycle.install", installing,
            areas.registered ? "InstallElements with the root, then the mouse areas installed and registered"
                             : "InstallElements with the root; the gauge installs no mouse areas");

        Faults element_faults;
        const auto note = [&](std::optional<std::string> fault) {
            if (fault) element_faults.add(*fault);
        };
        note(element_call_fault(first.initialize, {"InitializeElements", {at.root}}, "initialize"));
        for (const auto& update : first.updates)
            note(element_call_fault(update, {"UpdateElements", {at.root}}, "update"));
        note(element_call_fault(first.draw, {"DrawElements", {at.root}}, "draw"));
        add("lifecycle.elements", element_faults, "initialize, update and draw each call their service with the root");

        Faults query_faults;
        for (std::size_t i = 0; i < first.queries.size(); ++i) {
            const auto& [result, calls] = first.queries[i];
            if (const auto fault = element_call_fault(calls, {"QueryElements", {at.root}}, "query")) {
                query_faults.add(*fault);
            }
            if (result != query_results[i]) {
                query_faults.add("query returns " + hex(result) + " where QueryElements returned " +
                                 hex(query_results[i]));
            }
        }
        add("lifecycle.query", query_faults,
            "QueryElements' result handed back unaltered, for " + std::to_string(std::size(query_results)) +
                " results");

        Faults generate_faults;
        for (std::size_t i = 0; i < first.generates.size(); ++i) {
            if (const auto fault = element_call_fault(
                    first.generates[i], {"GenerateElements", {at.root, generate_phases[i]}}, "generate")) {
                generate_faults.add(*fault);
            }
        }
        add("lifecycle.generate", generate_faults,
            "the phase passed on unchanged, for " + std::to_string(std::size(generate_phases)) + " phases");

        add("lifecycle.kill", kill_faults(first.kill, at, areas),
            areas.registered ? "the mouse areas unregistered, then KillElements with the root"
                             : "KillElements with the root, no mouse area call");

        Faults service_faults;
        for (const auto& session : sessions) {
            if (!session->module_init.empty()) {
                service_faults.add("module_init calls " + calls_text(session->module_init) + ": it must do nothing");
            }
            if (!session->module_deinit.empty()) {
                service_faults.add("module_deinit calls " + calls_text(session->module_deinit) +
                                   ": it must do nothing");
            }
            service_faults.merge(session->unsupported);
        }
        add("lifecycle.services", service_faults, "only the twelve services in use are called");

        if (areas.list == 0) {
            add("mouse_areas", Outcome::skipped, "the gauge installs no mouse area list");
        } else {
            host::ModuleProblem problem;
            std::vector<MouseArea> copy;
            if (host::check_mouse_areas(view, reinterpret_cast<const MouseArea*>(areas.list), problem, copy)) {
                add("mouse_areas", Outcome::passed, std::to_string(copy.size()) + " entries");
            } else {
                add("mouse_areas", Outcome::failed,
                    std::string(host::check_name(problem.check)) + ": " + problem.message);
            }
        }

        const std::string covered = "9 routines and " + counted(callbacks.size(), "callback");
        if (!host::measures_stack) {
            add("stack", Outcome::skipped,
                "the stack pointer is measured in the 32-bit build, where every routine "
                "pops its own arguments");
        } else {
            Faults stack;
            for (const auto& session : sessions) stack.merge(session->stack_faults);
            add("stack", stack, covered);
        }
        if (!host::has_x87_control) {
            add("x87.routines", Outcome::skipped, "this build has no x87 control word (its doubles are SSE2's)");
        } else {
            Faults control;
            for (const auto& session : sessions) control.merge(session->control_faults);
            add("x87.routines", control, covered + ", each at precision 24, 53 and 64");
        }

        if (callbacks.empty()) {
            for (const char* name : {"callbacks.inputs", "callbacks.range", "callbacks.precision"}) {
                add(name, Outcome::skipped, "the gauge has no callbacks");
            }
            return;
        }
        add("callbacks.inputs", Outcome::passed,
            counted(callbacks.size(), "callback") + ", " + std::to_string(inputs.size()) + " values each (seed " +
                std::to_string(request_.seed) + ")");

        // The simulator's quantities that needles read do not fall below
        // zero: a callback may follow a negative value past the scale (the
        // airspeed needle does, for an aircraft rolling backwards).
        Faults range;
        bool any_table = false;
        for (std::size_t c = 0; c < callbacks.size(); ++c) {
            const CallbackUnderTest& callback = callbacks[c];
            if (!callback.has_table) continue;
            any_table = true;
            std::vector<std::string> examples;
            std::size_t outside = 0;
            for (std::size_t k = 0; k < inputs.size(); ++k) {
                if (inputs[k] < 0) continue;
                const double r = double_of(results[c][k].front());
                if (std::isnan(r) || (r >= callback.lowest && r <= callback.highest)) continue;
                ++outside;
                if (examples.size() < faults_shown) examples.push_back(exact(r) + " for " + exact(inputs[k]));
            }
            if (outside == 0) continue;
            std::string such_as;
            for (const auto& e : examples) such_as += (such_as.empty() ? "" : ", ") + e;
            range.add(callback.name + " returns a value outside its calibration table's " + exact(callback.lowest) +
                      " to " + exact(callback.highest) + " for " + counted(outside, "value") + ", such as " + such_as);
        }
        if (!any_table) {
            add("callbacks.range", Outcome::skipped, "no needle with a calibration table has a callback");
        } else {
            add("callbacks.range", range, "every result from a value of 0 or more within its needle's table");
        }

        if (!host::has_x87_control) {
            add("callbacks.precision", Outcome::skipped, "this build has no x87 control word (its doubles are SSE2's)");
            return;
        }
        Faults precision;
        for (std::size_t c = 0; c < callbacks.size(); ++c) {
            std::size_t differing = 0;
            std::string example;
            for (std::size_t k = 0; k < inputs.size(); ++k) {
                const auto& by_precision = results[c][k];
                for (std::size_t p = 1; p < by_precision.size(); ++p) {
                    const double a = double_of(by_precision[0]);
                    const double b = double_of(by_precision[p]);
                    if (by_precision[p] == by_precision[0] || (std::isnan(a) && std::isnan(b))) continue;
                    if (example.empty()) {
                        example = exact(inputs[k]) + " gives " + exact(a) + " at " + all[0].name + " but " + exact(b) +
                                  " at " + all[p].name;
                    }
                    ++differing;
                    break;
                }
            }
            if (differing > 0) {
                precision.add(callbacks[c].name + "'s result depends on the x87 precision for " +
                              counted(differing, "value") + ": " + example);
            }
        }
        add("callbacks.precision", precision, "the same result at precision 24, 53 and 64 for every value");
    }

    const CheckRequest& request_;
    CheckReport report_;
    std::uint16_t tool_control_ = 0;
};

std::string json_string(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

}  // namespace

std::span<const ModuleCheckInfo> module_check_list() { return check_list; }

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

std::optional<std::string> unknown_check_name(const std::vector<std::string>& only) {
    for (const auto& name : only) {
        const bool known = std::any_of(std::begin(check_list), std::end(check_list),
                                       [&](const ModuleCheckInfo& c) { return selects(name, c.name); });
        if (!known) return name;
    }
    return std::nullopt;
}

std::optional<CheckReport> check_module_file(const CheckRequest& request, std::string& error) {
    guard_crashes();
    return Run(request).go(error);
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
