#include <cstddef>
#include <cstring>

#include "frame/lifecycle.h"
#include "gauges/fuel/tank_switch/tank_switch.h"

namespace wesk {

using namespace tank_switch;

double WESK_CALL selector_callback(ModuleVariable* variable) {
    // The host stores the selection as an integer in the low half of the
    // value field; as a FLOAT64 those bits mean nothing.
    std::uint32_t selection;
    std::memcpy(&selection, reinterpret_cast<const std::byte*>(variable) + offsetof(ModuleVariable, value),
                sizeof selection);
    if (selection == word_rear) return image_rear;
    if (selection == word_centre) return image_centre;
    if (selection == word_front) return image_front;
    services().SendEvent(event_off, 0);
    return image_off;
}

}  // namespace wesk
