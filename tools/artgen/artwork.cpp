/*
 * Gathers the separately defined gauge descriptions into one fixed list, so that callers can walk
 * them all through a single span.
 */
#include "tools/artgen/artwork.h"

namespace wesk::art {

std::span<const GaugeArt* const> all_gauges() {
    // Static because the returned span only points at this array, which must outlive the call.
    static const GaugeArt* const gauges[] = {
        &oil_pressure_art,  // gauges/oil_pressure.cpp
        &oil_temp_art,      // gauges/oil_temp.cpp
        &tit_art,           // gauges/tit.cpp
        &torque_art,        // gauges/torque.cpp
        &rpm_art,           // gauges/rpm.cpp
        &fuel_qty_art,      // gauges/fuel_qty.cpp
        &tank_switch_art,   // gauges/tank_switch.cpp
        &asi_art,           // gauges/asi.cpp
        &oat_art,           // gauges/oat.cpp
        &flaps_art,         // gauges/flaps.cpp
    };
    return gauges;
}

}  // namespace wesk::art
