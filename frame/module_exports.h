// The two records every module exports by name, and the one gauge header
// each module defines for them to point at.
#pragma once

#include "frame/gauge_records.h"

#if defined(_WIN32)
#define WESK_EXPORT  // exports are listed in the module's .def file
#else
#define WESK_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {
extern WESK_EXPORT wesk::Linkage Linkage;
extern WESK_EXPORT wesk::ImportTable ImportTable;
}

namespace wesk {
// Defined by each gauge: the module's only gauge.
extern GaugeHeader gauge_header;
}  // namespace wesk
