#include "tools/wesk-panel/check/check_dynamics.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "host/dial_geometry.h"
#include "host/number_text.h"
#include "tools/wesk-panel/check/check_on_panel.h"

namespace wesk::panel_tool {

namespace {

constexpr const char* owner = "needle_dynamics";
constexpr double settled_within = 0.5;  // degrees
constexpr double still = 1e-9;          // degrees: a needle that moved less has not moved
constexpr int ramp_updates = 60;
constexpr int longest_steady_search = 400;

// One stretch of the drive: the variables go from `from` to `to` (shares of
// the span between a needle's lowest and highest calibration points) in
// `ramp` updates (0: at once), then stay there.
struct Stretch {
    const char* what;
    double from;
    double to;
    int ramp;
};

// Steps up and down, large and small, ramps both ways, a ramp that turns
// back, and a value past each end of the scale.
const Stretch drive[] = {
    {"held at the bottom of the scale", 0.0, 0.0, 0},
    {"a step to the top", 0.0, 1.0, 0},
    {"a step to the bottom", 1.0, 0.0, 0},
    {"a step to the middle", 0.0, 0.5, 0},
    {"a small step up", 0.5, 0.52, 0},
    {"a small step down", 0.52, 0.48, 0},
    {"a ramp to the top", 0.48, 1.0, ramp_updates},
    {"a ramp to the bottom", 1.0, 0.0, ramp_updates},
    {"a ramp up", 0.0, 0.6, ramp_updates / 2},
    {"turning back", 0.6, 0.3, ramp_updates / 2},
    {"a step past the bottom", 0.3, -0.1, 0},
    {"a step past the top", -0.1, 1.1, 0},
};

// The shortest turn from `from` to `to` on the face, in (-180, 180].
double turn_between(double from, double to) {
    double d = std::remainder(to - from, 360.0);
    if (d <= -180.0) d += 360.0;
    return d;
}

struct Figures {
    int settle = 0;  // the most updates a step took to settle
    double overshoot = 0;
    double largest_step = 0;
    double lag = 0;  // the farthest behind a ramp's target
    int jumps_back = 0;
    int stops_short = 0;
    std::string first_jump;     // where the first jump back was
    std::string never_settled;  // the first stretch it did not settle in
};

std::string degrees(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

}  // namespace

Verdict check_needle_dynamics(host::LoadedModule& module, const host::CheckedGauge& gauge) {
    std::vector<DrivenNeedle> needles;
    for (auto& n : driven_needles(module, owner)) {
        if (n.variable != 0 &&
            std::any_of(n.points.begin(), n.points.end(), [](const auto& p) { return p.has_value(); }))
            needles.push_back(std::move(n));
    }
    if (needles.empty()) return {Outcome::skipped, "the gauge has no needle that a simulator variable moves"};
    // Each variable spans its needles' calibration points.
    std::map<std::uint32_t, std::pair<double, double>> span;
    for (const auto& n : needles) {
        for (const auto& p : n.points) {
            if (!p) continue;
            auto [it, added] = span.try_emplace(n.variable, *p, *p);
            it->second.first = std::min(it->second.first, *p);
            it->second.second = std::max(it->second.second, *p);
        }
    }
    const auto values_at = [&](double share) {
        VariableValues values;
        for (const auto& [id, range] : span)
            values.emplace_back(id, range.first + share * (range.second - range.first));
        return values;
    };
    const auto* const elements = &gauge.elements;
    const auto needle_of = [&](const DrivenNeedle& n) {
        return reinterpret_cast<const NeedleElement*>((*elements)[n.element].header);
    };

    // Long enough a hold for the slowest needle to cross its whole dial.
    int hold = 30;
    for (const auto& n : needles) {
        const auto* needle = needle_of(n);
        const double rate = std::max(1.0, static_cast<double>(needle->max_degrees_per_tick));
        hold = std::max(hold, static_cast<int>(std::ceil(360.0 / rate)) + 30);
    }

    // The drive, update by update: the share of the span, and the stretch.
    std::vector<std::pair<double, std::size_t>> plan;
    for (std::size_t s = 0; s < std::size(drive); ++s) {
        const Stretch& stretch = drive[s];
        for (int i = 1; i <= stretch.ramp; ++i) {
            plan.emplace_back(stretch.from + (stretch.to - stretch.from) * i / stretch.ramp, s);
        }
        for (int i = 0; i < hold; ++i) plan.emplace_back(stretch.to, s);
    }

    // The display value each needle settles at for each value of the drive,
    // found first on a panel of its own: a callback that keeps state of its
    // own is not disturbed while its needles are watched.
    std::map<double, std::vector<double>> steady;
    {
        std::string refused;
        auto on = GaugeOnPanel::open(module, owner, {}, false, refused);
        if (!on) return {Outcome::failed, refused};
        for (const auto& [share, stretch] : plan) {
            if (steady.contains(share)) continue;
            for (const auto& [id, value] : values_at(share)) on->aircraft.set(id, value);
            std::vector<double> last(needles.size(), std::nan(""));
            for (int i = 0; i < longest_steady_search; ++i) {
                on->update("finding where the needles settle at " + exact(share) + " of their span");
                bool same = true;
                for (std::size_t k = 0; k < needles.size(); ++k) {
                    const auto* trace = on->element(needles[k].element);
                    const double shown = trace ? trace->display_value : std::nan("");
                    same = same && (shown == last[k] || (std::isnan(shown) && std::isnan(last[k])));
                    last[k] = shown;
                }
                if (same && i > 0) break;
            }
            steady[share] = last;
        }
    }

    std::vector<Figures> figures(needles.size());
    std::vector<double> angle(needles.size());  // as the host keeps it, whole turns and all
    std::vector<double> face(needles.size());   // as the panel reports it
    std::vector<double> step_error(needles.size());
    std::vector<int> settled_since(needles.size(), -1);
    std::vector<int> stretch_began(needles.size(), 0);
    {
        std::string refused;
        auto on = GaugeOnPanel::open(module, owner, values_at(0), false, refused);
        if (!on) return {Outcome::failed, refused};
        std::size_t current = 0;
        for (std::size_t t = 0; t < plan.size(); ++t) {
            const auto [share, s] = plan[t];
            const bool stretch_starts = t == 0 || plan[t - 1].second != s;
            for (const auto& [id, value] : values_at(share)) on->aircraft.set(id, value);
            on->update("update " + std::to_string(t + 1) + " of the needle drive (" + drive[s].what + ")");
            current = s;
            for (std::size_t k = 0; k < needles.size(); ++k) {
                const auto* needle = needle_of(needles[k]);
                const auto* trace = on->element(needles[k].element);
                Figures& f = figures[k];
                const double target = host::dial_direction(needle->nonlinearity, needle->nonlinearity_count,
                                                           needle->header.position, steady[share][k]);
                if (trace == nullptr || !std::isfinite(target)) continue;
                if (t == 0) {
                    // The first update puts the needle straight on the
                    // direction of what its callback gave then.
                    const double placed = host::dial_direction(needle->nonlinearity, needle->nonlinearity_count,
                                                               needle->header.position, trace->display_value);
                    angle[k] = std::isfinite(placed)
                                   ? placed + turn_between(host::face_direction(placed), trace->needle_angle)
                                   : target;
                    face[k] = trace->needle_angle;
                    continue;
                }
                // The host's rule: never a chase of whole turns.
                const double way = target - angle[k];
                if (std::fabs(way) > 360.0) angle[k] += 360.0 * std::trunc(way / 360.0);
                const double before = target - angle[k];
                const double moved = turn_between(face[k], trace->needle_angle);
                angle[k] += moved;
                face[k] = trace->needle_angle;
                const double after = target - angle[k];
                const double off = std::fabs(turn_between(0.0, after));
                f.largest_step = std::max(f.largest_step, std::fabs(moved));
                if (std::fabs(moved) > still && moved * before < 0) {
                    if (f.jumps_back++ == 0) {
                        f.first_jump = "at update " + std::to_string(t + 1) + " (" + drive[s].what + "), " +
                                       degrees(std::fabs(moved)) + " degrees away from its target";
                    }
                }
                if (std::fabs(moved) <= still && std::fabs(turn_between(0.0, before)) > settled_within) ++f.stops_short;
                if (stretch_starts) {
                    stretch_began[k] = static_cast<int>(t);
                    step_error[k] = before;
                    settled_since[k] = -1;
                }
                // Past its target the way it came: an overshoot (a step's
                // target stands still, a ramp's is chased).
                if (drive[s].ramp == 0 && step_error[k] * after < 0 && off > still) {
                    f.overshoot = std::max(f.overshoot, off);
                }
                if (static_cast<int>(t) - stretch_began[k] < drive[s].ramp) f.lag = std::max(f.lag, off);
                if (off <= settled_within) {
                    if (settled_since[k] < 0) settled_since[k] = static_cast<int>(t);
                } else {
                    settled_since[k] = -1;
                }
                const bool stretch_ends = t + 1 == plan.size() || plan[t + 1].second != s;
                if (stretch_ends) {
                    if (settled_since[k] < 0) {
                        if (f.never_settled.empty()) {
                            f.never_settled =
                                std::string(drive[s].what) + ", " + degrees(off) + " degrees from its target after " +
                                std::to_string(t + 1 - static_cast<std::size_t>(stretch_began[k])) + " updates";
                        }
                    } else if (drive[s].ramp == 0) {
                        f.settle = std::max(f.settle, settled_since[k] - stretch_began[k] + 1);
                    }
                }
            }
        }
        static_cast<void>(current);
    }

    std::string faults;
    std::string detail;
    for (std::size_t k = 0; k < needles.size(); ++k) {
        const Figures& f = figures[k];
        const std::string& name = needles[k].name;
        if (f.jumps_back > 0) {
            faults += (faults.empty() ? "" : "; ") + name + " jumps back " + std::to_string(f.jumps_back) + " time" +
                      (f.jumps_back == 1 ? "" : "s") + ", first " + f.first_jump;
        }
        if (!f.never_settled.empty()) {
            faults += (faults.empty() ? "" : "; ") + name + " never settles: " + f.never_settled;
        }
        detail += (detail.empty() ? "" : "; ") + name + ": settles in " + std::to_string(f.settle) +
                  " updates at most, lags a ramp by " + degrees(f.lag) + " degrees at most, overshoot " +
                  degrees(f.overshoot) + " degrees, largest step " + degrees(f.largest_step) + " degrees an update, " +
                  std::to_string(f.jumps_back) + " jumps back, " + std::to_string(f.stops_short) + " stops short";
    }
    if (!faults.empty()) return {Outcome::failed, faults};
    return {Outcome::passed, detail + " (" + std::to_string(plan.size()) + " updates of steps, ramps and a reversal)"};
}

}  // namespace wesk::panel_tool
