#include "tools/artgen/artwork.h"

namespace wesk::art {

std::span<const GaugeArt* const> all_gauges() {
    static const GaugeArt* const gauges[] = {
        &oil_pressure_art, &oil_temp_art, &tit_art, &torque_art, &rpm_art,
    };
    return gauges;
}

}  // namespace wesk::art

namespace wesk::art {

std::span<const char* const> awaiting_art() {
    static const char* const paths[] = {
        "fuel_qty/0x1100.bmp",    "fuel_qty/0x1200.bmp",    "tank_switch/0x1000.bmp", "tank_switch/0x2000.bmp",
        "tank_switch/0x2003.bmp", "tank_switch/0x2006.bmp", "tank_switch/0x2009.bmp", "asi/0x1000.bmp",
        "asi/0x1100.bmp",         "asi/0x1200.bmp",         "oat/0x1000.bmp",         "oat/0x2000.bmp",
        "oat/0x3000.bmp",         "flaps/0x1000.bmp",       "flaps/0x2000.bmp",
    };
    return paths;
}

}  // namespace wesk::art
