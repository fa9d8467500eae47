// The colours the instruments are painted in. None is pure black: that is
// the host's transparent colour.
#pragma once

#include "tools/artgen/canvas.h"

namespace wesk::art::ink {

inline constexpr Rgb white{242, 242, 234};
inline constexpr Rgb dial{21, 21, 23};       // the near-black of the engine dials
inline constexpr Rgb dial_grey{46, 47, 50};  // the dark grey of the flight dials
inline constexpr Rgb red{222, 38, 30};
inline constexpr Rgb yellow{244, 198, 26};
inline constexpr Rgb green{40, 176, 70};
inline constexpr Rgb light_grey{178, 180, 182};
inline constexpr Rgb mid_grey{110, 112, 116};
inline constexpr Rgb needle_tail{58, 60, 64};
inline constexpr Rgb blue_grey{52, 60, 74};

}  // namespace wesk::art::ink
