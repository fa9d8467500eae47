// One host update and draw of the full panel with every needle moving, and
// beside it the same frame composed from scratch with pixman.
//
//   build/bench/bench/panel_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <cstdio>

#include "bench/full_panel.h"
#include "bench/pixman_reference.h"

namespace wesk::bench {
namespace {

FullPanel& scene() {
    static std::string error;
    static FullPanel panel(WESK_MODULE_DIR, WESK_MODULE_SUFFIX, error);
    if (!error.empty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::abort();
    }
    return panel;
}

void set_counters(benchmark::State& state, const FullPanel& full) {
    const auto& picture = full.panel->picture();
    state.counters["gauges"] = static_cast<double>(full.panel->gauge_count());
    state.counters["panel_pixels"] = static_cast<double>(picture.width) * picture.height;
}

void HostFrame(benchmark::State& state) {
    FullPanel& full = scene();
    long frame = 0;
    full.drive(frame);
    full.panel->update();
    full.panel->draw();
    for (auto _ : state) {
        full.drive(++frame);
        full.panel->update();
        benchmark::DoNotOptimize(full.panel->draw().pixels.data());
    }
    set_counters(state, full);
}
BENCHMARK(HostFrame)->Unit(benchmark::kMicrosecond);

// The update alone, to tell the element pass from the drawing.
void HostUpdateOnly(benchmark::State& state) {
    FullPanel& full = scene();
    long frame = 0;
    for (auto _ : state) {
        full.drive(++frame);
        full.panel->update();
    }
    set_counters(state, full);
}
BENCHMARK(HostUpdateOnly)->Unit(benchmark::kMicrosecond);

void PixmanFrame(benchmark::State& state) {
    FullPanel& full = scene();
    long frame = 0;
    host::Image reference;
    for (auto _ : state) {
        full.drive(++frame);
        full.panel->update();
        compose_with_pixman(*full.panel, reference);
        benchmark::DoNotOptimize(reference.pixels.data());
    }
    set_counters(state, full);
}
BENCHMARK(PixmanFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace wesk::bench

BENCHMARK_MAIN();
