// libFuzzer target: the tests' own gauge with its records' words changed
// by the input (each 5 bytes: a word's index, then a value to put there),
// through the loading checks and the mouse area check.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "host/module_checks.h"
#include "tests/host/support/fake_module.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    wesk::test::FakeModule fake;
    auto* words = reinterpret_cast<std::uint32_t*>(&fake.linkage);
    const std::size_t count =
        static_cast<std::size_t>(reinterpret_cast<std::byte*>(&fake.bitmaps) - reinterpret_cast<std::byte*>(words)) / 4;
    for (std::size_t at = 0; at + 5 <= size; at += 5) {
        std::uint32_t value;
        std::memcpy(&value, data + at + 1, sizeof value);
        words[data[at] % count] = value;
    }
    wesk::host::ModuleProblem problem;
    const auto view = fake.view();
    if (wesk::host::check_module(view, {}, problem)) {
        std::vector<wesk::MouseArea> copy;
        (void)wesk::host::check_mouse_areas(view, fake.areas, problem, copy);
    }
    return 0;
}
