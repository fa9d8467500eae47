#include "frame/module_exports.h"

namespace {
void WESK_CALL module_init() {}
void WESK_CALL module_deinit() {}
}  // namespace

extern "C" {

constinit wesk::ImportTable ImportTable = {
    .services_id = wesk::services_id_panel,
    .services = nullptr,
    .end_id = 0,
    .end_pointer = nullptr,
};

constinit wesk::Linkage Linkage = {
    .module_id = wesk::module_id_gauge,
    .module_init = module_init,
    .module_deinit = module_deinit,
    .flags = 0,
    .version = 0,
    .reserved = 0,
    .gauges = {&wesk::gauge_header, nullptr},
};

#if defined(_WIN32)
// Nothing of the gauge is set up at load: every notification succeeds.
int WESK_CALL DllMain(void* /*instance*/, unsigned long /*reason*/, void* /*reserved*/) { return 1; }
#endif

}  // extern "C"
