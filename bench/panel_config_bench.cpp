// Reading a panel.cfg of 100,000 gauge lines (one window), against the
// floor of any reader: finding the lines and the '=' in each.
//
//   build/bench/bench/panel_config_bench
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "host/panel_config.h"

namespace {

// The text is built on the first call and kept, so both benchmarks read the same bytes, and they
// fetch it before their timed loops.
const std::string& big_panel() {
    static const std::string text = [] {
        std::string t = "[Window Titles]\r\nWindow00=Main Panel\r\n\r\n[Window00]\r\nsize_mm=1024,768\r\n";
        for (int i = 0; i < 100000; ++i) {
            // For i = 1000 this writes "gauge1000=Avionics\Radios30!COM 1000,  0, 300, 120, 40 ; a
            // comment".
            t += "gauge" + std::to_string(i) + "=Avionics\\Radios" + std::to_string(i % 97) + "!COM " +
                 std::to_string(i) + ",  " + std::to_string(i % 1000) + ", " + std::to_string(i % 700) +
                 ", 120, 40 ; a comment\r\n";
        }
        return t;
    }();
    return text;
}

void ReadPanelConfig(benchmark::State& state) {
    const std::string& text = big_panel();
    for (auto _ : state) {
        const auto reading = wesk::host::read_panel(text);
        benchmark::DoNotOptimize(reading.config.windows.data());
        // A reader that dropped lines would look faster, so the count is checked on every pass.
        if (reading.config.windows.front().gauges.size() != 100000) state.SkipWithError("not every gauge read");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.counters["gauge_lines"] = 100000;
}
BENCHMARK(ReadPanelConfig)->Unit(benchmark::kMillisecond);

// The floor: every line found and its '=' looked for, nothing kept.
void ScanLinesOnly(benchmark::State& state) {
    const std::string& text = big_panel();
    for (auto _ : state) {
        std::size_t equals = 0;
        const char* at = text.data();
        const char* end = at + text.size();
        while (at < end) {
            const char* line_end = static_cast<const char*>(std::memchr(at, '\n', end - at));
            if (line_end == nullptr) line_end = end;
            // Adds one at most per line, however many '=' it holds; section headers and blank
            // lines add nothing.
            equals += std::memchr(at, '=', line_end - at) != nullptr;
            // Steps over the newline. The text ends with one, so the last step lands exactly on
            // `end`.
            at = line_end + 1;
        }
        benchmark::DoNotOptimize(equals);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(ScanLinesOnly)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
