#include "host/dial_geometry.h"

#include <cmath>
#include <numbers>

namespace wesk::host {

namespace {
constexpr double full_turn = 360.0;
constexpr double degrees_per_radian = 180.0 / std::numbers::pi;
}  // namespace

double face_direction(double degrees) {
    double reduced = std::fmod(degrees, full_turn);
    if (reduced < 0.0) reduced += full_turn;
    // fmod of a tiny negative can round up to a whole turn.
    return reduced >= full_turn ? 0.0 : reduced;
}

double direction_to(Point centre, Point point) {
    const double right = static_cast<double>(point.x) - centre.x;
    const double up = static_cast<double>(centre.y) - point.y;
    if (right == 0.0 && up == 0.0) return 0.0;
    return face_direction(std::atan2(right, up) * degrees_per_radian);
}

double clockwise_turn(double from, double to) { return face_direction(to - from); }

double dial_direction(const NonlinearityEntry* table, std::size_t count, Point centre, double value) {
    if (std::isnan(value)) return value;
    if (table == nullptr || count == 0) return 0.0;

    const auto point_of = [&](std::size_t i) { return Point{table[i].x, table[i].y}; };
    double direction = direction_to(centre, point_of(0));
    if (count == 1 || value <= table[0].value) {
        if (count == 1) return direction;
        // Before the first entry: back along the first step at its rate.
        const double span = table[1].value - table[0].value;
        if (!(span > 0.0)) return direction;
        const double turn = clockwise_turn(direction, direction_to(centre, point_of(1)));
        return direction + (value - table[0].value) * (turn / span);
    }
    for (std::size_t i = 0; i + 1 < count; ++i) {
        const double next = direction_to(centre, point_of(i + 1));
        const double turn = clockwise_turn(direction_to(centre, point_of(i)), next);
        const double span = table[i + 1].value - table[i].value;
        const bool last_step = i + 2 == count;
        if (value <= table[i + 1].value || last_step) {
            // Within this step, or beyond the last entry at the last step's rate.
            if (!(span > 0.0)) return direction + turn;
            return direction + (value - table[i].value) * (turn / span);
        }
        direction += turn;
    }
    return direction;
}

}  // namespace wesk::host
