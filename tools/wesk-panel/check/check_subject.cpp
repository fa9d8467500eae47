#include "tools/wesk-panel/check/check_subject.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "host/module_view_of.h"
#include "tools/wesk-panel/check/check_process.h"

namespace wesk::panel_tool {

namespace checking {

bool speaking = false;

std::string field(std::string text) {
    for (char& c : text) {
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    }
    return text;
}

void now_running(const char* owner, const char* routine, const std::string& call) {
    if (speaking) write_line("call\t" + field(owner) + "\t" + routine + "\t" + field(call));
}

namespace {

// The addresses a call may be handed, by what they are.
std::vector<std::pair<std::uintptr_t, std::string>> address_names;

std::string argument_text(std::uintptr_t argument) {
    for (const auto& [address, name] : address_names) {
        if (address == argument) return name;
    }
    return hex(static_cast<std::uint32_t>(argument));
}

}  // namespace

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

std::vector<CallbackUnderTest> callbacks_of(const host::CheckedGauge& gauge) {
    std::vector<CallbackUnderTest> found;
    for (std::size_t i = 0; i < gauge.elements.size(); ++i) {
        ElementHeader* e = gauge.elements[i].header;
        const std::string label = host::element_name(i, *e);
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

}  // namespace checking

namespace {

using namespace checking;

constexpr std::size_t random_value_count = 256;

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

std::vector<Precision> precisions() {
    if (!has_x87_control) return {{std::nullopt, "the default precision"}};
    return {{x87_precision_24, "precision 24"}, {x87_precision_53, "precision 53"}, {x87_precision_64, "precision 64"}};
}

// Inputs whose results fall inside a needle's dial: found on a grid of
// magnitudes of either sign, then spread evenly between the least and the
// greatest of them, a third of a step off the grid. They are the same at
// every seed, so a result that depends on the x87 precision is caught
// wherever the dial reads it, not only where a random value happens to land.
constexpr int dial_input_count = 64;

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

// ---------------------------------------------------------------- load and unload

void set_control(const Precision& precision) {
    if (precision.control) set_x87_control_word(*precision.control);
}

// Whether loading or unloading (`when`) at `precision` gave the control
// word back as it was handed; the tool's own is set again either way.
void note_control_kept(const Precision& precision, std::uint16_t tool_control, const char* when, Faults& faults) {
    if (!precision.control) return;
    const std::uint16_t after = x87_control_word();
    set_x87_control_word(tool_control);
    if (after != *precision.control) {
        faults.add(std::string(when) + " at " + precision.name + " leaves the control word " + hex(after, 4) +
                   " (it was " + hex(*precision.control, 4) + ")");
    }
}

// The services a freshly loaded module calls through one lifecycle, by name.
std::vector<std::string> lifecycle_entries(host::LoadedModule& module, const host::CheckedGauge& gauge,
                                           const Precision& precision, std::uint16_t tool_control,
                                           const std::string& which) {
    RecordingServices services;
    Session session(module, gauge, services, precision, tool_control);
    session.input_note = " (" + which + ")";
    session.run();
    return session.entry_names();
}

// One cycle (`which`: "load 2"): the module loaded at `precision`, driven
// from install to kill and unloaded, its calls held against the first
// cycle's (`first_calls`, none before it). False, with the fault in
// `found`, when the module cannot be loaded or its records fail: no
// further cycle is tried.
bool load_drive_unload(const std::string& path, const std::string& which, const Precision& precision,
                       std::uint16_t tool_control, std::optional<std::vector<std::string>>& first_calls,
                       CheckSubject::Cycles& found) {
    now_running("load_unload", "load", which + " at " + precision.name);
    set_control(precision);
    std::string why;
    auto module = host::LoadedModule::open(path, why);
    note_control_kept(precision, tool_control, "loading", found.control);
    if (!module) {
        found.loading.add(which + ": " + why);
        return false;
    }
    host::ModuleProblem problem;
    const auto gauge = host::check_module_records(host::view_of(*module), {}, problem);
    if (!gauge) {
        found.loading.add(which + ": " + problem.message);
        return false;
    }
    const auto calls = lifecycle_entries(*module, *gauge, precision, tool_control, which);
    if (!first_calls) {
        first_calls = calls;
    } else if (calls != *first_calls) {
        found.loading.add(which + ": the lifecycle calls other services than at the first load");
    }
    now_running("load_unload", "unload", "unloading after " + which + " at " + precision.name);
    set_control(precision);
    module.reset();
    note_control_kept(precision, tool_control, "unloading", found.control);
    return true;
}

// ---------------------------------------------------------------- the callbacks called

// `callback`'s result for `input` at `precision`, the input left in its variable.
double call_with(Session& session, const CallbackUnderTest& callback, const Precision& precision, double input) {
    callback.variable->value = input;
    std::vector<ServiceCall> calls;
    session.input_note = " with " + exact(input);
    return session.call_at(precision, "callbacks.inputs", callback.name + "'s callback", calls, callback.routine,
                           callback.variable);
}

// The inputs whose results fall inside `callback`'s dial (its needle's
// calibration table), found at the `usual` precision; none for a callback
// without a table.
std::vector<double> inputs_on_dial(Session& session, const CallbackUnderTest& callback, const Precision& usual) {
    std::vector<double> on_dial;
    for (const double v : probe_grid()) {
        const double r = call_with(session, callback, usual, v);
        if (r > callback.lowest && r < callback.highest) on_dial.push_back(v);
    }
    if (!on_dial.empty()) {
        const auto [least, greatest] = std::minmax_element(on_dial.begin(), on_dial.end());
        const double from = *least;
        const double step = (*greatest - from) / dial_input_count;
        for (int i = 0; i < dial_input_count; ++i) on_dial.push_back(from + step * (i + 1.0 / 3.0));
    }
    return on_dial;
}

// Every callback called with the inputs every one meets (`common`), a
// needle's also with those on its dial, each at every precision; the
// results kept as bits in `d`, and each callback's variable left as it was.
void call_every_callback(Session& session, CheckSubject::Callbacks& d, const std::vector<double>& common) {
    const Precision& usual = d.all.size() > 1 ? d.all[1] : d.all[0];  // 53 bits where there is a choice
    for (const CallbackUnderTest& callback : d.callbacks) {
        const double kept = callback.variable->value;
        std::vector<double> inputs = common;
        if (callback.has_table) {
            const std::vector<double> on_dial = inputs_on_dial(session, callback, usual);
            d.dial_inputs += on_dial.size();
            inputs.insert(inputs.end(), on_dial.begin(), on_dial.end());
        }
        d.results.emplace_back();
        for (const double input : inputs) {
            d.results.back().emplace_back();
            for (const Precision& precision : d.all)
                d.results.back().back().push_back(bits_of(call_with(session, callback, precision, input)));
        }
        d.inputs.push_back(std::move(inputs));
        callback.variable->value = kept;
    }
    session.input_note.clear();
}

}  // namespace

const CheckSubject::Cycles& CheckSubject::cycles() {
    if (cycles_) return *cycles_;
    release();
    cycles_.emplace();
    const auto all = precisions();
    std::optional<std::vector<std::string>> first_calls;
    for (int cycle = 0; cycle < load_unload_cycles; ++cycle) {
        const std::string which = "load " + std::to_string(cycle + 1);
        const Precision precision = all[static_cast<std::size_t>(cycle) % all.size()];
        if (!load_drive_unload(request.module, which, precision, tool_control, first_calls, *cycles_)) break;
    }
    return *cycles_;
}

const CheckSubject::Lifecycle& CheckSubject::lifecycle() {
    if (lifecycle_) return *lifecycle_;
    std::string error;
    open(error);  // the run has loaded it once already
    lifecycle_ = std::make_unique<Lifecycle>();
    Lifecycle& d = *lifecycle_;
    const host::CheckedGauge& gauge = *gauge_;
    d.at = {
        .root = reinterpret_cast<std::uintptr_t>(gauge.header->root_list[0]),
        .header = reinterpret_cast<std::uintptr_t>(gauge.header),
        .resources = module_->resource_handle(),
        .image_size = reinterpret_cast<std::uintptr_t>(&d.services.background_image) + 4,
    };
    address_names = {
        {d.at.root, "root"}, {d.at.header, "header"}, {d.at.resources, "resources"}, {d.at.image_size, "image size"}};
    for (std::size_t i = 1; i < gauge.elements.size(); ++i) {
        address_names.emplace_back(reinterpret_cast<std::uintptr_t>(gauge.elements[i].header),
                                   host::element_name(i, *gauge.elements[i].header));
    }
    refresh_writably(d.services, &d.read_only_variables);
    for (const Precision& precision : precisions()) {
        d.sessions.push_back(std::make_unique<Session>(*module_, gauge, d.services, precision, tool_control, true));
        d.sessions.back()->run();
    }
    for (const auto& c : d.first().install) {
        if (c.entry == "InstallMouseAreas") address_names.emplace_back(c.arguments[0], "mouse areas");
    }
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
    d.session = std::make_unique<Session>(*module_, *gauge_, d.services, d.all[0], tool_control);
    d.session->run([&](Session& session) { call_every_callback(session, d, common); }, false);
    return d;
}

}  // namespace wesk::panel_tool
