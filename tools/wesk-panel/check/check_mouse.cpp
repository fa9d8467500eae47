/*
 * Runs a gauge on the host's panel through a seeded random mix of updates, pointer moves and
 * clicks, and judges the events it sends and the state of its mouse area list. The host's copy of
 * the list, taken right after install, supplies both the allowed event ids and the boxes to aim
 * at. After each update and each click the module's own list is compared with that copy. Findings
 * gather as texts while the run goes on, and the verdict is made from them at the end.
 */
#include "tools/wesk-panel/check/check_mouse.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "host/number_text.h"
#include "tools/wesk-panel/check/check_on_panel.h"

namespace wesk::panel_tool {

namespace {

constexpr const char* owner = "mouse.running";
// Split by the draw out of 8 below, this comes to roughly 300 updates, 150 moves and 150 clicks.
constexpr int steps = 600;

std::string event_text(std::uint32_t event) {
    const auto name = host::event_name(event);
    return hex(event) + (name.empty() ? "" : " (" + std::string(name) + ")");
}

}  // namespace

Verdict check_mouse_running(host::LoadedModule& module, const CheckRequest& request) {
    std::string refused;
    // Once this succeeds, every return below destroys `on`, which runs the gauge's kill and
    // module_deinit; `panel` and `installed` are used only while it lives.
    auto on = GaugeOnPanel::open(module, owner, {}, false, refused);
    if (!on) return {Outcome::failed, refused};
    host::Panel& panel = on->panel();
    const MouseArea* const installed = panel.mouse_area_list(0);
    if (installed == nullptr) return {Outcome::skipped, "the gauge installs no mouse area list"};
    const std::vector<MouseArea> areas = panel.mouse_areas(0);  // as the host checked and keeps them
    if (areas.empty()) return {Outcome::skipped, "the host refused the gauge's mouse area list (mouse_areas)"};
    std::set<std::uint32_t> declared;
    std::vector<MouseBox> boxes;
    for (const auto& area : areas) {
        // Other kinds add no allowed event and no box to aim at, but list_kept still compares
        // their entries.
        if (area.kind != mouse_click_zone) continue;
        declared.insert(area.event_id);
        boxes.push_back(area.box);
    }
    const host::PanelRect place = panel.place(0);
    // It also keeps `boxes` from being empty, so the modulo by its size below never divides by
    // zero.
    boxes.push_back({.x = 0, .y = 0, .width = place.width, .height = place.height});  // the help region

    std::vector<std::string> faults;
    const auto fault = [&](std::string text) {
        // An undeclared event sent on every update gives the same text each time and is kept once;
        // texts that name a step or a point stay separate.
        if (std::find(faults.begin(), faults.end(), text) == faults.end()) faults.push_back(std::move(text));
    };
    // The list where the module keeps it, against the list install handed over.
    const auto list_kept = [&](const std::string& after) {
        for (std::size_t i = 0; i < areas.size(); ++i) {
            // The whole entry is compared, not just its event, and the first one that differs ends
            // the search.
            if (std::memcmp(&installed[i], &areas[i], sizeof(MouseArea)) == 0) continue;
            std::string what = "mouse area " + std::to_string(i);
            if (installed[i].event_id != areas[i].event_id) {
                what += "'s event is " + event_text(installed[i].event_id) + " where install declared " +
                        event_text(areas[i].event_id) + ": a click there sends an event the list did not declare";
            } else {
                what += " is not as install handed it over";
            }
            fault("the module writes into its mouse area list while it runs (found after " + after + "): " + what);
            return;
        }
    };

    std::mt19937 random(request.seed);
    const auto point_in = [&](const MouseBox& box) {
        // A box with no width or height still yields its corner instead of a modulo by zero. With
        // x 10 and width 20 the result lies in 10 to 29.
        const int w = std::max(1, box.width);
        const int h = std::max(1, box.height);
        // The braces fix the order of the two draws, x before y, so a seed replays the same
        // points.
        return std::pair{box.x + static_cast<int>(random() % static_cast<unsigned>(w)),
                         box.y + static_cast<int>(random() % static_cast<unsigned>(h))};
    };
    int updates = 0;
    int moves = 0;
    int clicks = 0;
    int sent = 0;
    for (int step = 0; step < steps; ++step) {
        // 0 to 3 update, 4 and 5 move the pointer, 6 and 7 click.
        const unsigned what = random() % 8;
        if (what < 4) {
            ++updates;
            const std::string which = "update " + std::to_string(updates) + " among the clicks";
            on->update(which);
            for (const auto& event : panel.report().events) {
                if (event.from_click) continue;  // counted where it was clicked
                ++sent;
                if (!declared.contains(event.event_id)) {
                    fault("the gauge's own code sends " + event_text(event.event_id) +
                          ", an event no click zone of its list declares");
                }
            }
            list_kept(which);
        } else {
            const auto& box = boxes[random() % boxes.size()];
            // Mostly inside an area, sometimes anywhere on the gauge or just off it.
            auto [x, y] = random() % 4 == 0 ? std::pair{static_cast<int>(random() % (place.width + 8)) - 4,
                                                        static_cast<int>(random() % (place.height + 8)) - 4}
                                            : point_in(box);
            if (what < 6) {
                ++moves;
                now_running(owner, "update", "moving the pointer to " + std::to_string(x) + ", " + std::to_string(y));
                panel.set_pointer(x, y);
                static_cast<void>(panel.pointer_info(x, y));
            } else {
                ++clicks;
                const std::string where = "a click at " + std::to_string(x) + ", " + std::to_string(y);
                now_running(owner, "update", where);
                // A click that sends nothing is no fault, as many points lie outside any click
                // zone.
                if (const auto event = panel.click(x, y)) {
                    ++sent;
                    if (!declared.contains(event->event_id)) {
                        fault(where + " sends " + event_text(event->event_id) + ", which no click zone declares");
                    }
                }
                list_kept(where);
            }
        }
    }
    if (!faults.empty()) {
        std::string text = faults.front();
        // Three texts give the first one followed by "; and 2 more".
        if (faults.size() > 1) text += "; and " + std::to_string(faults.size() - 1) + " more";
        return {Outcome::failed, text};
    }
    const std::string zones = std::to_string(declared.size()) + " click zone" + (declared.size() == 1 ? "" : "s");
    return {Outcome::passed, std::to_string(clicks) + " clicks and " + std::to_string(moves) + " pointer moves among " +
                                 std::to_string(updates) + " updates (seed " + std::to_string(request.seed) + "), " +
                                 std::to_string(sent) + " events sent, each one its list's " + zones +
                                 " declare; the list as install handed it over"};
}

}  // namespace wesk::panel_tool
