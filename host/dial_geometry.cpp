/*
 * Measures directions between pixel points and, for a whole table, measures each entry afresh as
 * the shared interpolation asks for it.
 */
#include "host/dial_geometry.h"

#include <cmath>
#include <numbers>

namespace wesk::host {

namespace {
constexpr double degrees_per_radian = 180.0 / std::numbers::pi;
}  // namespace

double direction_to(Point centre, Point point) {
    // Widened to double first, so far-apart coordinates cannot overflow.
    const double right = static_cast<double>(point.x) - centre.x;
    const double up = static_cast<double>(centre.y) - point.y;
    if (right == 0.0 && up == 0.0) return 0.0;
    // Right comes first, so zero is up: a point due left gives -90, reduced to 270.
    return face_direction(std::atan2(right, up) * degrees_per_radian);
}

double dial_direction(const NonlinearityEntry* table, std::size_t count, Point centre, double value) {
    return dial_direction_by(
        table, count,
        [&](std::size_t i) {
            return direction_to(centre, {table[i].x, table[i].y});
        },
        value);
}

}  // namespace wesk::host
