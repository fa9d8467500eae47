// The two records every module exports by name, and the one gauge header
// each module defines for them to point at.
#pragma once

#include "frame/gauge_records.h"

#if defined(_WIN32)
#define WESK_EXPORT  // exports are listed in the module's .def file
#else
#define WESK_EXPORT __attribute__((visibility("default")))
#endif

// Linked into one program with the other modules (frame/linked_module.h),
// the two records take symbols of the module's own name,
// <module>_Linkage and <module>_ImportTable; everywhere else they are
// plainly Linkage and ImportTable.
#if defined(WESK_LINKED_MODULE)
#define WESK_TEXT_OF(x) #x
#define WESK_TEXT(x) WESK_TEXT_OF(x)
#define WESK_RECORD_SYMBOL(record) __asm__(WESK_TEXT(WESK_LINKED_MODULE) "_" #record)
#else
#define WESK_RECORD_SYMBOL(record)
#endif

extern "C" {
extern WESK_EXPORT wesk::Linkage Linkage WESK_RECORD_SYMBOL(Linkage);
extern WESK_EXPORT wesk::ImportTable ImportTable WESK_RECORD_SYMBOL(ImportTable);
}

namespace wesk {
// Defined by each gauge: the module's only gauge.
extern GaugeHeader gauge_header;
}  // namespace wesk
