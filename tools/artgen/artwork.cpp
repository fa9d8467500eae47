#include "tools/artgen/artwork.h"

namespace wesk::art {

std::span<const GaugeArt* const> all_gauges() {
    static const GaugeArt* const gauges[] = {
        &oil_pressure_art,  // gauges/oil_pressure.cpp
        &oil_temp_art,      // gauges/oil_temp.cpp
        &tit_art,           // gauges/tit.cpp
        &torque_art,        // gauges/torque.cpp
        &rpm_art,           // gauges/rpm.cpp
        &fuel_qty_art,      // gauges/fuel_qty.cpp
        &asi_art,           // gauges/asi.cpp
        &oat_art,           // gauges/oat.cpp
    };
    return gauges;
}

std::span<const char* const> awaiting_art() {
    static const char* const paths[] = {
        "tank_switch/0x1000.bmp",  //
        "tank_switch/0x2000.bmp",  //
        "tank_switch/0x2003.bmp",  //
        "tank_switch/0x2006.bmp",  //
        "tank_switch/0x2009.bmp",  //
        "flaps/0x1000.bmp",        //
        "flaps/0x2000.bmp",        //
    };
    return paths;
}

}  // namespace wesk::art
