// Where a needle points for a display value: the host's reading of a
// calibration table.
//
// Directions are degrees clockwise from straight up, in pixel space where y
// grows downward. Between two entries the direction is linear in the value,
// and each step is measured clockwise from one entry's point to the next,
// however far: a step of 325.8 degrees turns the long way round, as the RPM
// vernier's table asks. A value below the first entry points at the first
// entry, as an instrument's needle rests on its stop pin below the bottom of
// its scale (an airspeed of -20 knots is no high speed). A value above the
// last entry carries on at the last step's rate, so a units vernier keeps
// counting past its last mark; so far past it (over a million turns) that
// a turn can no longer be told in a double, it points at the last entry,
// the same in every build, rather than wherever rounding leaves it.
//
// The result is not reduced to one turn: it is continuous in the value up
// to that far end (the first entry's direction lies in [0, 360), later ones
// may exceed 360). Its remainder modulo 360 is the direction on the face.
// The art generator places its marks with this same function.
#pragma once

#include <cmath>
#include <cstddef>

#include "frame/gauge_records.h"

namespace wesk::host {

// The direction from `centre` to `point`, in [0, 360); 0 where they coincide.
double direction_to(Point centre, Point point);

// `degrees` reduced to [0, 360). Inline: every update asks it of every
// step of every needle's table.
inline double face_direction(double degrees) {
    constexpr double full_turn = 360.0;
    // Most directions are within a turn of the face already (fmod would
    // give them back unchanged), and fmod is slow.
    double reduced = degrees > -full_turn && degrees < full_turn ? degrees : std::fmod(degrees, full_turn);
    if (reduced < 0.0) reduced += full_turn;
    // fmod of a tiny negative can round up to a whole turn.
    return reduced >= full_turn ? 0.0 : reduced;
}

// The clockwise turn from direction `from` to direction `to`, in [0, 360).
inline double clockwise_turn(double from, double to) { return face_direction(to - from); }

// The direction for `value` along `table` (`count` entries, values rising).
// A table without entries points straight up; a NaN value gives NaN. A step
// between equal values is a jump: the direction takes the later entry's.
double dial_direction(const NonlinearityEntry* table, std::size_t count, Point centre, double value);

// The same, with each entry's direction from the needle's centre given by
// `direction_of(i)`: the host reads them from the entries' work slots,
// where it put direction_to(centre, entry) at install.
template <class DirectionOf>
double dial_direction_by(const NonlinearityEntry* table, std::size_t count, DirectionOf direction_of, double value) {
    if (value != value) return value;  // NaN
    if (table == nullptr || count == 0) return 0.0;
    double direction = direction_of(0);
    if (count == 1 || value <= table[0].value) return direction;
    for (std::size_t i = 0; i + 1 < count; ++i) {
        const double turn = clockwise_turn(direction_of(i), direction_of(i + 1));
        const double span = table[i + 1].value - table[i].value;
        const bool last_step = i + 2 == count;
        if (value <= table[i + 1].value || last_step) {
            // Within this step, or beyond the last entry at the last step's rate.
            if (!(span > 0.0)) return direction + turn;
            const double along = (value - table[i].value) * (turn / span);
            constexpr double farthest_carry = 360.0 * 1048576.0;
            if (!(along <= farthest_carry)) return direction + turn;
            return direction + along;
        }
        direction += turn;
    }
    return direction;
}

}  // namespace wesk::host
