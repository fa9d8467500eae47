// What the flaps gauge's records and its lever follower share.
#pragma once

#include "frame/gauge_records.h"

namespace wesk::flaps {

// The lever's x callback: the follower's position, in flaps units.
double WESK_CALL lever_callback(ModuleVariable* x_variable);

// The gauge's own steps after the standard `install` and `update`.
void rest_on_setting();
void follow_setting();

}  // namespace wesk::flaps
