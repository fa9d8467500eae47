// wesk-panel end to end, as the README runs it (optimised, one process a
// run): render of the shipped panel, and run of the default scenario with
// its trace and animation. The goals: under 0.1 s and under 1 s.
//
//   build/bench/bench/tool_bench
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

extern char** environ;

namespace {

// Runs the tool with `arguments`, quietly; whether it succeeded.
bool run_tool(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), WESK_PANEL_TOOL);
    std::vector<char*> argv;
    for (auto& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    return spawned == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

const std::string out = std::string(WESK_BENCH_OUT) + "/";

void RenderShippedPanel(benchmark::State& state) {
    for (auto _ : state) {
        if (!run_tool({"render", WESK_SOURCE_DIR "/panel/panel.cfg", "--modules", WESK_MODULE_DIR, "--out",
                       out + "bench-panel.png"})) {
            state.SkipWithError("wesk-panel render failed");
        }
    }
}
BENCHMARK(RenderShippedPanel)->Unit(benchmark::kMillisecond)->UseRealTime();

void RunDefaultScenarioAnimation(benchmark::State& state) {
    for (auto _ : state) {
        if (!run_tool({"run", WESK_SOURCE_DIR "/panel/default.scenario", "--modules", WESK_MODULE_DIR, "--quiet",
                       "--trace", out + "bench-default.trace", "--animation", out + "bench-default.png"})) {
            state.SkipWithError("wesk-panel run failed");
        }
    }
}
BENCHMARK(RunDefaultScenarioAnimation)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
