// The pictures that several gauges share, each kept once under art/shared/.
// Functions rather than objects: the gauges' own art copies them while the
// program starts.
#pragma once

#include "tools/artgen/artwork.h"

namespace wesk::art::shared {

// The round gauges' background: oil pressure, oil temperature, turbine
// inlet temperature, torque, gas generator RPM and fuel quantity.
Artwork round_background();
// The oil needle: oil pressure and oil temperature.
Artwork oil_needle();
// The turbine inlet temperature and torque needle.
Artwork tit_torque_needle();

}  // namespace wesk::art::shared
