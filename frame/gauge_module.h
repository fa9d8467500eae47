// Everything a gauge's records and callbacks are written with.
#pragma once

#include "frame/conversions.h"
#include "frame/gauge_records.h"
#include "frame/lifecycle.h"
#include "frame/module_exports.h"
#include "frame/mouse_areas.h"
#include "frame/panel_services.h"

namespace wesk {

// A failure list of one entry.
constexpr FailureList failure_list(std::uint32_t key, std::uint32_t action) {
    return {.entry = {.key = key, .action = action}, .end = {}, .spare = {}};
}

}  // namespace wesk
