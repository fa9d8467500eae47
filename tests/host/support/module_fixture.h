// What the host's tests share: the real modules of the build, and the
// tests' own gauge.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "frame/panel_services.h"
#include "host/module_loader.h"
#include "host/module_view.h"
#include "tests/host/support/fake_module.h"

namespace wesk::test {

// The build's module called `name` (Wesk_RPM), or null if the build does
// not declare it. A declared module that does not load fails the test.
std::unique_ptr<host::LoadedModule> load_module(const std::string& name);
std::vector<std::string> declared_modules();

}  // namespace wesk::test
