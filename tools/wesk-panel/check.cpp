/*
 * Tests a gauge module by loading it, calling its routines in the host's order against a recording
 * services table, and judging the recorded calls afterwards. check_module_file installs the crash
 * handlers and goes through check_list, whose functions read from one CheckSubject: its drive()
 * runs a Session per precision and its cycles() loads and unloads the module repeatedly. Both keep
 * their results, so later checks can read records instead of calling the module again. cycles()
 * also drops the shared module and any finished drive, so the subject has to be opened again
 * before the next check. Two shared records serve the messages: `running` names the call in
 * progress for the crash line, and `address_names` turns addresses into words.
 */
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

#include "host/module_checks.h"
#include "host/module_loader.h"
#include "host/module_view_of.h"
#include "host/number_text.h"
#include "tools/wesk-panel/check_services.h"
#include "tools/wesk-panel/checked_call.h"

namespace wesk::panel_tool {

namespace {

// Each cycle takes the next precision in turn, so where there is an x87 control word three cycles
// cover 24, 53 and 64 once each. Fewer cycles would leave a precision untried by load_unload.x87.
constexpr int load_unload_cycles = 3;
// These follow 16 fixed values, so a callback meets 272 inputs; at three precisions that is 816
// calls to each callback per drive.
constexpr std::size_t random_value_count = 256;
// Caps the faults that Faults::text prints and also the sample values check_callback_range quotes.
// The totals are still counted in full.
constexpr std::size_t faults_shown = 3;

// Whether --only's `word` selects the check `name`: its own name, or its
// group before the dot ("lifecycle" selects "lifecycle.kill").
bool selects(std::string_view word, std::string_view name) {
    // The dot must come straight after the word: "life" does not select "lifecycle.kill", because
    // the character at index 4 is "c". "load_unload" selects both the check of that name and
    // "load_unload.x87". The size test goes first so that name[word.size()] stays within the name.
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
    // A fixed array, so that the crash handler can read it without using the heap, which the
    // crashing routine may have damaged. Text longer than 255 characters is cut by now_running.
    char call[256] = "loading the module";
};
Running running;

void say_crashed(const char* how) {
    char line[512];
    // snprintf returns the length the text needs, not the length it wrote, and that length is then
    // used to write the line out. It stays below 512 because `call` holds at most 255 characters
    // and the check names and `how` are short; a larger `call` needs a larger `line`.
    const int length =
        std::snprintf(line, sizeof line, "%-8s %s: crashed (%s) in %s\n", "FAIL", running.check, how, running.call);
    if (length <= 0) return;
#if defined(_WIN32)
    std::fwrite(line, 1, static_cast<std::size_t>(length), stdout);
    std::fflush(stdout);
#else
    // Goes straight to the descriptor, past stdout's own buffer and lock, which the interrupted
    // code may have been holding when the signal came.
    const ssize_t written = write(STDOUT_FILENO, line, static_cast<std::size_t>(length));
    (void)written;
#endif
}

#if defined(_WIN32)
LONG WINAPI on_crash(EXCEPTION_POINTERS* exception) {
    char how[48];
    // An access violation, for example, reads "exception 0xC0000005", which is 20 characters and
    // fits the buffer.
    std::snprintf(how, sizeof how, "exception 0x%08lX", exception->ExceptionRecord->ExceptionCode);
    say_crashed(how);
    ExitProcess(1);
}
void guard_crashes() { SetUnhandledExceptionFilter(on_crash); }
#else
void on_crash(int signal_number) {
    // Only the four signals that guard_crashes registers lead here, so the last branch stands for
    // SIGILL. A signal added there needs its own words here.
    say_crashed(signal_number == SIGSEGV ? "segmentation fault"
                : signal_number == SIGBUS ? "bus error"
                : signal_number == SIGFPE ? "arithmetic exception"
                                          : "illegal instruction");
    // Ends the process without running exit handlers or static destructors, which could touch the
    // state the crash left behind.
    _exit(1);
}
void guard_crashes() {
    // The empty braces zero the structure, which means no flags and an empty signal mask.
    struct sigaction action {};
    action.sa_handler = on_crash;
    for (int signal_number : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) sigaction(signal_number, &action, nullptr);
}
#endif

void now_running(const char* check, const std::string& call) {
    // Keeps the pointer, not a copy, so `check` must outlive the call. The string literals passed
    // here and the names in check_list do. The call's text is copied, since it is usually built on
    // the spot.
    running.check = check;
    std::snprintf(running.call, sizeof running.call, "%s", call.c_str());
}

// ---------------------------------------------------------------- values

std::uint64_t bits_of(double value) {
    std::uint64_t bits;
    // Copying the bytes keeps what a comparison of doubles would lose: 0 and -0 have different
    // bits though they compare equal, and a NaN keeps its payload though it equals nothing, itself
    // included.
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
    // The negated NaN differs from the first one in its sign bit. The pattern given in hexadecimal
    // is the largest subnormal, and limits::min() after it is the smallest normal value, so both
    // sides of that boundary are tried.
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
    // The standard fixes this generator's sequence, so a seed gives the same draws in every run,
    // and the seed goes into the report for that purpose. The second sort takes two draws where
    // the others take one; adding or removing a draw changes every value after it.
    std::mt19937_64 random(seed);
    for (std::size_t i = 0; i < random_value_count; ++i) {
        const std::uint64_t draw = random();
        switch (i % 3) {
            case 0:
                values.push_back(double_of(draw));
                break;
            case 1: {
                // The shift leaves 53 bits, as many as a double's significand holds, so the
                // conversion is exact and the fraction runs from 0 to just under 1. The sign is
                // taken from bit 0, which the shift has dropped, so it is not tied to the
                // fraction.
                const double fraction = static_cast<double>(draw >> 11) * 0x1p-53;
                // The remainder is 0 to 60, giving exponents from -20 to 40. A first draw of 2^63
                // makes the fraction 0.5 with a positive sign, and a remainder of 23 makes the
                // exponent 3, so the value is 0.5 times 8, or 4.
                const int exponent = static_cast<int>(random() % 61) - 20;
                values.push_back(std::ldexp((draw & 1) != 0 ? -fraction : fraction, exponent));
                break;
            }
            default:
                // The modulus is one more than the largest value wanted, so that 100000 itself can
                // come up.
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
    // One entry without a control word, rather than an empty list, lets the loops over precisions
    // run once, so drive() and cycles() need no separate path for such a build.
    if (!has_x87_control) return {{std::nullopt, "the default precision"}};
    return {{x87_precision_24, "precision 24"}, {x87_precision_53, "precision 53"}, {x87_precision_64, "precision 64"}};
}

// ---------------------------------------------------------------- faults

class Faults {
public:
    void add(std::string fault) {
        // A repeated text is dropped and the order of first finding is kept. A routine called with
        // hundreds of inputs therefore gives one fault, as long as the message does not mention
        // the input.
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
        // Five faults read as the first three followed by "; and 2 more"; exactly three have no
        // tail.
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
    // The first entry that matches wins. A name helps only texts built after it was added, which
    // is why drive() fills the list before its first call and adds the mouse area list once
    // install has been recorded.
    for (const auto& [address, name] : address_names) {
        if (address == argument) return name;
    }
    // Only the low 32 bits are shown, so on a 64-bit build an address without a name appears
    // shortened.
    return hex(static_cast<std::uint32_t>(argument));
}

std::string call_text(const ServiceCall& call) {
    // The recorder puts every unused slot under the one entry name "unsupported"; the first
    // argument is what tells them apart, and it is printed as the slot's offset.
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
    ModuleVariable* variable = nullptr;
    bool has_table = false;  // a needle's: its results belong within the table
    double lowest = 0;
    double highest = 0;
};

// Lists the callbacks in element order, a slider's x before its y, and leaves out elements without
// one. The position in this list is the first index of Drive::results. The routine and variable
// pointers lead into the loaded module, so the list must not be used after an unload.
std::vector<CallbackUnderTest> callbacks_of(const host::CheckedGauge& gauge) {
    std::vector<CallbackUnderTest> found;
    for (std::size_t i = 0; i < gauge.elements.size(); ++i) {
        ElementHeader* e = gauge.elements[i].header;
        const std::string label = host::element_name(i, *e);
        if (e->kind == kind_needle) {
            auto* needle = reinterpret_cast<NeedleElement*>(e);
            if (needle->callback == nullptr) continue;
            CallbackUnderTest c{.name = label, .routine = needle->callback, .variable = &needle->variable};
            // The bounds are the table's first and last values: values of 0, 50 and 200 give 0 and
            // 200. This relies on values that rise along the table. An empty table leaves
            // has_table false, which also keeps the index count - 1 from being used with a count
            // of 0.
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
// run() calls generate once for each phase in this order, so Session::generates[i] belongs to
// generate_phases[i]. The queries pair with query_results in the same way, and the checks compare
// by index.
const std::uint32_t generate_phases[] = {0u, 1u, 7u, 0x7FFFFFFFu, 0xFFFFFFFFu};
constexpr int updates_per_session = 3;

// One pass through the lifecycle, as the host drives a gauge, with every
// routine called through the stack-measuring helper at one x87 precision.
// What each routine asked of the services is kept for the rules.
class Session {
public:
    // Keeps references to the module, the gauge and the services, so all three must outlive the
    // session. `tool_control` is the word put back after each call. `check_override`, if given,
    // replaces the check name in the crash line: cycles() runs this same lifecycle on behalf of
    // load_unload.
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
    // Gathered during the calls and judged later by the checks for the stack, the control word and
    // the services, so one session serves all of them.
    Faults stack_faults, control_faults, unsupported;
    std::string input_note;  // what the routine is handed, for the line a crash leaves

    // The whole lifecycle; `between` runs after draw and query, before kill.
    void run(const std::function<void(Session&)>& between = {}) {
        // The routines reach the services through this pointer, so it has to be set before
        // module_init and stay set until module_deinit has returned.
        module_.import_table()->services = services_.table();
        const Linkage& linkage = *module_.linkage();
        const GaugeHeader& header = *gauge_.header;
        call("lifecycle.services", "module_init", module_init, linkage.module_init);
        call("lifecycle.install", "install", install, header.install, module_.resource_handle());
        call("lifecycle.elements", "initialize", initialize, header.initialize);
        for (int i = 0; i < updates_per_session; ++i) {
            // The empty entry is made first so that call() can fill it through a reference.
            // Nothing is added to the vector while that reference is in use, so it stays valid.
            updates.emplace_back();
            call("lifecycle.elements", "update", updates.back(), header.update);
        }
        for (const std::uint32_t phase : generate_phases) {
            generates.emplace_back();
            call("lifecycle.generate", "generate", generates.back(), header.generate, phase);
        }
        call("lifecycle.elements", "draw", draw, header.draw);
        for (const std::uint32_t result : query_results) {
            // Set before the call, because it is what QueryElements will return during it. Both
            // the routine's own return value and its recorded calls are kept, so check_query can
            // compare the two ends.
            services_.query_result = result;
            queries.emplace_back();
            queries.back().first = call("lifecycle.query", "query", queries.back().second, header.query);
        }
        services_.query_result = 0;
        // At this point the gauge is initialized and drawn but not yet killed, so its variables
        // can still be used by whatever is run here.
        if (between) between(*this);
        call("lifecycle.kill", "kill", kill, header.kill);
        call("lifecycle.services", "module_deinit", module_deinit, linkage.module_deinit);
        // Takes the table away again: the services belong to the caller and may be destroyed
        // before the module is unloaded, as they are in cycles().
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
        // The crash line gets the input and the precision as well, while the faults below are
        // built from `what` alone or with the precision. Putting the input into a fault would make
        // each text different, and Faults could no longer fold the repeats.
        const std::string where = what + input_note + " at " + precision.name;
        now_running(check_override_ != nullptr ? check_override_ : check, where);
        services_.calls.clear();
        // The word is set as the last step before the call and read as the first step after it,
        // then the tool's own is put back before any text is built. Other work in between would
        // run at the precision under test or could change the word being measured.
        if (precision.control) set_x87_control_word(*precision.control);
        const auto called = checked_call(routine, arguments...);
        const std::uint16_t after = precision.control ? x87_control_word() : 0;
        if (precision.control) set_x87_control_word(tool_control_);
        // A copy, because the recorder's list is cleared at the start of the next call. It also
        // replaces whatever the caller's vector held.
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
        // A void routine has no result to hand on, and the return statement must not be compiled
        // for it.
        if constexpr (!std::is_void_v<R>) return called.result;
    }

    // Every entry called, in order, by name: two loads' sessions compare alike.
    std::vector<std::string> entry_names() const {
        std::vector<std::string> names;
        // Names only, without arguments: the module may be loaded at another address next time,
        // and then the pointers passed would differ even though the lifecycle is the same.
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
    // Both the entry and its arguments must match, so UpdateElements with another address fails.
    // For update, UpdateElements(root) followed by RefreshVariable passes, while the same two in
    // reverse are reported as calling RefreshVariable first. At most one fault is returned, the
    // earliest in the list.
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

// Goes through install's calls in order and fills `areas` on the way. That output matters as much
// as the faults: kill_faults uses it to decide whether an unregistering call is owed, and
// check_mouse_areas uses it to find the list.
Faults install_faults(const std::vector<ServiceCall>& calls, const Addresses& at, InstalledAreas& areas) {
    Faults faults;
    const ServiceCall first{"InstallElements", {at.root, at.resources}};
    if (calls.empty() || !(calls[0] == first)) {
        faults.add("install calls " + (calls.empty() ? std::string("nothing") : call_text(calls[0])) + " first, not " +
                   call_text(first));
    }
    // The first call has already been judged above, so the walk starts at the second; with no
    // calls the loop does not run.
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
            // Built from the list just handed over, so registering some other list does not count.
            // The accepted run is InstallMouseAreas(list, header, image size) directly followed by
            // RegisterMouseAreas(list, header); even a RefreshVariable between them is a fault.
            const ServiceCall registering{"RegisterMouseAreas", {areas.list, at.header}};
            if (i + 1 >= calls.size() || !(calls[i + 1] == registering)) {
                faults.add("the mouse areas are installed but not then registered: the next call is " +
                           (i + 1 < calls.size() ? call_text(calls[i + 1]) : std::string("none")) + ", not " +
                           call_text(registering));
            } else {
                areas.registered = true;
                // Steps over the registering call that has just been matched. Otherwise the next
                // turn would report it as registering areas that were never installed.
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
    // Looked up by name alone, unlike KillElements above, so that a call with the wrong list or
    // header is found and can be reported as wrong rather than as absent.
    const auto unregister_at = std::find_if(calls.begin(), calls.end(),
                                            [](const ServiceCall& c) { return c.entry == "UnregisterMouseAreas"; });
    if (areas.registered) {
        if (unregister_at == calls.end()) {
            faults.add("kill does not unregister the mouse areas that install registered (it calls " +
                       calls_text(calls) + "): the host would keep them live for a gauge that is gone");
        } else if (!(*unregister_at == unregistering)) {
            // The order is compared by position in the list. If KillElements was never called,
            // kill_at is the end and every real call lies before it, so the missing call is
            // reported without an order fault on top.
            faults.add("kill calls " + call_text(*unregister_at) + ", not " + call_text(unregistering));
        } else if (unregister_at > kill_at) {
            faults.add("kill unregisters the mouse areas after KillElements; they must go first");
        }
    } else if (unregister_at != calls.end()) {
        faults.add("kill calls " + call_text(*unregister_at) + " for mouse areas install never registered");
    }
    for (const auto& c : calls) {
        // KillElements is compared with its argument here, so one made with an address other than
        // the root is reported as an extra call, besides the fault that the right one is missing.
        if (!(c == killing) && c.entry != "UnregisterMouseAreas" && !own_step_entry(c.entry)) {
            faults.add("kill also calls " + call_text(c));
        }
    }
    return faults;
}

// ---------------------------------------------------------------- the module under test

}  // namespace

struct Verdict {
    Outcome outcome = Outcome::passed;
    std::string detail;
};

namespace {

Verdict verdict(const Faults& faults, std::string passed_detail) {
    // The passing detail is used only when there are no faults, so callers may word it as if
    // everything held.
    if (faults.empty()) return {Outcome::passed, std::move(passed_detail)};
    return {Outcome::failed, faults.text()};
}

const char* const no_x87 = "this build has no x87 control word (its doubles are SSE2's)";

}  // namespace

// What the checks of one run share: the module, loaded once and held
// against the host's loading rules, and the work several checks read (the
// load and unload cycles; one lifecycle at each x87 precision with the
// callbacks called in it), each done when a check first asks for it.
class CheckSubject {
public:
    // The control word is read here, before this subject loads a module, so it is the tool's own.
    // Later calls return to this value rather than to whatever a routine left behind. The request
    // is held by reference and must outlive the subject.
    explicit CheckSubject(const CheckRequest& request)
        : request(request), tool_control(has_x87_control ? x87_control_word() : 0) {}

    const CheckRequest& request;
    const std::uint16_t tool_control;

    // Loads the module if it is not loaded. False only if it cannot be.
    bool open(std::string& error) {
        if (module_) return true;
        now_running("records", "loading the module");
        module_ = host::LoadedModule::open(request.module, error);
        if (!module_) return false;
        view_ = host::view_of(*module_);
        // The steps depend on each other: the records are checked through the view, and
        // writability is tested only for records that hold. A module that breaks the rules stays
        // loaded and true is returned, so that check_records can report the problem kept here.
        gauge_ = host::check_module_records(view_, {}, problem_);
        writable_ = gauge_ && host::check_host_written(view_, *gauge_, writable_problem_);
        return true;
    }

    // Whether the routines may be called: the records hold and the host
    // can write where it must.
    bool callable() const { return gauge_ && writable_; }
    const host::ModuleProblem& writable_problem() const { return writable_problem_; }

    // Whether `size` bytes at `record` lie in a writable part of the image
    // (true where the loader cannot tell).
    bool writable(const void* record, std::size_t size) const {
        if (view_.parts.empty()) return true;
        const auto* begin = static_cast<const std::byte*>(record);
        // The whole record has to fit in one writable part. One that starts in a writable part and
        // runs past its end counts as not writable.
        return std::any_of(view_.parts.begin(), view_.parts.end(), [&](const host::ModulePart& part) {
            return part.writable && begin >= part.bytes.data() && begin + size <= part.bytes.data() + part.bytes.size();
        });
    }

    // The checked gauge; null when the records break the host's rules.
    const host::CheckedGauge* gauge() const { return gauge_ ? &*gauge_ : nullptr; }
    const host::ModuleProblem& problem() const { return problem_; }
    host::LoadedModule& module() { return *module_; }
    const host::ModuleView& view() const { return view_; }

    // Unloads the module, so that the load and unload cycles hold its only
    // copy; the next open() loads it afresh.
    void release() {
        // The order matters: the sessions in the drive refer to the gauge and the module, and the
        // gauge and the view describe the loaded image, so the module goes last. Dropping the
        // drive also means the next drive() repeats the lifecycle on the fresh load.
        drive_.reset();
        gauge_.reset();
        view_ = {};
        module_.reset();
    }

    struct Cycles {
        Faults loading, control;
    };
    const Cycles& cycles();

    // Stays at one heap address for its whole life. The sessions refer to `services`,
    // `at.image_size` is an address inside it, and the refresh function captures the object by
    // reference, so a copy or a move would leave all of these pointing at the old one.
    struct Drive {
        RecordingServices services;
        Addresses at{};
        std::vector<CallbackUnderTest> callbacks;
        std::vector<double> inputs;
        std::vector<Precision> all;
        // results[callback][input][precision], as bits.
        std::vector<std::vector<std::vector<std::uint64_t>>> results;
        std::vector<std::unique_ptr<Session>> sessions;  // one per precision; the first also calls the callbacks
        InstalledAreas areas;
        Faults read_only_variables;  // variables the gauge's own code hands RefreshVariable in read-only memory
        const Session& first() const { return *sessions.front(); }
    };
    const Drive& drive();

private:
    std::unique_ptr<host::LoadedModule> module_;
    host::ModuleView view_;
    std::optional<host::CheckedGauge> gauge_;
    host::ModuleProblem problem_;
    bool writable_ = false;
    host::ModuleProblem writable_problem_;
    std::optional<Cycles> cycles_;
    std::unique_ptr<Drive> drive_;
};

namespace {

Verdict check_records(CheckSubject& subject) {
    if (subject.gauge() == nullptr) {
        return {Outcome::failed,
                std::string(host::check_name(subject.problem().check)) + ": " + subject.problem().message};
    }
    return {Outcome::passed, "the host's loading rules hold"};
}

Verdict check_writable(CheckSubject& subject) {
    // run_checks lets this check through when the host cannot write, since reporting that is its
    // job. The test comes before drive(), which calls the module's routines and needs a valid
    // gauge.
    if (!subject.callable()) {
        return {Outcome::failed, std::string(host::check_name(subject.writable_problem().check)) + ": " +
                                     subject.writable_problem().message};
    }
    if (subject.view().parts.empty()) return {Outcome::skipped, "the loader cannot tell the image's protection"};
    const auto& drive = subject.drive();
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
    const auto& drive = subject.drive();
    // A local copy for install_faults to fill, since the drive is constant here. The recorded
    // calls are the same, so it comes out equal to the one drive() stored.
    InstalledAreas areas;
    return verdict(install_faults(drive.first().install, drive.at, areas),
                   areas.registered ? "InstallElements with the root, then the mouse areas installed and registered"
                                    : "InstallElements with the root; the gauge installs no mouse areas");
}

Verdict check_elements(CheckSubject& subject) {
    const auto& drive = subject.drive();
    const Session& first = drive.first();
    const auto root = drive.at.root;
    Faults faults;
    const auto note = [&](std::optional<std::string> fault) {
        if (fault) faults.add(*fault);
    };
    note(element_call_fault(first.initialize, {"InitializeElements", {root}}, "initialize"));
    // Each update is judged on its own, so a gauge that goes wrong only on its second call is
    // still caught. Repeats of one text fold into one fault.
    for (const auto& update : first.updates) note(element_call_fault(update, {"UpdateElements", {root}}, "update"));
    note(element_call_fault(first.draw, {"DrawElements", {root}}, "draw"));
    return verdict(faults, "initialize, update and draw each call their service with the root");
}

Verdict check_query(CheckSubject& subject) {
    const auto& drive = subject.drive();
    const Session& first = drive.first();
    Faults faults;
    for (std::size_t i = 0; i < first.queries.size(); ++i) {
        const auto& [result, calls] = first.queries[i];
        if (const auto fault = element_call_fault(calls, {"QueryElements", {drive.at.root}}, "query")) {
            faults.add(*fault);
        }
        // Judged separately from the call itself: a routine may call QueryElements correctly and
        // still return something else. A query that returned 1 throughout would pass this test
        // only for the second value.
        if (result != query_results[i]) {
            faults.add("query returns " + hex(result) + " where QueryElements returned " + hex(query_results[i]));
        }
    }
    return verdict(faults, "QueryElements' result handed back unaltered, for " +
                               std::to_string(std::size(query_results)) + " results");
}

Verdict check_generate(CheckSubject& subject) {
    const auto& drive = subject.drive();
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
    const auto& drive = subject.drive();
    return verdict(kill_faults(drive.first().kill, drive.at, drive.areas),
                   drive.areas.registered ? "the mouse areas unregistered, then KillElements with the root"
                                          : "KillElements with the root, no mouse area call");
}

Verdict check_services(CheckSubject& subject) {
    Faults faults;
    // Looks at the sessions of every precision, not just the first. A call to an unused slot made
    // from a callback was noted in the first session and arrives with the merge.
    for (const auto& session : subject.drive().sessions) {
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

Verdict check_mouse_areas(CheckSubject& subject) {
    const auto& drive = subject.drive();
    // The address was recorded during install and leads into the loaded module, so it can be read
    // only while that module stays loaded.
    if (drive.areas.list == 0) return {Outcome::skipped, "the gauge installs no mouse area list"};
    host::ModuleProblem problem;
    std::vector<MouseArea> copy;
    if (!host::check_mouse_areas(subject.view(), reinterpret_cast<const MouseArea*>(drive.areas.list), problem, copy)) {
        return {Outcome::failed, std::string(host::check_name(problem.check)) + ": " + problem.message};
    }
    return {Outcome::passed, std::to_string(copy.size()) + " entries"};
}

std::string routines_covered(const CheckSubject::Drive& drive) {
    // The nine are module_init, install, initialize, update, generate, draw, query, kill and
    // module_deinit, which is the set Session::run calls. A routine added there changes this
    // number.
    return "9 routines and " + counted(drive.callbacks.size(), "callback");
}

Verdict check_stack(CheckSubject& subject) {
    if (!measures_stack) {
        return {Outcome::skipped,
                "the stack pointer is measured in the 32-bit build, where every routine pops its own arguments"};
    }
    const auto& drive = subject.drive();
    Faults faults;
    for (const auto& session : drive.sessions) faults.merge(session->stack_faults);
    return verdict(faults, routines_covered(drive));
}

Verdict check_x87_routines(CheckSubject& subject) {
    if (!has_x87_control) return {Outcome::skipped, no_x87};
    const auto& drive = subject.drive();
    Faults faults;
    for (const auto& session : drive.sessions) faults.merge(session->control_faults);
    return verdict(faults, routines_covered(drive) + ", each at precision 24, 53 and 64");
}

Verdict check_callback_inputs(CheckSubject& subject) {
    const auto& drive = subject.drive();
    if (drive.callbacks.empty()) return {Outcome::skipped, "the gauge has no callbacks"};
    // Getting this far is the pass: the calls were made in drive(), and a callback that crashed
    // would have ended the process with a line naming callbacks.inputs. There is nothing left to
    // compare.
    return {Outcome::passed, counted(drive.callbacks.size(), "callback") + ", " + std::to_string(drive.inputs.size()) +
                                 " values each (seed " + std::to_string(subject.request.seed) + ")"};
}

// The simulator's quantities that needles read do not fall below zero: a
// callback may follow a negative value past the scale (the airspeed needle
// does, for an aircraft rolling backwards).
Verdict check_callback_range(CheckSubject& subject) {
    const auto& drive = subject.drive();
    if (drive.callbacks.empty()) return {Outcome::skipped, "the gauge has no callbacks"};
    Faults range;
    bool any_table = false;
    for (std::size_t c = 0; c < drive.callbacks.size(); ++c) {
        const CallbackUnderTest& callback = drive.callbacks[c];
        if (!callback.has_table) continue;
        any_table = true;
        std::vector<std::string> examples;
        std::size_t outside = 0;
        for (std::size_t k = 0; k < drive.inputs.size(); ++k) {
            // Neither -0 nor a NaN is less than 0, so both are still tried.
            if (drive.inputs[k] < 0) continue;
            // Takes the result at the first precision; differences between precisions are
            // check_callback_precision's concern. With a table from 0 to 200, a result of 200
            // passes, 200.5 counts as outside and a NaN is accepted.
            const double r = double_of(drive.results[c][k].front());
            if (std::isnan(r) || (r >= callback.lowest && r <= callback.highest)) continue;
            ++outside;
            if (examples.size() < faults_shown) examples.push_back(exact(r) + " for " + exact(drive.inputs[k]));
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
    const auto& drive = subject.drive();
    if (drive.callbacks.empty()) return {Outcome::skipped, "the gauge has no callbacks"};
    Faults precision;
    for (std::size_t c = 0; c < drive.callbacks.size(); ++c) {
        std::size_t differing = 0;
        std::string example;
        for (std::size_t k = 0; k < drive.inputs.size(); ++k) {
            const auto& by_precision = drive.results[c][k];
            for (std::size_t p = 1; p < by_precision.size(); ++p) {
                const double a = double_of(by_precision[0]);
                const double b = double_of(by_precision[p]);
                // Compared by bits, so 0 against -0 counts as a difference. Two NaNs count as
                // equal whatever their payloads.
                if (by_precision[p] == by_precision[0] || (std::isnan(a) && std::isnan(b))) continue;
                if (example.empty()) {
                    example = exact(drive.inputs[k]) + " gives " + exact(a) + " at " + drive.all[0].name + " but " +
                              exact(b) + " at " + drive.all[p].name;
                }
                ++differing;
                // One differing precision is enough, so each input is counted once at most: a
                // value that differs at both 53 and 64 adds 1, not 2. The first difference found
                // supplies the example.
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

// Every check, in the order they run and are reported. A name is stable:
// scripts and --only select by it, and by its group before the dot.
constexpr ModuleCheckInfo check_list[] = {
    {"records", "the host's loading rules: linkage, header, element tree, calibration tables, bitmaps", check_records},
    {"writable",
     "every record the host writes into lies in writable memory: ImportTable, the header, the elements, the "
     "calibration tables, the variables the gauge's own code refreshes",
     check_writable},
    {"load_unload", "loaded, driven through its lifecycle and unloaded three times, alike each time",
     check_load_unload},
    {"load_unload.x87", "loading and unloading leave the host's x87 control word as it was", check_load_unload_x87},
    {"lifecycle.install",
     "InstallElements with the root first; mouse areas installed with the background's size, then registered",
     check_install},
    {"lifecycle.elements", "initialize, update and draw call their element service with the root", check_elements},
    {"lifecycle.query", "query hands back what QueryElements returned", check_query},
    {"lifecycle.generate", "generate passes its phase on unchanged", check_generate},
    {"lifecycle.kill", "kill unregisters the mouse areas install registered, before KillElements", check_kill},
    {"lifecycle.services",
     "no slot of the services table but the twelve in use is called; module_init and module_deinit call nothing",
     check_services},
    {"mouse_areas", "the host's rules for the mouse area list that install hands over", check_mouse_areas},
    {"stack", "every routine and callback leaves the stack pointer where it found it", check_stack},
    {"x87.routines", "every routine and callback gives the host's x87 control word back, at precision 24, 53 and 64",
     check_x87_routines},
    {"callbacks.inputs",
     "every callback returns from seeded random values and from 0, -0, NaN, the infinities, huge and subnormal "
     "values",
     check_callback_inputs},
    {"callbacks.range", "a needle's callback returns a value within its calibration table, or a NaN",
     check_callback_range},
    {"callbacks.precision", "every callback returns the same bits at x87 precision 24, 53 and 64",
     check_callback_precision},
};

}  // namespace

const CheckSubject::Cycles& CheckSubject::cycles() {
    if (cycles_) return *cycles_;
    // The shared copy has to go first. While it was still held, opening the file again could
    // return the image already in memory, and unloading would not really remove it.
    release();
    cycles_.emplace();
    const auto all = precisions();
    std::vector<std::string> first_calls;
    for (int cycle = 0; cycle < load_unload_cycles; ++cycle) {
        const std::string which = "load " + std::to_string(cycle + 1);
        const Precision precision = all[static_cast<std::size_t>(cycle) % all.size()];
        const auto set_control = [&] {
            if (precision.control) set_x87_control_word(*precision.control);
        };
        const auto control_kept = [&](const char* when) {
            if (!precision.control) return;
            // The word is read before anything else and the tool's own is restored before the
            // message is built, so the formatting does not run at the module's precision.
            const std::uint16_t after = x87_control_word();
            set_x87_control_word(tool_control);
            if (after != *precision.control) {
                cycles_->control.add(std::string(when) + " at " + precision.name + " leaves the control word " +
                                     hex(after, 4) + " (it was " + hex(*precision.control, 4) + ")");
            }
        };
        now_running("load_unload", which);
        set_control();
        std::string why;
        auto module = host::LoadedModule::open(request.module, why);
        // Comes before the test for success, so that the tool's control word is back in place on
        // the path where loading failed too.
        control_kept("loading");
        if (!module) {
            cycles_->loading.add(which + ": " + why);
            break;
        }
        host::ModuleProblem problem;
        const auto gauge = host::check_module_records(host::view_of(*module), {}, problem);
        if (!gauge) {
            cycles_->loading.add(which + ": " + problem.message);
            break;
        }
        {
            RecordingServices services;
            // The inner block ends the session and its services before the unload below. Only the
            // names of the calls are carried out of it, in vectors of their own, so nothing kept
            // refers to the unloaded module.
            Session session(*module, *gauge, services, precision, tool_control, "load_unload");
            session.run();
            const auto calls = session.entry_names();
            if (cycle == 0) {
                // The first load sets the pattern, and each later one is compared with it, not
                // with the one before it.
                first_calls = calls;
            } else if (calls != first_calls) {
                cycles_->loading.add(which + ": the lifecycle calls other services than at the first load");
            }
        }
        now_running("load_unload", "unloading after " + which);
        set_control();
        // The unload happens here, between setting the control word and reading it back, and not
        // at the end of the loop body where it could not be measured.
        module.reset();
        control_kept("unloading");
    }
    return *cycles_;
}

const CheckSubject::Drive& CheckSubject::drive() {
    if (drive_) return *drive_;
    std::string error;
    open(error);  // the run loaded it once already; a second load that fails shows in the routines' checks
    drive_ = std::make_unique<Drive>();
    Drive& d = *drive_;
    const host::CheckedGauge& gauge = *gauge_;
    d.at = {
        .root = reinterpret_cast<std::uintptr_t>(gauge.header->root_list[0]),
        .header = reinterpret_cast<std::uintptr_t>(gauge.header),
        .resources = module_->resource_handle(),
        .image_size = reinterpret_cast<std::uintptr_t>(&d.services.background_image) + 4,
    };
    // Filled before any routine runs, because some faults are worded during the calls. The list is
    // replaced as a whole, since addresses from an earlier load may no longer apply.
    address_names = {
        {d.at.root, "root"}, {d.at.header, "header"}, {d.at.resources, "resources"}, {d.at.image_size, "image size"}};
    d.callbacks = callbacks_of(gauge);
    d.inputs = callback_inputs(request.seed);
    d.all = precisions();
    // One empty list for each callback and input; call_callbacks then appends the results in the
    // order of `all`, which makes the third index the precision.
    d.results.assign(d.callbacks.size(), std::vector<std::vector<std::uint64_t>>(d.inputs.size()));
    // The host writes a variable's value when it refreshes it; one in
    // read-only memory is told, not written.
    d.services.refresh = [this, &d](ModuleVariable& variable) {
        if (writable(&variable, sizeof variable)) {
            // The same value is put back, so a callback that refreshes its own variable still sees
            // the input under test.
            variable.value = variable.value;
            return;
        }
        d.read_only_variables.add("the variable " + std::to_string(variable.id) +
                                  " that the gauge's own code hands RefreshVariable lies in read-only memory: the "
                                  "host writes its value there");
    };

    const auto call_callbacks = [&d](Session& session) {
        for (std::size_t c = 0; c < d.callbacks.size(); ++c) {
            const CallbackUnderTest& callback = d.callbacks[c];
            // Kept so that kill and the later sessions find the variable as the lifecycle left it,
            // not holding the last random input.
            const double kept = callback.variable->value;
            for (std::size_t k = 0; k < d.inputs.size(); ++k) {
                for (const Precision& precision : d.all) {
                    // Set again for every precision, because the callback may have changed its
                    // variable during the call before. Without this, the results could differ
                    // between precisions for a reason that has nothing to do with precision.
                    callback.variable->value = d.inputs[k];
                    std::vector<ServiceCall> calls;
                    session.input_note = " with " + exact(d.inputs[k]);
                    const double result = session.call_at(precision, "callbacks.inputs", callback.name + "'s callback",
                                                          calls, callback.routine, callback.variable);
                    d.results[c][k].push_back(bits_of(result));
                }
            }
            callback.variable->value = kept;
        }
        // The kill that follows in the same session would otherwise carry the last input in its
        // crash line.
        session.input_note.clear();
    };
    for (std::size_t p = 0; p < d.all.size(); ++p) {
        d.sessions.push_back(std::make_unique<Session>(*module_, gauge, d.services, d.all[p], tool_control));
        // The callbacks already go through all precisions by themselves, so one session is enough.
        // A second would append further results for each input, and check_callback_precision would
        // then index past the end of `all`.
        d.sessions.back()->run(p == 0 ? std::function<void(Session&)>(call_callbacks)
                                      : std::function<void(Session&)>());
    }
    for (const auto& c : d.first().install) {
        if (c.entry == "InstallMouseAreas") address_names.emplace_back(c.arguments[0], "mouse areas");
    }
    // Called for what it writes to `d.areas`; the faults it returns are left for check_install,
    // which works them out again under its own name.
    install_faults(d.first().install, d.at, d.areas);
    return d;
}

namespace {

bool selected(const CheckRequest& request, std::string_view name) {
    if (request.only.empty()) return true;
    return std::any_of(request.only.begin(), request.only.end(),
                       [&](const std::string& o) { return selects(o, name); });
}

std::optional<CheckReport> run_checks(const CheckRequest& request, std::string& error) {
    CheckReport report{.module = request.module, .seed = request.seed, .outcomes = {}};
    CheckSubject subject(request);
    // A file that cannot be loaded at all gives no report, only `error`. A module that loads but
    // breaks the rules goes on and gets a report with its failures and skips.
    if (!subject.open(error)) return std::nullopt;
    for (const ModuleCheckInfo& check : check_list) {
        if (!selected(request, check.name)) continue;
        if (!subject.open(error)) return std::nullopt;  // the load and unload cycles leave it unloaded
        Verdict result;
        // Tested before callable(), which is also false without a gauge, so that the reason given
        // is the broken records and not the memory protection. The records check itself always
        // runs when selected.
        if (check.name != "records" && subject.gauge() == nullptr) {
            result = {Outcome::skipped,
                      "the module breaks the host's loading rules (records), so none of its routines is called"};
        } else if (check.name != "records" && check.name != "writable" && !subject.callable()) {
            result = {Outcome::skipped,
                      "the host could not write into the module's records (writable), so none of its "
                      "routines is called"};
        } else {
            // A general note until the check makes a call of its own. The names are string
            // literals, so data() ends in a null character as the crash line's format needs.
            now_running(check.name.data(), "the check");
            result = check.run(subject);
        }
        report.outcomes.push_back({.name = check.name, .outcome = result.outcome, .detail = std::move(result.detail)});
        // Told as soon as each check is done, so the outcomes so far have been handed over if a
        // later check crashes and no report is returned.
        if (request.on_outcome) request.on_outcome(report.outcomes.back());
    }
    return report;
}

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
    // Reached only by a value that is none of the enumerators.
    return "";
}

std::optional<std::string> unknown_check_name(const std::vector<std::string>& only) {
    for (const auto& name : only) {
        // A word is known if it selects at least one check, by the same rule that selected()
        // applies, so a group such as "x87" is accepted though no check has exactly that name.
        // Only the first unknown word is returned, and an empty list has none.
        const bool known = std::any_of(std::begin(check_list), std::end(check_list),
                                       [&](const ModuleCheckInfo& c) { return selects(name, c.name); });
        if (!known) return name;
    }
    return std::nullopt;
}

std::optional<CheckReport> check_module_file(const CheckRequest& request, std::string& error) {
    // Installed before the module is loaded, because loading can already run the module's code.
    // The handlers apply to the whole process and stay in place after this returns.
    guard_crashes();
    return run_checks(request, error);
}

std::string report_json(const CheckReport& report) {
    int counts[3] = {};
    std::string checks;
    for (const auto& outcome : report.outcomes) {
        // The enumerator's value is the index, and the totals below read 0 as passed, 1 as failed
        // and 2 as skipped. Reordering Outcome would swap the totals without an error.
        ++counts[static_cast<int>(outcome.outcome)];
        // Spelled out here rather than taken from outcome_word, whose failing word is in capitals;
        // the JSON keeps all three in lower case.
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
