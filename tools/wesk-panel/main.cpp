// wesk-panel: renders panels and gauges, plays scenarios and describes
// modules, on top of the host library. The same program runs natively on
// the native modules and, built for Windows, on the real .gau files.
#include <cstdio>
#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif
#include <string>
#include <vector>

#include "host/module_loader.h"
#include "tools/wesk-panel/arguments.h"
#include "tools/wesk-panel/inspect.h"

namespace wesk::panel_tool {
namespace {

int inspect(const InspectCommand& command) {
    std::string error;
    const auto module = host::LoadedModule::open(command.module, error);
    if (!module) {
        std::fprintf(stderr, "wesk-panel: %s\n", error.c_str());
        return 1;
    }
    const std::string text = describe_module(*module->linkage(), *module->import_table(), nullptr,
                                             [](std::uint32_t) { return std::string(); });
    std::fputs(text.c_str(), stdout);
    return 0;
}

int run_command(const Command& command) {
    if (const auto* c = std::get_if<InspectCommand>(&command)) return inspect(*c);
    if (std::holds_alternative<HelpCommand>(command)) {
        std::fputs(usage_text, stdout);
        return 0;
    }
    std::fputs("wesk-panel: this command is not built yet\n", stderr);
    return 1;
}

}  // namespace
}  // namespace wesk::panel_tool

int main(int argc, char** argv) {
    using namespace wesk::panel_tool;
#if defined(_WIN32)
    // Lines end in '\n' alone, as natively: the two builds' output compares equal.
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    std::string error;
    const auto command = parse_arguments(arguments, error);
    if (!command) {
        std::fprintf(stderr, "wesk-panel: %s\n\n%s", error.c_str(), usage_text);
        return 2;
    }
    return run_command(*command);
}
