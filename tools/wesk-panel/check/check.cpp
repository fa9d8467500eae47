/*
 * Drives a gauge module through its lifecycle and value callbacks in child processes and turns
 * what it does into one outcome per named check. Validator, in the calling process, hands the open
 * checks to a child and reads the tab-separated lines it writes. There, run_checks_here runs each
 * check on one CheckSubject, which loads the module and keeps the results of the driven work; a
 * Session makes the calls and gathers faults, which the check functions turn into verdicts. Calls
 * are announced beforehand, so after a crash or hang Validator can blame a check, rule out work
 * that would repeat the call and start another process.
 */
#include "tools/wesk-panel/check/check.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <type_traits>
#if defined(_WIN32)
#include <windows.h>
#endif

#include "host/module_checks.h"
#include "host/module_file_checks.h"
#include "host/module_loader.h"
#include "host/module_view_of.h"
#include "host/number_text.h"
#include "host/text_fields.h"
#include "tools/wesk-panel/check/check_process.h"
#include "tools/wesk-panel/check/check_services.h"
#include "tools/wesk-panel/check/checked_call.h"

namespace wesk::panel_tool {

namespace {

// Three loads take the three x87 precisions in turn, one each (see cycles()). The load_unload
// entry in check_list says "three times" in words, so a change here needs one there.
constexpr int load_unload_cycles = 3;
// These come on top of the 16 constant values in callback_inputs, so a callback without a
// calibration table is handed 272 inputs, each at every precision.
constexpr std::size_t random_value_count = 256;
// Limits the faults a verdict spells out, and also the examples check_callback_range collects for
// one callback.
constexpr std::size_t faults_shown = 3;

// Whether --only's `word` selects the check `name`: its own name, or its
// group before the dot ("lifecycle" selects "lifecycle.kill").
bool selects(std::string_view word, std::string_view name) {
    // The size test comes first so that name[word.size()] is in range. The dot must follow the
    // word directly: "load_unload" selects "load_unload.x87" too, but "load" does not select
    // "load_unload", whose next character is an underscore.
    return name == word ||
           (name.size() > word.size() && name.substr(0, word.size()) == word && name[word.size()] == '.');
}

// Entries a routine may call besides its element and mouse area services:
// a gauge's own steps, and the unused slots, which lifecycle.services
// reports on its own.
bool own_step_entry(const std::string& entry) {
    return entry == "RefreshVariable" || entry == "SendEvent" || entry == "unsupported";
}

// ---------------------------------------------------------------- notes

// The module's code runs in a process of the validator's own (see
// check_module_file), which tells the validator what it is about to call,
// line by line, so that whatever the call does to the process, the
// validator can name the check, the routine, the input and the precision.
bool speaking = false;  // in such a process

// One field of a line: no tab or newline inside.
std::string field(std::string text) {
    // A tab left in a detail would give split_fields one field too many, and run_process passes
    // over a line whose field count does not fit.
    for (char& c : text) {
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    }
    return text;
}

// Before each call into the module: the check the routine answers to, the
// routine ("install", "callback", "load"), and the call as a reader says it.
void now_running(const char* owner, const char* routine, const std::string& call) {
    // The routine goes out without field(), so it must hold no tab or newline, and work_calling
    // matches it word for word.
    if (speaking) write_line("call\t" + field(owner) + "\t" + routine + "\t" + field(call));
}

#if defined(_WIN32)
// A crash the module causes ends its process with a line that says how; a
// stack overflow or a bad pointer would otherwise leave only an exit code.
LONG WINAPI on_crash(EXCEPTION_POINTERS* exception) {
    const DWORD code = exception->ExceptionRecord->ExceptionCode;
    // The line has to go out before the process ends, since run_process tells this kind of crash
    // by it.
    write_line("crashed\t" + exit_code_text(code));
    // Ends the process at once with the exception's own code, so that no destructor or exit
    // handler runs in a process whose state is broken.
    TerminateProcess(GetCurrentProcess(), code);
    return EXCEPTION_EXECUTE_HANDLER;
}
void guard_crashes() {
    // Without these flags Windows may put up an error box and wait for someone to close it, which
    // would look like a hang until the time limit.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    SetUnhandledExceptionFilter(on_crash);
}
#else
// The signal that ends the process tells the validator how.
void guard_crashes() {}
#endif

// ---------------------------------------------------------------- values

std::uint64_t bits_of(double value) {
    // The bits keep apart what == on doubles does not: 0.0 and -0.0 compare equal but have
    // different bits.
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
    // Sixteen values that do not depend on the seed. The pattern given to double_of has a zero
    // exponent field and a full fraction: the largest subnormal, just below limits::min().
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
    // The C++ standard lays down what mt19937_64 yields for a seed, so a run can be repeated from
    // the seed in its report. The number of draws is part of that: one more call to random()
    // shifts the values that follow.
    std::mt19937_64 random(seed);
    for (std::size_t i = 0; i < random_value_count; ++i) {
        const std::uint64_t draw = random();
        // The sorts take turns, so of the 256 values 86 are raw bit patterns and 85 belong to each
        // of the other two sorts.
        switch (i % 3) {
            case 0:
                values.push_back(double_of(draw));
                break;
            case 1: {
                // The shift leaves 53 bits, as many as a double holds exactly, and the factor
                // brings them into the range from 0 up to, but not including, 1. The lowest bit is
                // shifted out here and so is free to choose the sign below.
                const double fraction = static_cast<double>(draw >> 11) * 0x1p-53;
                // The 61 remainders, 0 to 60, become exponents from -20 to 40. A remainder of 25,
                // for example, gives 5, and a fraction of 0.75 then becomes 24.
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

// The order matters to those who read the list: callbacks() probes with the second entry, 53 bits,
// check_callback_precision compares against the first, and check_callback_range reads the first
// one's results. Without an x87 control word there is one entry that sets nothing, so loops over
// the list still make each call once.
std::vector<Precision> precisions() {
    if (!has_x87_control) return {{std::nullopt, "the default precision"}};
    return {{x87_precision_24, "precision 24"}, {x87_precision_53, "precision 53"}, {x87_precision_64, "precision 64"}};
}

// ---------------------------------------------------------------- faults

class Faults {
public:
    // A fault already held is dropped, so a routine that fails alike for hundreds of inputs is
    // told once. The whole text is compared, so anything that varies from call to call, such as
    // the input, has to stay out of it.
    void add(std::string fault) {
        if (std::find(faults_.begin(), faults_.end(), fault) == faults_.end()) faults_.push_back(std::move(fault));
    }
    // Goes through add, so a fault that several sessions share is kept once.
    void merge(const Faults& other) {
        for (const auto& fault : other.faults_) add(fault);
    }
    bool empty() const { return faults_.empty(); }

    // The first few, and how many more.
    std::string text() const {
        // Five faults a to e, for example, give "a; b; c; and 2 more".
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

// Looks up the whole value before it is cut to 32 bits for printing. The first entry with that
// address wins, so the names lifecycle() puts in first go before the elements' names.
std::string argument_text(std::uintptr_t argument) {
    for (const auto& [address, name] : address_names) {
        if (address == argument) return name;
    }
    return hex(static_cast<std::uint32_t>(argument));
}

std::string call_text(const ServiceCall& call) {
    // For this entry the first argument is read as the offset of the slot, not as something the
    // routine passed.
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

// ---------------------------------------------------------------- callbacks

struct CallbackUnderTest {
    std::string name;  // "needle 3 (resource 0x1200)"
    ValueCallback routine = nullptr;
    // Points into the element's record: the test input is written here and the same address is
    // handed to the routine. It must not be used once the module is released.
    ModuleVariable* variable = nullptr;
    bool has_table = false;  // a needle's: its results belong within the table
    // These two mean something only when has_table is true.
    double lowest = 0;
    double highest = 0;
};

// Walks the elements in order and goes by kind before casting a header to its full type. A slider
// can add two entries, one for each axis; an element without a routine adds none. A callback's
// position in the result is also its index into Callbacks::inputs and Callbacks::results.
std::vector<CallbackUnderTest> callbacks_of(const host::CheckedGauge& gauge) {
    std::vector<CallbackUnderTest> found;
    for (std::size_t i = 0; i < gauge.elements.size(); ++i) {
        ElementHeader* e = gauge.elements[i].header;
        const std::string label = host::element_name(i, *e);
        if (e->kind == kind_needle) {
            auto* needle = reinterpret_cast<NeedleElement*>(e);
            if (needle->callback == nullptr) continue;
            CallbackUnderTest c{.name = label, .routine = needle->callback, .variable = &needle->variable};
            // The range runs from the first entry's value to the last one's, so it describes the
            // table only if the values ascend. An empty table leaves has_table false, and neither
            // probing nor the range check applies.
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
// Session::generates gets one list of calls for each entry, in this order, and check_generate
// pairs the two by index. Session::queries and query_results go together in the same way.
const std::uint32_t generate_phases[] = {0u, 1u, 7u, 0x7FFFFFFFu, 0xFFFFFFFFu};
constexpr int updates_per_session = 3;

// One pass through the lifecycle, as the host drives a gauge, with every
// routine called through the stack-measuring helper at one x87 precision.
// What each routine asked of the services is kept for the rules.
class Session {
public:
    // The module, the gauge and the services are kept by reference and must outlive the session.
    // tool_control is the word the tool's own code runs with; it is put back after each call made
    // at a set precision.
    Session(host::LoadedModule& module, const host::CheckedGauge& gauge, RecordingServices& services,
            Precision precision, std::uint16_t tool_control, bool moves_services = false)
        : module_(module),
          gauge_(gauge),
          services_(services),
          precision_(precision),
          tool_control_(tool_control),
          moves_services_(moves_services) {}

    // Each list holds what its routine asked of the services. An empty draw list may also mean
    // that run() was told not to call draw, as in the callbacks' session.
    std::vector<ServiceCall> module_init, install, initialize, draw, kill, module_deinit;
    std::vector<std::vector<ServiceCall>> updates;
    std::vector<std::vector<ServiceCall>> generates;                          // by generate_phases
    std::vector<std::pair<std::uint32_t, std::vector<ServiceCall>>> queries;  // by query_results
    // In this order they feed the checks stack, x87.routines, lifecycle.services and
    // lifecycle.imports, which merge them over the sessions they cover.
    Faults stack_faults, control_faults, unsupported, stale_faults;
    std::string input_note;  // what the routine is handed, for the line a crash leaves

    // The whole lifecycle; `between` runs after draw and query, before kill.
    // Without `full`, only install and initialize lead up to `between`.
    void run(const std::function<void(Session&)>& between = {}, bool full = true) {
        services_.activate();
        // The table has to be in ImportTable before module_init runs, since from then on the
        // module may call through it.
        module_.import_table()->services = services_.table();
        const Linkage& linkage = *module_.linkage();
        const GaugeHeader& header = *gauge_.header;
        // The first argument names the check that answers if this call stops the process, which
        // need not be the check that asked for the session.
        call("lifecycle.services", "module_init", module_init, linkage.module_init);
        call("lifecycle.install", "install", install, header.install, module_.resource_handle());
        call("lifecycle.elements", "initialize", initialize, header.initialize);
        for (int i = 0; full && i < updates_per_session; ++i) {
            // A new list is added before each call, so that call() can fill it by reference and
            // the earlier ones stay as they were.
            updates.emplace_back();
            call("lifecycle.elements", "update", updates.back(), header.update);
        }
        for (const std::uint32_t phase : generate_phases) {
            if (!full) break;
            generates.emplace_back();
            call("lifecycle.generate", "generate", generates.back(), header.generate, phase);
        }
        if (full) call("lifecycle.elements", "draw", draw, header.draw);
        for (const std::uint32_t result : query_results) {
            if (!full) break;
            // The value QueryElements is to answer with; check_query then expects the gauge to
            // return the same.
            services_.query_result = result;
            queries.emplace_back();
            queries.back().first = call("lifecycle.query", "query", queries.back().second, header.query);
        }
        // Back to 0, so that what runs in `between` and in kill does not meet the last test value.
        services_.query_result = 0;
        // The callbacks run here, where install and initialize have been called and kill has not.
        if (between) between(*this);
        call("lifecycle.kill", "kill", kill, header.kill);
        call("lifecycle.services", "module_deinit", module_deinit, linkage.module_deinit);
        // The services may be destroyed before the module is unloaded, as in cycles(), and
        // ImportTable would then point at a table that is gone.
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
        // Only the announced line carries the input. The faults below are built from `what` alone,
        // so that Faults can drop the repeats from one input to the next.
        const std::string where = what + input_note + " at " + precision.name;
        // call_callbacks gives its calls names that end in "callback". They are all announced
        // under that one word, which work_calling knows, while the lifecycle routines go by their
        // own names.
        const bool callback = what.ends_with("callback");
        now_running(check, callback ? "callback" : what.c_str(), where);
        services_.activate();
        // The recorder is shared by calls and sessions, so it is emptied first; what it holds
        // afterwards belongs to this call.
        services_.calls.clear();
        services_.stale_calls.clear();
        // The table moves before every call, and the place it left turns
        // away whoever calls through it: a module that kept the pointer.
        if (moves_services_) module_.import_table()->services = services_.move();
        // The word is set as the last step before the call and read as the first one after it, and
        // the tool's own is put back before the results are looked at. Other work in between could
        // run at the wrong precision or change what the routine left.
        if (precision.control) set_x87_control_word(*precision.control);
        const auto called = checked_call(routine, arguments...);
        const std::uint16_t after = precision.control ? x87_control_word() : 0;
        if (precision.control) set_x87_control_word(tool_control_);
        // A copy, because the next call empties the recorder.
        calls = services_.calls;
        if (called.stack_delta != 0) {
            stack_faults.add(what + " moves the stack pointer by " + std::to_string(called.stack_delta) +
                             " bytes (it must pop exactly its own arguments)");
        }
        if (!called.broken.empty()) stack_faults.add(what + " " + called.broken);
        // The words are compared whole, so a changed rounding mode or exception mask is a fault
        // just as a changed precision is.
        if (precision.control && after != *precision.control) {
            control_faults.add(what + " at " + precision.name + " leaves the control word " + hex(after, 4) +
                               " (it was handed " + hex(*precision.control, 4) + ")");
        }
        for (const auto& c : calls) {
            if (c.entry == "unsupported") unsupported.add(what + " calls " + call_text(c));
        }
        for (const auto& entry : services_.stale_calls) {
            stale_faults.add(what + " calls " + entry +
                             " through the services table ImportTable held before this call: the module keeps a copy "
                             "of the pointer instead of reading ImportTable at every call");
        }
        if constexpr (!std::is_void_v<R>) return called.result;
    }

    // Every entry called, in order, by name: two loads' sessions compare alike.
    std::vector<std::string> entry_names() const {
        // Takes the names without the arguments, since addresses may differ when the module is
        // loaded somewhere else. The lists are joined in the order in which run() makes the calls.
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
    bool moves_services_;
};

// ---------------------------------------------------------------- rules

struct Addresses {
    // These are the values the gauge's calls should carry, as integers to compare with recorded
    // arguments. lifecycle() fills them for the copy of the module now loaded; another load needs
    // new ones.
    std::uintptr_t root;
    std::uintptr_t header;
    std::uintptr_t resources;
    std::uintptr_t image_size;  // four bytes into the image record InstallElements hands the root
};

// `calls` starts with `first`, and the rest are the gauge's own steps.
std::optional<std::string> element_call_fault(const std::vector<ServiceCall>& calls, const ServiceCall& first,
                                              const std::string& routine) {
    // The arguments count as well as the entry, so the right service called with a wrong root is a
    // fault. One fault is returned at most: if the first call is wrong, the rest are not looked
    // at.
    if (calls.empty() || !(calls[0] == first)) {
        return routine + " calls " + (calls.empty() ? std::string("nothing") : call_text(calls[0])) + " first, not " +
               call_text(first);
    }
    for (std::size_t i = 1; i < calls.size(); ++i) {
        if (!own_step_entry(calls[i].entry)) return routine + " also calls " + call_text(calls[i]);
    }
    return std::nullopt;
}

// Filled by install_faults, then read by kill_faults and check_mouse_areas. A list may be set
// while registered is false, namely when the matching registration did not follow directly.
struct InstalledAreas {
    std::uintptr_t list = 0;  // the list InstallMouseAreas was handed; 0: none
    bool registered = false;
};

// Expects InstallElements first, then at most one InstallMouseAreas directly followed by its
// RegisterMouseAreas, with the gauge's own steps allowed around them. It yields two things, the
// faults and `areas`: lifecycle() calls it for the areas and drops the faults, check_install calls
// it again for the faults.
Faults install_faults(const std::vector<ServiceCall>& calls, const Addresses& at, InstalledAreas& areas) {
    Faults faults;
    const ServiceCall first{"InstallElements", {at.root, at.resources}};
    if (calls.empty() || !(calls[0] == first)) {
        faults.add("install calls " + (calls.empty() ? std::string("nothing") : call_text(calls[0])) + " first, not " +
                   call_text(first));
    }
    // The first call has been judged above, whatever it was, so the walk goes on from the second.
    for (std::size_t i = calls.empty() ? 0 : 1; i < calls.size(); ++i) {
        const ServiceCall& c = calls[i];
        if (c.entry == "InstallElements") {
            if (i != 0) faults.add("install calls InstallElements again");
        } else if (c.entry == "InstallMouseAreas") {
            if (areas.list != 0) faults.add("install installs mouse areas twice");
            // Kept even if the other arguments turn out wrong, so that check_mouse_areas can still
            // look at the list.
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
            // Nothing may stand between the two calls, not even a step of the gauge's own. The
            // size test keeps calls[i + 1] in range when the installation is the last call.
            if (i + 1 >= calls.size() || !(calls[i + 1] == registering)) {
                faults.add("the mouse areas are installed but not then registered: the next call is " +
                           (i + 1 < calls.size() ? call_text(calls[i + 1]) : std::string("none")) + ", not " +
                           call_text(registering));
            } else {
                areas.registered = true;
                // Steps over the registration just matched; otherwise the next round would report
                // it as one without an installation.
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

// Holds kill against what install did, so `areas` must come from the same session. Registered
// areas have to be unregistered, with the same list and header, before KillElements; without a
// registration no such call may appear.
Faults kill_faults(const std::vector<ServiceCall>& calls, const Addresses& at, const InstalledAreas& areas) {
    Faults faults;
    const ServiceCall killing{"KillElements", {at.root}};
    const ServiceCall unregistering{"UnregisterMouseAreas", {areas.list, at.header}};
    // If the call is not there, kill_at is the end of the list. No call found below can lie behind
    // that, so a kill without KillElements is not also reported for a wrong order.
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
        // UnregisterMouseAreas is left out because the cases above have judged it.
        if (!(c == killing) && c.entry != "UnregisterMouseAreas" && !own_step_entry(c.entry)) {
            faults.add("kill also calls " + call_text(c));
        }
    }
    return faults;
}

// ---------------------------------------------------------------- the module under test

Verdict verdict(const Faults& faults, std::string passed_detail) {
    if (faults.empty()) return {Outcome::passed, std::move(passed_detail)};
    return {Outcome::failed, faults.text()};
}

const char* const no_x87 = "this build has no x87 control word (its doubles are SSE2's)";

// Inputs whose results fall inside a needle's dial: found on a grid of
// magnitudes of either sign, then spread evenly between the least and the
// greatest of them, a third of a step off the grid. They are the same at
// every seed, so a result that depends on the x87 precision is caught
// wherever the dial reads it, not only where a random value happens to land.
constexpr int dial_input_count = 64;

// 61 exponents, three mantissas and both signs make 366 values. They are there to find where a
// needle moves; call_callbacks then fills in the span between the outermost hits.
std::vector<double> probe_grid() {
    std::vector<double> grid;
    for (int exponent = -20; exponent <= 40; ++exponent) {
        for (const double mantissa : {1.0, 1.375, 1.75}) {
            grid.push_back(std::ldexp(mantissa, exponent));
            grid.push_back(-std::ldexp(mantissa, exponent));
        }
    }
    return grid;
}

}  // namespace

// What the checks of one run share: the module, loaded once and held
// against the host's loading rules, and the work several checks read, each
// done when a check first asks for it: the load and unload cycles; one
// lifecycle at each x87 precision (the services table moved before every
// call); one install with every callback called at each precision.
class CheckSubject {
public:
    // The control word is read here, before this object loads the module, so it is the one the
    // tool itself runs with.
    explicit CheckSubject(const CheckRequest& request)
        : request(request), tool_control(has_x87_control ? x87_control_word() : 0) {}

    // Kept by reference, so the request must outlive the subject.
    const CheckRequest& request;
    const std::uint16_t tool_control;

    // Loads the module if it is not loaded. False only if it cannot be.
    bool open(std::string& error) {
        // A module already open is left as it is, so lifecycle() and callbacks() can call this
        // without asking who loaded it.
        if (module_) return true;
        now_running("load", "load", "loading the module");
        module_ = host::LoadedModule::open(request.module, error);
        if (!module_) return false;
        view_ = host::view_of(*module_);
        // Broken records do not make open() fail: it still returns true, gauge_ stays empty, and
        // problem_ holds the reason that check_records tells.
        gauge_ = host::check_module_records(view_, {}, problem_);
        // The second test reads the checked gauge, so it runs only when there is one.
        writable_ = gauge_ && host::check_host_written(view_, *gauge_, writable_problem_);
        return true;
    }

    // The checked gauge; null when the records break the host's rules.
    const host::CheckedGauge* gauge() const { return gauge_ ? &*gauge_ : nullptr; }
    const host::ModuleProblem& problem() const { return problem_; }
    host::LoadedModule& module() { return *module_; }
    const host::ModuleView& view() const { return view_; }

    // Whether the routines may be called: the records hold and the host
    // can write where it must.
    bool callable() const { return gauge_ && writable_; }
    const host::ModuleProblem& writable_problem() const { return writable_problem_; }

    // Whether `size` bytes at `record` lie in a writable part of the image
    // (true where the loader cannot tell).
    bool writable(const void* record, std::size_t size) const {
        if (view_.parts.empty()) return true;
        const auto* begin = static_cast<const std::byte*>(record);
        // The record must lie in one part from its first byte to its last; one that straddles two
        // writable parts counts as not writable.
        return std::any_of(view_.parts.begin(), view_.parts.end(), [&](const host::ModulePart& part) {
            return part.writable && begin >= part.bytes.data() && begin + size <= part.bytes.data() + part.bytes.size();
        });
    }

    // Unloads the module, so that the load and unload cycles hold its only
    // copy; the next open() loads it afresh.
    void release() {
        if (module_) now_running("load_unload", "unload", "unloading the module");
        // The sessions in these two refer to the module and the gauge, so they go before both.
        // References that lifecycle() or callbacks() returned earlier end here too.
        lifecycle_.reset();
        callbacks_.reset();
        gauge_.reset();
        view_ = {};
        module_.reset();
    }

    // loading holds what failed or differed from load to load, control what a load or unload did
    // to the control word. Two separate checks report them.
    struct Cycles {
        Faults loading, control;
    };
    // The first call does the work and later ones return the kept result. Doing the work unloads
    // the module, so open() must come before the gauge is used again.
    const Cycles& cycles();

    struct Lifecycle {
        // Declared ahead of the sessions, which refer to it, so that it is destroyed after them.
        // at.image_size is an address inside it.
        RecordingServices services;
        Addresses at{};
        std::vector<std::unique_ptr<Session>> sessions;  // one per precision
        InstalledAreas areas;
        Faults read_only_variables;  // variables the gauge's own code hands RefreshVariable in read-only memory
        // The checks of call order and arguments read this one session; those of the stack, the
        // services table and the control word go over all of them.
        const Session& first() const { return *sessions.front(); }
    };
    const Lifecycle& lifecycle();

    struct Callbacks {
        RecordingServices services;
        std::vector<CallbackUnderTest> callbacks;
        // Gives the order of the last index of results.
        std::vector<Precision> all;
        std::vector<std::vector<double>> inputs;  // by callback
        std::size_t dial_inputs = 0;              // of them, found on the dial
        // results[callback][input][precision], as bits.
        std::vector<std::vector<std::vector<std::uint64_t>>> results;
        std::unique_ptr<Session> session;
    };
    const Callbacks& callbacks();

private:
    // The host writes a variable's value when it refreshes it; one in
    // read-only memory is told, not written.
    void refresh_writably(RecordingServices& services, Faults* read_only) {
        services.refresh = [this, read_only](ModuleVariable& variable) {
            if (writable(&variable, sizeof variable)) {
                // The value stays as it is, because during the callback tests it is the input that
                // call_callbacks has just set.
                variable.value = variable.value;
                return;
            }
            // callbacks() passes null: its run must not write to read-only memory either, but the
            // report is left to the lifecycle run.
            if (read_only == nullptr) return;
            read_only->add("the variable " + std::to_string(variable.id) +
                           " that the gauge's own code hands RefreshVariable lies in read-only memory: the host "
                           "writes its value there");
        };
    }

    // Declared first so that it is destroyed last, after the view, the gauge and the sessions that
    // refer to the loaded image.
    std::unique_ptr<host::LoadedModule> module_;
    host::ModuleView view_;
    std::optional<host::CheckedGauge> gauge_;
    host::ModuleProblem problem_;
    bool writable_ = false;
    host::ModuleProblem writable_problem_;
    std::optional<Cycles> cycles_;
    // Held by pointer so that the addresses its sessions and address_names take from it stay the
    // same.
    std::unique_ptr<Lifecycle> lifecycle_;
    std::unique_ptr<Callbacks> callbacks_;
};

namespace {

// ---------------------------------------------------------------- checks

// The process got this far only if the module loaded: a module that does
// not is told by the validator (see Validator::run_process).
Verdict check_load(CheckSubject&) { return {Outcome::passed, "the library loaded and its entry point returned"}; }

Verdict check_records(CheckSubject& subject) {
    // run_check lets this check run with a null gauge, which is how the broken rule gets told.
    if (subject.gauge() == nullptr) {
        return {Outcome::failed,
                std::string(host::check_name(subject.problem().check)) + ": " + subject.problem().message};
    }
    return {Outcome::passed, "the host's loading rules hold"};
}

Verdict check_writable(CheckSubject& subject) {
    // The host's own records were tested when the module was opened. Variables that the gauge
    // refreshes itself come to light only when the lifecycle is driven, so that run follows once
    // this test has passed.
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

Verdict check_load_unload(CheckSubject& subject) {
    return verdict(subject.cycles().loading,
                   std::to_string(load_unload_cycles) + " loads, each driven from install to kill and unloaded");
}

Verdict check_load_unload_x87(CheckSubject& subject) {
    if (!has_x87_control) return {Outcome::skipped, no_x87};
    return verdict(subject.cycles().control, "the control word kept at each load and unload");
}

Verdict check_install(CheckSubject& subject) {
    const auto& drive = subject.lifecycle();
    // Filled afresh by the call below; its registered flag then only chooses the wording of a
    // pass.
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
    const auto note = [&](std::optional<std::string> fault) {
        if (fault) faults.add(*fault);
    };
    note(element_call_fault(first.initialize, {"InitializeElements", {root}}, "initialize"));
    for (const auto& update : first.updates) note(element_call_fault(update, {"UpdateElements", {root}}, "update"));
    note(element_call_fault(first.draw, {"DrawElements", {root}}, "draw"));
    return verdict(faults, "initialize, update and draw each call their service with the root");
}

Verdict check_query(CheckSubject& subject) {
    const auto& drive = subject.lifecycle();
    const Session& first = drive.first();
    Faults faults;
    for (std::size_t i = 0; i < first.queries.size(); ++i) {
        // The call and the result are judged apart: a gauge may call QueryElements correctly and
        // still return something else.
        const auto& [result, calls] = first.queries[i];
        if (const auto fault = element_call_fault(calls, {"QueryElements", {drive.at.root}}, "query")) {
            faults.add(*fault);
        }
        if (result != query_results[i]) {
            faults.add("query returns " + hex(result) + " where QueryElements returned " + hex(query_results[i]));
        }
    }
    return verdict(faults, "QueryElements' result handed back unaltered, for " +
                               std::to_string(std::size(query_results)) + " results");
}

Verdict check_generate(CheckSubject& subject) {
    const auto& drive = subject.lifecycle();
    const Session& first = drive.first();
    Faults faults;
    for (std::size_t i = 0; i < first.generates.size(); ++i) {
        // The phase is expected as the second argument. The five phases all differ, so a gauge
        // that passes a constant instead can match one of them at most.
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

Verdict check_services(CheckSubject& subject) {
    Faults faults;
    for (const auto& session : subject.lifecycle().sessions) {
        // The services table is in place during module_init and module_deinit too, so a call made
        // there is recorded and shows up here.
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
    // The list is read in the module's own memory, so the module must still be loaded; lifecycle()
    // has opened it and nothing releases it in between.
    if (!host::check_mouse_areas(subject.view(), reinterpret_cast<const MouseArea*>(drive.areas.list), problem, copy)) {
        return {Outcome::failed, std::string(host::check_name(problem.check)) + ": " + problem.message};
    }
    return {Outcome::passed, std::to_string(copy.size()) + " entries"};
}

Verdict check_callback_inputs(CheckSubject& subject) {
    // Coming back from here is the test itself: a callback that crashed or hung would have stopped
    // the process, and Validator would report it in this check's place.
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
            // NaN and -0.0 are not below 0 and so are tested, while -1.0 and negative infinity are
            // passed over.
            if (inputs[k] < 0) continue;
            // Reads the first precision in the list, 24 bits where there is a choice. Differences
            // between precisions are left to check_callback_precision.
            const double r = double_of(drive.results[c][k].front());
            // The ends of the table count as inside: with a table from 0 to 200, a result of 200
            // passes and one of 200.5 is counted.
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
    if (!any_table) return {Outcome::skipped, "no needle with a calibration table has a callback"};
    return verdict(range, "every result from a value of 0 or more within its needle's table");
}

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
                // The bits are compared, so 0.0 against -0.0 counts as a difference. Two NaNs
                // count as the same whatever their bits.
                if (by_precision[p] == by_precision[0] || (std::isnan(a) && std::isnan(b))) continue;
                if (example.empty()) {
                    example = exact(inputs[k]) + " gives " + exact(a) + " at " + drive.all[0].name + " but " +
                              exact(b) + " at " + drive.all[p].name;
                }
                ++differing;
                // An input counts once, even if it gives something else at both of the other
                // precisions.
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

std::string routines_covered(CheckSubject& subject) {
    // The nine are those that Session::run calls: module_init, install, initialize, update,
    // generate, draw, query, kill and module_deinit.
    return "9 routines and " + counted(callbacks_of(*subject.gauge()).size(), "callback");
}

Verdict check_stack(CheckSubject& subject) {
    if (!measures_stack) {
        return {Outcome::skipped,
                "the stack and the registers a routine keeps are measured in the 32-bit build, where every "
                "routine pops its own arguments"};
    }
    Faults faults;
    // The lifecycle's sessions cover the nine routines and the callbacks' session the callbacks,
    // so both are merged.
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

Verdict check_exports(CheckSubject& subject) {
    Faults found;
    const auto faults = host::module_file_export_faults(subject.module());
    // With no value there is no export directory to judge; the list is then taken as empty, and
    // the rule of one gauge below still applies.
    for (const auto& fault : faults.value_or(std::vector<std::string>{})) found.add(fault);
    if (subject.module().linkage()->gauges[1] != nullptr) {
        found.add("Linkage lists more than one gauge: a module holds exactly one");
    }
    return verdict(found, faults ? "ImportTable @1 and Linkage @2 by name, no other export, the directory named after "
                                   "the file, one gauge in Linkage's list"
                                 : "one gauge in Linkage's list (a native module has no export directory of the "
                                   "platform's)");
}

Verdict check_version(CheckSubject& subject) {
    const auto faults = host::module_file_version_faults(subject.module());
    if (!faults) return {Outcome::skipped, "a native module carries no version resource"};
    Faults found;
    for (const auto& fault : *faults) found.add(fault);
    return verdict(found, "one version block, language 0x0409, code page 1200, its numbers and strings agreeing");
}

// What of the module's code a check needs run, so that once a routine has
// stopped a process, the checks that would call it again are not started.
enum Work : unsigned {
    // Single bits, so that work can be combined with | and tested with &. After a crash in draw
    // the stopped work is 2 | 4 = 6: lifecycle.kill, with 1 | 4 = 5, shares the 4 and is skipped,
    // while callbacks.range, with 1 | 8 = 9, shares nothing and still runs.
    work_load = 1,       // loading the module
    work_cycles = 2,     // the load and unload cycles
    work_lifecycle = 4,  // one lifecycle at each precision
    work_callbacks = 8,  // one install with the callbacks called
};

// The work that calls `routine` again.
unsigned work_calling(std::string_view routine) {
    // Every entry of check_list includes work_load, so a module that stops its process while
    // loading rules out all checks still open.
    if (routine == "load") return work_load | work_cycles | work_lifecycle | work_callbacks;
    if (routine == "unload") return work_cycles;
    if (routine == "callback") return work_callbacks;
    // The callbacks' session runs without these four routines, so work_callbacks is not ruled out.
    if (routine == "update" || routine == "generate" || routine == "draw" || routine == "query")
        return work_cycles | work_lifecycle;
    return work_cycles | work_lifecycle | work_callbacks;  // module_init, install, initialize, kill, module_deinit
}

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
};

// Matches whole names only, not groups. The pointer leads into the static table and stays valid.
const ModuleCheckInfo* find_check(std::string_view name) {
    for (const auto& check : check_list) {
        if (check.name == name) return &check;
    }
    return nullptr;
}

}  // namespace

const CheckSubject::Cycles& CheckSubject::cycles() {
    if (cycles_) return *cycles_;
    // The platform counts the loads of one library. With a copy still open, the loads below would
    // only raise that count, and the unloads would not take the library out of memory.
    release();
    cycles_.emplace();
    const auto all = precisions();
    std::vector<std::string> first_calls;
    for (int cycle = 0; cycle < load_unload_cycles; ++cycle) {
        const std::string which = "load " + std::to_string(cycle + 1);
        // Load 1 runs at precision 24, load 2 at 53 and load 3 at 64. Where the list has a single
        // entry, every load takes that one.
        const Precision precision = all[static_cast<std::size_t>(cycle) % all.size()];
        const auto set_control = [&] {
            if (precision.control) set_x87_control_word(*precision.control);
        };
        // Has to be called directly after the load or unload, as it reads the word that step left.
        // It then puts the tool's own back before any message is built.
        const auto control_kept = [&](const char* when) {
            if (!precision.control) return;
            const std::uint16_t after = x87_control_word();
            set_x87_control_word(tool_control);
            if (after != *precision.control) {
                cycles_->control.add(std::string(when) + " at " + precision.name + " leaves the control word " +
                                     hex(after, 4) + " (it was " + hex(*precision.control, 4) + ")");
            }
        };
        now_running("load_unload", "load", which + " at " + precision.name);
        set_control();
        std::string why;
        auto module = host::LoadedModule::open(request.module, why);
        control_kept("loading");
        if (!module) {
            cycles_->loading.add(which + ": " + why);
            break;
        }
        host::ModuleProblem problem;
        // Each load has records of its own, perhaps at another address, so nothing found for an
        // earlier load can be used here.
        const auto gauge = host::check_module_records(host::view_of(*module), {}, problem);
        if (!gauge) {
            cycles_->loading.add(which + ": " + problem.message);
            break;
        }
        {
            // The block ends the session and the recorder before the module they were used with is
            // unloaded.
            RecordingServices services;
            Session session(*module, *gauge, services, precision, tool_control);
            session.input_note = " (" + which + ")";
            session.run();
            const auto calls = session.entry_names();
            if (cycle == 0) {
                // The first load sets the pattern and the later ones must match it. Whether its
                // calls are the right ones is for the lifecycle checks.
                first_calls = calls;
            } else if (calls != first_calls) {
                cycles_->loading.add(which + ": the lifecycle calls other services than at the first load");
            }
        }
        now_running("load_unload", "unload", "unloading after " + which + " at " + precision.name);
        set_control();
        // Dropping the only owner unloads the module, between setting the control word and reading
        // it back.
        module.reset();
        control_kept("unloading");
    }
    return *cycles_;
}

const CheckSubject::Lifecycle& CheckSubject::lifecycle() {
    if (lifecycle_) return *lifecycle_;
    std::string error;
    open(error);  // the run has loaded it once already
    // Put in its final place before it is filled, because the sessions and at.image_size take
    // addresses inside it.
    lifecycle_ = std::make_unique<Lifecycle>();
    Lifecycle& d = *lifecycle_;
    const host::CheckedGauge& gauge = *gauge_;
    // The addresses are those of the module as it is loaded now. image_size lies four bytes into
    // the recorder's background_image, the address install must hand over as the reference size.
    d.at = {
        .root = reinterpret_cast<std::uintptr_t>(gauge.header->root_list[0]),
        .header = reinterpret_cast<std::uintptr_t>(gauge.header),
        .resources = module_->resource_handle(),
        .image_size = reinterpret_cast<std::uintptr_t>(&d.services.background_image) + 4,
    };
    // Replaces the names from an earlier load, whose addresses may belong to something else by
    // now.
    address_names = {
        {d.at.root, "root"}, {d.at.header, "header"}, {d.at.resources, "resources"}, {d.at.image_size, "image size"}};
    for (std::size_t i = 1; i < gauge.elements.size(); ++i) {
        address_names.emplace_back(reinterpret_cast<std::uintptr_t>(gauge.elements[i].header),
                                   host::element_name(i, *gauge.elements[i].header));
    }
    // Set before the first session runs, so that a variable refreshed as early as install is
    // looked at too.
    refresh_writably(d.services, &d.read_only_variables);
    for (const Precision& precision : precisions()) {
        // The sessions share one recorder and one loaded module, so whatever state the gauge keeps
        // from one pass is met by the next. The last argument makes the services table move before
        // each call.
        d.sessions.push_back(std::make_unique<Session>(*module_, gauge, d.services, precision, tool_control, true));
        d.sessions.back()->run();
    }
    for (const auto& c : d.first().install) {
        // The list's address is known only after install has handed it over; from here on the
        // checks' messages can name it.
        if (c.entry == "InstallMouseAreas") address_names.emplace_back(c.arguments[0], "mouse areas");
    }
    // Called to fill areas; check_install reports the faults.
    install_faults(d.first().install, d.at, d.areas);
    return d;
}

const CheckSubject::Callbacks& CheckSubject::callbacks() {
    if (callbacks_) return *callbacks_;
    std::string error;
    open(error);
    callbacks_ = std::make_unique<Callbacks>();
    Callbacks& d = *callbacks_;
    refresh_writably(d.services, nullptr);
    d.callbacks = callbacks_of(*gauge_);
    d.all = precisions();
    const auto common = callback_inputs(request.seed);
    const Precision& usual = d.all.size() > 1 ? d.all[1] : d.all[0];  // 53 bits where there is a choice

    const auto call_callbacks = [&](Session& session) {
        for (std::size_t c = 0; c < d.callbacks.size(); ++c) {
            const CallbackUnderTest& callback = d.callbacks[c];
            // Kept so that the callbacks after this one, and kill, find the variable as it was and
            // not with the last test input.
            const double kept = callback.variable->value;
            const auto call = [&](const Precision& precision, double input) {
                // Set before every call, since a callback may change its own variable and would
                // otherwise pass that on to the next precision.
                callback.variable->value = input;
                std::vector<ServiceCall> calls;
                session.input_note = " with " + exact(input);
                return session.call_at(precision, "callbacks.inputs", callback.name + "'s callback", calls,
                                       callback.routine, callback.variable);
            };
            std::vector<double> inputs = common;
            if (callback.has_table) {
                std::vector<double> on_dial;
                for (const double v : probe_grid()) {
                    const double r = call(usual, v);
                    // Strictly inside, because a result on either end may come from clamping and
                    // would not show where the needle moves. A NaN fails both comparisons and is
                    // left out.
                    if (r > callback.lowest && r < callback.highest) on_dial.push_back(v);
                }
                if (!on_dial.empty()) {
                    const auto [least, greatest] = std::minmax_element(on_dial.begin(), on_dial.end());
                    // Copied out, because the push_back calls below may move the vector's storage
                    // and leave both iterators dangling.
                    const double from = *least;
                    // With hits from -32 to 32 the step is 1, and the added values run from about
                    // -31.67 to 31.33. If there was a single hit, the step is 0 and the added
                    // values repeat it.
                    const double step = (*greatest - from) / dial_input_count;
                    for (int i = 0; i < dial_input_count; ++i) on_dial.push_back(from + step * (i + 1.0 / 3.0));
                }
                // Counts the grid's hits together with the added values, summed over the needles.
                d.dial_inputs += on_dial.size();
                inputs.insert(inputs.end(), on_dial.begin(), on_dial.end());
            }
            // One row is added for each callback, with or without a table, so that results stays
            // in step with callbacks and inputs.
            d.results.emplace_back();
            for (const double input : inputs) {
                d.results.back().emplace_back();
                for (const Precision& precision : d.all)
                    d.results.back().back().push_back(bits_of(call(precision, input)));
            }
            d.inputs.push_back(std::move(inputs));
            callback.variable->value = kept;
        }
        // Otherwise kill would be announced with the last callback input.
        session.input_note.clear();
    };
    d.session = std::make_unique<Session>(*module_, *gauge_, d.services, d.all[0], tool_control);
    // With false, run() leaves out update, generate, draw and query, so a module that stops its
    // process in one of these can still have its callbacks checked.
    d.session->run(call_callbacks, false);
    return d;
}

namespace {

// `load` runs whatever is selected: every other check stands on it.
bool selected(const CheckRequest& request, std::string_view name) {
    if (request.only.empty() || name == "load") return true;
    return std::any_of(request.only.begin(), request.only.end(),
                       [&](const std::string& o) { return selects(o, name); });
}

// Runs the selected checks in this process, telling each outcome as it is
// known. Nothing, with the reason in `error`, if the module cannot be loaded.
// The selected checks in the order they run: the table's, or with
// --shuffle one drawn from its seed, `load` always first. A process of the
// validator's own is handed the order in --only and keeps it.
std::vector<const ModuleCheckInfo*> checks_in_order(const CheckRequest& request, bool as_given) {
    std::vector<const ModuleCheckInfo*> order;
    // The names handed over may be only a part of the shuffled list, and drawing from the seed
    // again would put that part in another order. load goes first whether or not it is named.
    if (as_given && request.shuffle) {
        for (const auto& check : check_list) {
            if (check.name == "load") order.push_back(&check);
        }
        for (const auto& name : request.only) {
            for (const auto& check : check_list) {
                if (check.name == name && check.name != "load") order.push_back(&check);
            }
        }
        return order;
    }
    for (const auto& check : check_list) {
        if (selected(request, check.name)) order.push_back(&check);
    }
    // Position 0 holds load and stays. For four checks, i is 3 and then 2, so the partner is
    // picked from positions 1 to 3 and then from 1 to 2. With two checks there is nothing to
    // shuffle.
    if (request.shuffle && order.size() > 2) {
        // The standard lays down this engine's numbers but not those of std::shuffle, which may
        // order things otherwise in another library. Swapping by remainder keeps a seed's order
        // the same everywhere.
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
    // Several checks read the gauge without testing it for null, so this gate has to stand before
    // them.
    if (check.name != "records" && subject.gauge() == nullptr) {
        return {Outcome::skipped,
                "the module breaks the host's loading rules (records), so none of its routines is called"};
    }
    // callable() is also false when there is no gauge, so the test above must come first for the
    // reason given to be the right one.
    if (check.name != "records" && check.name != "writable" && !subject.callable()) {
        return {Outcome::skipped,
                "the host could not write into the module's records (writable), so none of its routines is called"};
    }
    return check.run(subject);
}

std::optional<CheckReport> run_checks_here(const CheckRequest& request, std::string& error) {
    CheckReport report{.module = request.module, .seed = request.seed, .outcomes = {}};
    // One subject serves the checks in turn, so a lifecycle driven for one check is there for the
    // next.
    CheckSubject subject(request);
    for (const ModuleCheckInfo* each : checks_in_order(request, true)) {
        const ModuleCheckInfo& check = *each;
        // Tells run_process that a new check begins: its time is taken from here, and the call
        // noted last is forgotten.
        if (speaking) write_line("check\t" + std::string(check.name));
        Verdict result;
        // Each time afresh: a repeated check finds nothing its last time left.
        for (unsigned time = 1; time <= request.repeat; ++time) {
            // The kept lifecycle and callback results go with the module, so a check that reads
            // them drives the module again.
            if (time > 1) subject.release();
            if (!subject.open(error)) return std::nullopt;  // the load and unload cycles leave it unloaded
            result = run_check(check, subject);
            if (request.repeat == 1 || result.outcome == Outcome::skipped) break;
            if (result.outcome == Outcome::failed) {
                // The first failing run ends the repeats and is named ahead of the detail, for
                // example "at run 2 of 5: ".
                result.detail =
                    "at run " + std::to_string(time) + " of " + std::to_string(request.repeat) + ": " + result.detail;
                break;
            }
            if (time == request.repeat) result.detail += " (" + std::to_string(request.repeat) + " runs)";
        }
        report.outcomes.push_back({.name = check.name, .outcome = result.outcome, .detail = std::move(result.detail)});
        // Hands out the stored outcome, since the detail has been moved out of result.
        if (request.on_outcome) request.on_outcome(report.outcomes.back());
    }
    // Unloads through release(), which announces the step first, so that a crash in it is told as
    // one in unloading and not as an unexplained end.
    subject.release();
    return report;
}

// ---------------------------------------------------------------- the validator's side

constexpr const char* child_marker = "WESK_CHECK_PROCESS";
// A process of the validator's own may take this long to start and speak,
// on top of the time limit of a call (Wine starts slowly on a busy machine).
constexpr double start_allowance_seconds = 60;

// Empty fields are kept and at least one field is returned, so f[0] exists even for an empty line.
// The word "check", a tab and "load" give two fields.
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

// The reverse of outcome_word, which wrote the word on the other side. Anything but its two words
// for passed and failed counts as skipped.
Outcome outcome_of(std::string_view word) {
    return word == "pass" ? Outcome::passed : word == "FAIL" ? Outcome::failed : Outcome::skipped;
}

std::string seconds_text(double seconds) { return exact(seconds) + (seconds == 1 ? " second" : " seconds"); }

class Validator {
public:
    // Keeps a reference to the request, which must outlive this object. The order of wanted_,
    // shuffled or not, is the one in which outcomes are told and reported.
    explicit Validator(const CheckRequest& request) : request_(request), wanted_(checks_in_order(request, false)) {}

    std::optional<CheckReport> go(std::string& error) {
        for (;;) {
            // The checks that would call a routine that stopped a process
            // are not run again: they are told why.
            std::vector<std::string> left;
            for (const ModuleCheckInfo* check : wanted_) {
                if (told(check->name)) continue;
                // stopped_work_ is 0 until a process has been stopped, so the first round rules
                // nothing out.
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
            // outcomes_ is in the order the outcomes arrived, so the report is put together again
            // in the order of wanted_.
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
        // The name may come from a line the child wrote, so an unknown one is dropped. From here
        // on check->name is stored, which refers to the static table and not to the caller's
        // string.
        const ModuleCheckInfo* check = find_check(name);
        if (check == nullptr) return;
        for (auto& o : outcomes_) {
            if (o.name != check->name) continue;
            // Each new process runs load again, and its second pass is dropped here.
            if (o.outcome == Outcome::failed || outcome != Outcome::failed) return;
            o = {.name = check->name, .outcome = outcome, .detail = std::move(detail), .seconds = seconds_in(name)};
            // A replaced outcome is told at once, outside the order kept below.
            if (request_.on_outcome) request_.on_outcome(o);
            return;
        }
        outcomes_.push_back(
            {.name = check->name, .outcome = outcome, .detail = std::move(detail), .seconds = seconds_in(name)});
        // on_outcome hears of the checks in the order of wanted_. If the third is known before the
        // second, it is held back and goes out right after the second.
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
        // A check that no process has begun, such as one ruled out beforehand, took 0 seconds.
        if (began == began_.end()) return 0;
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - began->second).count();
    }

    bool wanted(std::string_view name) const {
        return std::any_of(wanted_.begin(), wanted_.end(), [&](const ModuleCheckInfo* c) { return c->name == name; });
    }

    // One process for the checks `names`; false only if it cannot start or
    // cannot load the module at all.
    bool run_process(const std::vector<std::string>& names, std::string& error) {
        std::string only;
        for (const auto& name : names) only += (only.empty() ? "" : ",") + name;
        // Hands on the settings the child needs. The time limit is not among them, because the
        // clock is watched on this side.
        std::vector<std::string> arguments = {
            "check", request_.module, "--seed", std::to_string(request_.seed), "--only", only};
        if (!request_.reference.empty()) arguments.insert(arguments.end(), {"--reference", request_.reference});
        if (request_.record_missing) arguments.emplace_back("--record-missing");
        if (request_.shuffle) arguments.insert(arguments.end(), {"--shuffle", std::to_string(*request_.shuffle)});
        if (request_.repeat > 1) arguments.insert(arguments.end(), {"--repeat", std::to_string(request_.repeat)});
        auto process = CheckProcess::start(arguments, child_marker, error);
        if (!process) return false;
        std::string running;  // the check the process is at
        // The latest call announced since the running check began. It is not cleared when the call
        // returns, so a stop between two calls is put down to the earlier one.
        std::optional<Call> last;
        std::string crashed;
        bool done = false;
        bool heard = false;
        bool hung = false;
        std::string load_error;
        std::string line;
        for (;;) {
            // The limit holds for the wait for each line, not for the whole run. The allowance for
            // starting is added until the first line has come.
            const double limit = request_.timeout_seconds + (heard ? 0 : start_allowance_seconds);
            const auto read = process->next_line(line, limit);
            if (read == CheckProcess::Read::timed_out) {
                process->stop();
                hung = true;
                break;
            }
            // The end of the output does not say how the process ended; that is worked out below
            // from done, crashed and how_it_ended().
            if (read == CheckProcess::Read::ended) break;
            heard = true;
            const auto f = split_fields(line);
            // The keyword and the number of fields must both fit, so a line of another shape,
            // perhaps printed by the module, is passed over.
            if (f[0] == "check" && f.size() == 2) {
                running = f[1];
                began_[running] = std::chrono::steady_clock::now();
                // A call made for the check before must not be blamed for what happens from now
                // on.
                last.reset();
            } else if (f[0] == "call" && f.size() == 4) {
                last = Call{f[1], f[2], f[3]};
            } else if (f[0] == "outcome" && f.size() == 4) {
                tell(f[1], outcome_of(f[2]), f[3]);
            } else if (f[0] == "crashed" && f.size() == 2) {
                crashed = f[1];
            } else if (f[0] == "cannot_load" && f.size() == 2) {
                load_error = f[1];
            } else if (f[0] == "done") {
                done = true;
            }
        }
        // Comes first, because such a process ends without "done" and would otherwise be taken for
        // a crash.
        if (!load_error.empty()) {
            tell("load", Outcome::failed, load_error);
            stopped_work_ |= work_calling("load");
            stop_reason_ = "the module could not be loaded (load)";
            return true;
        }
        if (done && !hung && crashed.empty()) {
            // A check left without an outcome would be handed to a new process again and again, so
            // silence counts as a failure.
            for (const auto& name : names) {
                if (!told(name)) tell(name, Outcome::failed, "its process said nothing of it");
            }
            return true;
        }
        // The process was stopped or ended in a call into the module: one
        // failure, for the check that call answers to.
        const std::string how = process->how_it_ended();
        const std::string call = last ? last->text : "starting the check";
        std::string detail;
        // A hang is looked at first, as this side stopped the process itself and its way of ending
        // would only describe that.
        if (hung) {
            detail = call + " did not return within " + seconds_text(request_.timeout_seconds) +
                     " (--timeout): the host would hang";
        } else if (!crashed.empty()) {
            detail = "crashed (" + crashed + ") in " + call;
        } else if (how.rfind("exit status", 0) == 0) {
            // An exit status means that the process ended in an orderly way before it was done,
            // for example because the module called exit().
            detail = "the module ended the process (" + how + ") in " + call;
        } else {
            detail = "crashed (" + how + ") in " + call;
        }
        // The call names the check it answers to, which may not be the one running: a crash in
        // kill while lifecycle.install runs goes to lifecycle.kill, if that is wanted and still
        // open. Otherwise the running check takes it.
        std::string blamed = last && wanted(last->owner) && !told(last->owner) ? last->owner : running;
        // The process may have ended before its first "check" line; the first check handed to it
        // then answers.
        if (blamed.empty() || !wanted(blamed)) blamed = names.front();
        tell(blamed, Outcome::failed, detail);
        // Without a call there is no telling which work stopped the process, so all bits are set
        // and the checks still open are skipped.
        stopped_work_ |= last ? work_calling(last->routine) : ~0u;
        const std::string routine = !last ? "the check" : last->routine == "callback" ? "a callback" : last->routine;
        stop_reason_ = last && last->routine == "load" && blamed == "load"
                           ? "the module could not be loaded (load)"
                           : routine + " stopped the module's process (" + blamed + ")";
        // When another check was blamed, the running one was cut short by that same call, so it is
        // closed with the reason rather than left open.
        if (!running.empty() && !told(running)) tell(running, Outcome::skipped, "not run: " + stop_reason_);
        return true;
    }

    const CheckRequest& request_;
    std::vector<const ModuleCheckInfo*> wanted_;
    std::vector<CheckOutcome> outcomes_;                                  // in the order told
    std::size_t shown_ = 0;                                               // of wanted_, the outcomes told to on_outcome
    std::map<std::string, std::chrono::steady_clock::time_point> began_;  // by check, as its process said
    // Bits of Work, gathered over all the processes started; go() skips any open check that shares
    // one.
    unsigned stopped_work_ = 0;
    std::string stop_reason_;
};

}  // namespace

bool running_as_check_process() {
    // An unset variable, or one with any value other than 1, means an ordinary run.
    const char* marker = std::getenv(child_marker);
    return marker != nullptr && std::string_view(marker) == "1";
}

int check_process_main(const CheckRequest& request) {
    // Comes before anything is run, because now_running and run_checks_here stay silent without
    // it.
    speaking = true;
    guard_crashes();
    // A copy, so that the caller's request keeps its own on_outcome while this one writes lines.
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
    // run_process takes the process as finished only once this line has come; without it, the end
    // counts as a stop.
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
        // Where shown() has written a byte as \xNN, its backslash is doubled here, so a JSON
        // reader gets those four characters back as text.
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

}  // namespace

std::span<const ModuleCheckInfo> module_check_list() { return check_list; }

std::string_view outcome_word(Outcome outcome) {
    switch (outcome) {
        case Outcome::passed:
            // These words also travel from the check process to outcome_of, so the two functions
            // must change together.
            return "pass";
        case Outcome::failed:
            return "FAIL";
        case Outcome::skipped:
            return "skipped";
    }
    return "";
}

std::optional<std::string> unknown_check_name(const std::vector<std::string>& only) {
    // Gives back the first word that selects neither a check nor a group; an empty list has none.
    for (const auto& name : only) {
        const bool known = std::any_of(std::begin(check_list), std::end(check_list),
                                       [&](const ModuleCheckInfo& c) { return selects(name, c.name); });
        if (!known) return name;
    }
    return std::nullopt;
}

std::optional<CheckReport> check_module_file(const CheckRequest& request, std::string& error) {
    return Validator(request).go(error);
}

std::string report_json(const CheckReport& report) {
    int counts[3] = {};
    std::string checks;
    for (const auto& outcome : report.outcomes) {
        // Uses the enumerator's number as the index, so passed, failed and skipped must be 0, 1
        // and 2, as the totals below read them.
        ++counts[static_cast<int>(outcome.outcome)];
        // The JSON has "fail" in lower case where outcome_word has "FAIL", so that function cannot
        // be used here without changing the format.
        const std::string_view result = outcome.outcome == Outcome::passed   ? "pass"
                                        : outcome.outcome == Outcome::failed ? "fail"
                                                                             : "skipped";
        // The separator goes before each entry but the first, so no comma is left at the end of
        // the list, which JSON does not allow.
        checks += std::string(checks.empty() ? "" : ",\n") + "    {\"name\": " + json_string(outcome.name) +
                  ", \"result\": " + json_string(result) + ", \"detail\": " + json_string(outcome.detail) + "}";
    }
    return "{\n  \"module\": " + json_string(report.module) + ",\n  \"seed\": " + std::to_string(report.seed) +
           ",\n  \"passed\": " + std::to_string(counts[0]) + ",\n  \"failed\": " + std::to_string(counts[1]) +
           ",\n  \"skipped\": " + std::to_string(counts[2]) + ",\n  \"checks\": [\n" + checks + "\n  ]\n}\n";
}

}  // namespace wesk::panel_tool
