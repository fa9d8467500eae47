// The module under test and the work its checks share (the validator's own,
// for check_list.cpp and check_run.cpp): the module loaded once and held
// against the host's loading rules, the lifecycle driven as the host drives
// it (Session) with every call into the services recorded, the callbacks
// called with the inputs every one meets, and the faults found on the way.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "host/module_checks.h"
#include "host/module_loader.h"
#include "host/module_view_of.h"
#include "host/number_text.h"
#include "tools/wesk-panel/check/check.h"
#include "tools/wesk-panel/check/check_services.h"
#include "tools/wesk-panel/check/checked_call.h"

namespace wesk::panel_tool {

namespace checking {

inline constexpr int load_unload_cycles = 3;
inline constexpr std::size_t faults_shown = 3;

// ---------------------------------------------------------------- notes

// The module's code runs in a process of the validator's own (see
// check_module_file), which tells the validator what it is about to call,
// line by line, so that whatever the call does to the process, the
// validator can name the check, the routine, the input and the precision.
extern bool speaking;  // in such a process

// One field of a line: no tab or newline inside.
std::string field(std::string text);

// Before each call into the module: the check the routine answers to, the
// routine ("install", "callback", "load"), and the call as a reader says it.
void now_running(const char* owner, const char* routine, const std::string& call);

// ---------------------------------------------------------------- values

inline std::uint64_t bits_of(double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}
inline double double_of(std::uint64_t bits) {
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// ---------------------------------------------------------------- precision

struct Precision {
    std::optional<std::uint16_t> control;  // none: this build has no x87 control word to set
    const char* name;
};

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

// A call as a message gives it: the addresses named by what they are, so
// that a message reads the same from run to run wherever the module was
// loaded; and a list of calls, "nothing" if none.
std::string call_text(const ServiceCall& call);
std::string calls_text(const std::vector<ServiceCall>& calls);

// ---------------------------------------------------------------- callbacks

struct CallbackUnderTest {
    std::string name;  // "needle 3 (resource 0x1200)"
    ValueCallback routine = nullptr;
    ModuleVariable* variable = nullptr;
    bool has_table = false;  // a needle's: its results belong within the table
    double lowest = 0;
    double highest = 0;
};

// Every callback of the gauge's needles, sliders and icons.
std::vector<CallbackUnderTest> callbacks_of(const host::CheckedGauge& gauge);

// ---------------------------------------------------------------- driving

inline constexpr std::uint32_t query_results[] = {0u, 1u, 0x80000000u, 0xDEADBEEFu, 0xFFFFFFFFu};
inline constexpr std::uint32_t generate_phases[] = {0u, 1u, 7u, 0x7FFFFFFFu, 0xFFFFFFFFu};
inline constexpr int updates_per_session = 3;

// One pass through the lifecycle, as the host drives a gauge, with every
// routine called through the stack-measuring helper at one x87 precision.
// What each routine asked of the services is kept for the rules.
class Session {
public:
    Session(host::LoadedModule& module, const host::CheckedGauge& gauge, RecordingServices& services,
            Precision precision, std::uint16_t tool_control, bool moves_services = false)
        : module_(module),
          gauge_(gauge),
          services_(services),
          precision_(precision),
          tool_control_(tool_control),
          moves_services_(moves_services) {}

    std::vector<ServiceCall> module_init, install, initialize, draw, kill, module_deinit;
    std::vector<std::vector<ServiceCall>> updates;
    std::vector<std::vector<ServiceCall>> generates;                          // by generate_phases
    std::vector<std::pair<std::uint32_t, std::vector<ServiceCall>>> queries;  // by query_results
    Faults stack_faults, control_faults, unsupported, stale_faults;
    std::string input_note;  // what the routine is handed, for the line a crash leaves

    // The whole lifecycle; `between` runs after draw and query, before kill.
    // Without `full`, only install and initialize lead up to `between`.
    void run(const std::function<void(Session&)>& between = {}, bool full = true) {
        services_.activate();
        module_.import_table()->services = services_.table();
        const Linkage& linkage = *module_.linkage();
        const GaugeHeader& header = *gauge_.header;
        call("lifecycle.services", "module_init", module_init, linkage.module_init);
        call("lifecycle.install", "install", install, header.install, module_.resource_handle());
        call("lifecycle.elements", "initialize", initialize, header.initialize);
        for (int i = 0; full && i < updates_per_session; ++i) {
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
        const bool callback = what.ends_with("callback");
        now_running(check, callback ? "callback" : what.c_str(), where);
        services_.activate();
        services_.calls.clear();
        services_.stale_calls.clear();
        // The table moves before every call, and the place it left turns
        // away whoever calls through it: a module that kept the pointer.
        if (moves_services_) module_.import_table()->services = services_.move();
        if (precision.control) set_x87_control_word(*precision.control);
        const auto called = checked_call(routine, arguments...);
        const std::uint16_t after = precision.control ? x87_control_word() : 0;
        if (precision.control) set_x87_control_word(tool_control_);
        calls = services_.calls;
        if (called.stack_delta != 0) {
            stack_faults.add(what + " moves the stack pointer by " + std::to_string(called.stack_delta) +
                             " bytes (it must pop exactly its own arguments)");
        }
        if (!called.broken.empty()) stack_faults.add(what + " " + called.broken);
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
    std::uintptr_t root;
    std::uintptr_t header;
    std::uintptr_t resources;
    std::uintptr_t image_size;  // four bytes into the image record InstallElements hands the root
};

struct InstalledAreas {
    std::uintptr_t list = 0;  // the list InstallMouseAreas was handed; 0: none
    bool registered = false;
};

// What install did wrong, if anything; what it installed and registered
// goes into `areas`, for kill's rules.
Faults install_faults(const std::vector<ServiceCall>& calls, const Addresses& at, InstalledAreas& areas);

}  // namespace checking

// What the checks of one run share: the module, loaded once and held
// against the host's loading rules, and the work several checks read, each
// done when a check first asks for it: the load and unload cycles; one
// lifecycle at each x87 precision (the services table moved before every
// call); one install with every callback called at each precision.
class CheckSubject {
public:
    explicit CheckSubject(const CheckRequest& request)
        : request(request), tool_control(has_x87_control ? x87_control_word() : 0) {}

    const CheckRequest& request;
    const std::uint16_t tool_control;

    // Loads the module if it is not loaded. False only if it cannot be.
    bool open(std::string& error) {
        if (module_) return true;
        checking::now_running("load", "load", "loading the module");
        module_ = host::LoadedModule::open(request.module, error);
        if (!module_) return false;
        view_ = host::view_of(*module_);
        gauge_ = host::check_module_records(view_, {}, problem_);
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
        return std::any_of(view_.parts.begin(), view_.parts.end(), [&](const host::ModulePart& part) {
            return part.writable && begin >= part.bytes.data() && begin + size <= part.bytes.data() + part.bytes.size();
        });
    }

    // Unloads the module, so that the load and unload cycles hold its only
    // copy; the next open() loads it afresh.
    void release() {
        if (module_) checking::now_running("load_unload", "unload", "unloading the module");
        lifecycle_.reset();
        callbacks_.reset();
        gauge_.reset();
        view_ = {};
        module_.reset();
    }

    struct Cycles {
        checking::Faults loading, control;
    };
    const Cycles& cycles();

    struct Lifecycle {
        RecordingServices services;
        checking::Addresses at{};
        std::vector<std::unique_ptr<checking::Session>> sessions;  // one per precision
        checking::InstalledAreas areas;
        checking::Faults
            read_only_variables;  // variables the gauge's own code hands RefreshVariable in read-only memory
        const checking::Session& first() const { return *sessions.front(); }
    };
    const Lifecycle& lifecycle();

    struct Callbacks {
        RecordingServices services;
        std::vector<checking::CallbackUnderTest> callbacks;
        std::vector<checking::Precision> all;
        std::vector<std::vector<double>> inputs;  // by callback
        std::size_t dial_inputs = 0;              // of them, found on the dial
        // results[callback][input][precision], as bits.
        std::vector<std::vector<std::vector<std::uint64_t>>> results;
        std::unique_ptr<checking::Session> session;
    };
    const Callbacks& callbacks();

private:
    // The host writes a variable's value when it refreshes it; one in
    // read-only memory is told, not written.
    void refresh_writably(RecordingServices& services, checking::Faults* read_only) {
        services.refresh = [this, read_only](ModuleVariable& variable) {
            if (writable(&variable, sizeof variable)) {
                variable.value = variable.value;
                return;
            }
            if (read_only == nullptr) return;
            read_only->add("the variable " + std::to_string(variable.id) +
                           " that the gauge's own code hands RefreshVariable lies in read-only memory: the host "
                           "writes its value there");
        };
    }

    std::unique_ptr<host::LoadedModule> module_;
    host::ModuleView view_;
    std::optional<host::CheckedGauge> gauge_;
    host::ModuleProblem problem_;
    bool writable_ = false;
    host::ModuleProblem writable_problem_;
    std::optional<Cycles> cycles_;
    std::unique_ptr<Lifecycle> lifecycle_;
    std::unique_ptr<Callbacks> callbacks_;
};

}  // namespace wesk::panel_tool
