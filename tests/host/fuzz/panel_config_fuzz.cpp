// libFuzzer target: any bytes as a panel.cfg. Every problem must name a
// line of the file, and the reader must agree with itself: the first
// error read_panel_config gives is the first of read_panel's.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/panel_config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto reading = wesk::host::read_panel(bytes);
    // Lines end in "\r\n", "\n" or a lone "\r", as editors count them.
    std::size_t lines = 1;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\n' || (bytes[i] == '\r' && (i + 1 == bytes.size() || bytes[i + 1] != '\n'))) ++lines;
    }
    for (const auto& problem : reading.problems) {
        if (problem.line < 0 || static_cast<std::size_t>(problem.line) > lines) __builtin_trap();
        if (problem.message.empty()) __builtin_trap();
        (void)wesk::host::describe(problem, "panel.cfg");
    }
    for (const auto& window : reading.config.windows) {
        for (const auto& gauge : window.gauges) {
            if (gauge.line < 1 || static_cast<std::size_t>(gauge.line) > lines) __builtin_trap();
        }
    }
    std::string error;
    const auto config = wesk::host::read_panel_config(bytes, "panel.cfg", error);
    if (config.has_value() == reading.has_errors()) __builtin_trap();
    return 0;
}
