// The four positions of the fuel tank selector, as the simulator, the handle
// and the click zones know them.
#pragma once

#include <cstdint>

#include "frame/gauge_records.h"

namespace wesk::tank_switch {

// The simulator's tank selection: an integer in the low 32 bits of the
// value field, never a FLOAT64.
inline constexpr std::uint32_t selection_variable = 307;

// Selection words the switch can show; every other word shows OFF.
inline constexpr std::uint32_t word_front = 2;
inline constexpr std::uint32_t word_centre = 3;
inline constexpr std::uint32_t word_rear = 6;

// The handle's images: resource 0x2000 + 3 * image, a quarter turn clockwise
// from one to the next, tip down at OFF.
inline constexpr double image_off = 0.0;
inline constexpr double image_front = 1.0;
inline constexpr double image_centre = 2.0;
inline constexpr double image_rear = 3.0;

// The events that select each position. Each tank's exceeds OFF's by the
// word that shows that tank.
inline constexpr std::uint32_t event_off = 0x101A3;
inline constexpr std::uint32_t event_front = 0x101A5;
inline constexpr std::uint32_t event_centre = 0x101A6;
inline constexpr std::uint32_t event_rear = 0x101A9;
static_assert(event_front == event_off + word_front);
static_assert(event_centre == event_off + word_centre);
static_assert(event_rear == event_off + word_rear);

}  // namespace wesk::tank_switch

namespace wesk {

// The handle's image for the simulator's selection. A selection the switch
// cannot show reads as OFF and sends the OFF event, at every call while it
// lasts.
double WESK_CALL selector_callback(ModuleVariable* variable);

}  // namespace wesk
