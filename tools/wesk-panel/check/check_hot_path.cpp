/*
 * Runs a gauge's own code on the host's panel and judges it in two ways: by the calls it makes
 * while the host is waiting for a frame, and by whether its results change with the process's
 * locale. Both checks collect the callbacks of the gauge's needles, sliders and icons and feed
 * them a list of inputs through the elements' own variables. The first names the running routine
 * to the import hooks before each call, clears the name after it, and reads the recorded calls at
 * the end. The second compares raw bits and sets the process-wide locale back to "C" before it
 * compares.
 */
#include "tools/wesk-panel/check/check_hot_path.h"

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "host/number_text.h"
#include "tools/wesk-panel/check/check_on_panel.h"
#include "tools/wesk-panel/check/checked_call.h"
#include "tools/wesk-panel/check/hot_path_hooks.h"

namespace wesk::panel_tool {

namespace {

// Each update gives a variable one chance in four of a new value, so over 40 updates it changes
// about ten times.
constexpr int watched_updates = 40;

// `variable` points at the element's own field, not at a copy, so an entry may be used only while
// the module that holds the element stays loaded. A slider with callbacks on both axes gives two
// entries.
struct Callback {
    std::string name;  // "needle 2 (resource 0x1200)'s callback"
    ValueCallback routine;
    ModuleVariable* variable;
};

// The header's `kind` decides which element type it is cast to, so an element of another kind is
// passed over without a cast. Every name made here ends in "callback", and check_hot_path tells
// callbacks from updates by that ending.
std::vector<Callback> callbacks_of(const host::CheckedGauge& gauge) {
    std::vector<Callback> found;
    for (std::size_t i = 0; i < gauge.elements.size(); ++i) {
        ElementHeader* e = gauge.elements[i].header;
        const std::string name = host::element_name(i, *e);
        if (e->kind == kind_needle) {
            auto* needle = reinterpret_cast<NeedleElement*>(e);
            if (needle->callback) found.push_back({name + "'s callback", needle->callback, &needle->variable});
        } else if (e->kind == kind_slider) {
            auto* slider = reinterpret_cast<SliderElement*>(e);
            if (slider->x_callback) found.push_back({name + "'s x callback", slider->x_callback, &slider->x_variable});
            if (slider->y_callback) found.push_back({name + "'s y callback", slider->y_callback, &slider->y_variable});
        } else if (e->kind == kind_icon) {
            auto* icon = reinterpret_cast<IconElement*>(e);
            if (icon->callback) found.push_back({name + "'s callback", icon->callback, &icon->variable});
        }
    }
    return found;
}

// A callback called as the host calls it, with `input` in its variable;
// one that breaks the calling convention (stack's to tell) leaves the
// caller's stack and registers as they were.
double call_with(const Callback& c, double input) {
    // The variable belongs to the live gauge, which goes on to be updated and drawn. Without
    // putting the old value back, the last input tried, perhaps a NaN, would stay in the element.
    const double kept = c.variable->value;
    c.variable->value = input;
    const double result = checked_call(c.routine, c.variable).result;
    c.variable->value = kept;
    return result;
}

// Eleven fixed values and 64 random ones, 75 in all. A random one is at most 99999 / 7, about
// 14285.7, times a power of two from 1 to 256, so about 3.66 million. The same seed gives the same
// list, which lets check_locale match results by position.
std::vector<double> some_inputs(std::uint32_t seed) {
    std::vector<double> inputs = {
        0.0, -0.0, 1.0, -1.0, 0.5, 3.0, 100.0, 7200.0, 1e6, -273.15, std::numeric_limits<double>::quiet_NaN()};
    std::mt19937 random(seed);
    for (int i = 0; i < 64; ++i) inputs.push_back(std::ldexp(static_cast<double>(random() % 100000) / 7.0, i % 9));
    return inputs;
}

// Comparing bits tells -0 from 0 and lets a NaN equal itself, neither of which == on doubles does.
std::uint64_t bits_of(double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

}  // namespace

Verdict check_hot_path(host::LoadedModule& module, const host::CheckedGauge& gauge) {
    constexpr const char* owner = "hot_path";
    std::string error;
    const int hooked = hook_module_imports(module, error);
    if (hooked < 0) return {Outcome::skipped, error};
    std::string refused;
    auto on = GaugeOnPanel::open(module, owner, {}, false, refused);
    if (!on) return {Outcome::failed, refused};
    // The result is dropped on purpose: what was recorded while the gauge was being installed is
    // not to count against the routines watched below.
    take_watched_calls();
    const auto callbacks = callbacks_of(gauge);
    for (const auto& c : callbacks) {
        for (const double input : some_inputs(1)) {
            now_running(owner, "callback", c.name + " with " + exact(input));
            // The name's characters belong to `callbacks`, which outlives the watching. The
            // message for now_running is built before the watch starts.
            watch_routine(c.name.c_str());
            static_cast<void>(call_with(c, input));
            watch_routine(nullptr);
        }
    }
    std::mt19937 random(2);
    for (int i = 0; i < watched_updates; ++i) {
        // The values move, so that every branch a value takes is walked.
        for (const auto& variable : host::aircraft_variables()) {
            // The factor runs from 0 to 2.99 in steps of 0.01: a variable that starts at 200 is
            // set somewhere from 0 to 598.
            if (random() % 4 == 0) on->aircraft.set(variable.id, variable.initial * (random() % 300) / 100.0);
        }
        const std::string which = "update " + std::to_string(i + 1) + " with its imports watched";
        watch_routine("update");
        on->update(which);
        watch_routine("generate or draw");
        on->draw("drawing after " + which);
        watch_routine(nullptr);
    }
    std::vector<std::string> faults;
    std::vector<std::string> in_callbacks;
    // The callbacks ran before the updates, and this loop needs their records first:
    // `in_callbacks` must hold a function before an update's call to it is looked up.
    for (const auto& call : take_watched_calls()) {
        const bool callback = call.routine.ends_with("callback");
        if (callback) in_callbacks.push_back(call.function);
        // A callback's own call shows again in the update that calls it.
        if (!callback && std::find(in_callbacks.begin(), in_callbacks.end(), call.function) != in_callbacks.end())
            continue;
        faults.push_back(call.routine + " calls " + call.function + " (" + call.kind + ")");
    }
    if (!faults.empty()) {
        std::string text;
        for (const auto& f : faults) text += (text.empty() ? "" : "; ") + f;
        return {Outcome::failed, text +
                                     ": the host calls these routines at its frame rate, where nothing may "
                                     "allocate, touch a file, print or wait"};
    }
    return {Outcome::passed, std::to_string(watched_updates) + " updates, generates and draws and " +
                                 std::to_string(callbacks.size()) + " callback" + (callbacks.size() == 1 ? "" : "s") +
                                 " with " + std::to_string(hooked) +
                                 " of the module's imports watched: no call of its "
                                 "own to allocate, open or write a file, print or wait"};
}

namespace {

// A locale whose numbers have a decimal comma, by the names the systems
// give them; nothing if the machine has none.
std::optional<std::string> comma_locale() {
    // A refused setlocale changes nothing, so the loop just tries the next name. An accepted one
    // is undone before its answer is used, which leaves the process in "C" whether or not a comma
    // was found.
    for (const char* name :
         {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "German_Germany.1252", "German", "de-DE", "deu"}) {
        if (std::setlocale(LC_ALL, name) == nullptr) continue;
        const bool comma = std::localeconv()->decimal_point[0] == ',';
        std::setlocale(LC_ALL, "C");
        if (comma) return std::string(name);
    }
    return std::nullopt;
}

}  // namespace

Verdict check_locale(host::LoadedModule& module, const host::CheckedGauge& gauge, const CheckRequest& request) {
    constexpr const char* owner = "locale";
    const auto comma = comma_locale();
    if (!comma) return {Outcome::skipped, "this machine has no locale whose decimal separator is a comma"};
    const auto callbacks = callbacks_of(gauge);
    const auto inputs = some_inputs(request.seed);
    // Every callback's results under the locale in force; then, once both
    // are known (a gauge may keep state that its update moves), the gauge's
    // picture under each.
    const auto results_of = [&](const char* under) {
        // Results go in callback by callback, input by input. The comparison further down walks
        // the same order with a single index, so the two loops must change together.
        std::vector<std::uint64_t> results;
        for (const auto& c : callbacks) {
            for (const double input : inputs) {
                now_running(owner, "callback", c.name + " with " + exact(input) + " under " + under);
                results.push_back(bits_of(call_with(c, input)));
            }
        }
        return results;
    };
    const auto picture_of = [&](const char* under) {
        std::vector<std::uint64_t> results;
        std::string refused;
        auto on = GaugeOnPanel::open(module, owner, {}, false, refused);
        if (on) {
            on->settle();
            const auto& picture = on->draw(std::string("drawing under ") + under);
            results.insert(results.end(), picture.pixels.begin(), picture.pixels.end());
        }
        return results;
    };
    std::vector<std::uint64_t> plain;
    std::vector<std::uint64_t> with_comma;
    {
        // Installed on a panel, so that a callback that calls the host finds it.
        std::string refused;
        auto on = GaugeOnPanel::open(module, owner, {}, false, refused);
        if (!on) return {Outcome::failed, refused};
        std::setlocale(LC_ALL, "C");
        plain = results_of("the C locale");
        std::setlocale(LC_ALL, comma->c_str());
        // The panel closes at the end of this block, so each picture below starts from an
        // installation of its own.
        with_comma = results_of(comma->c_str());
    }
    const auto comma_picture = picture_of(comma->c_str());
    std::setlocale(LC_ALL, "C");
    const auto plain_picture = picture_of("the C locale");
    // `at` counts through both lists together: with 75 inputs, the third callback's first result
    // is at index 150.
    std::size_t at = 0;
    for (const auto& c : callbacks) {
        for (const double input : inputs) {
            if (plain[at] != with_comma[at]) {
                double a = 0;
                double b = 0;
                std::memcpy(&a, &plain[at], sizeof a);
                std::memcpy(&b, &with_comma[at], sizeof b);
                return {Outcome::failed, c.name + " gives " + exact(b) + " for " + exact(input) + " under " + *comma +
                                             ", " + exact(a) + " under the C locale"};
            }
            ++at;
        }
    }
    if (plain_picture != comma_picture) return {Outcome::failed, "the gauge's picture differs under " + *comma};
    return {Outcome::passed, std::to_string(callbacks.size()) + " callback" + (callbacks.size() == 1 ? "" : "s") +
                                 " at " + std::to_string(inputs.size()) +
                                 " values and the gauge's picture: the same bits under " + *comma +
                                 " (a decimal comma) as under the C locale"};
}

}  // namespace wesk::panel_tool
