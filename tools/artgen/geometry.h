// Plane geometry for drawing: points in bitmap pixels (x right, y down; the
// centre of pixel (i, j) is (i + 0.5, j + 0.5)) and the outlines that the
// canvas fills.
#pragma once

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace wesk::art {

struct Vec2 {
    double x = 0;
    double y = 0;
};

constexpr Vec2 operator+(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
constexpr Vec2 operator-(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
constexpr Vec2 operator*(Vec2 a, double k) { return {a.x * k, a.y * k}; }
constexpr Vec2 operator*(double k, Vec2 a) { return {a.x * k, a.y * k}; }
inline double length(Vec2 a) { return std::hypot(a.x, a.y); }
constexpr double dot(Vec2 a, Vec2 b) { return a.x * b.x + a.y * b.y; }

// The centre of pixel (x, y).
constexpr Vec2 pixel_centre(double x, double y) { return {x + 0.5, y + 0.5}; }

constexpr double radians(double degrees) { return degrees * std::numbers::pi / 180.0; }
constexpr double degrees(double radians) { return radians * 180.0 / std::numbers::pi; }

// The unit vector of a dial direction: degrees clockwise from straight up.
inline Vec2 heading(double direction) { return {std::sin(radians(direction)), -std::cos(radians(direction))}; }

// The dial direction from `from` to `to`, in [0, 360).
inline double direction_between(Vec2 from, Vec2 to) {
    const double d = degrees(std::atan2(to.x - from.x, from.y - to.y));
    return d < 0 ? d + 360.0 : d;
}

// `p` turned clockwise (as seen on the screen) by `degrees` about `centre`.
inline Vec2 rotated(Vec2 p, Vec2 centre, double by_degrees) {
    const double c = std::cos(radians(by_degrees)), s = std::sin(radians(by_degrees));
    const Vec2 d = p - centre;
    return {centre.x + d.x * c - d.y * s, centre.y + d.x * s + d.y * c};
}

// A closed polygon; a Path is filled by the nonzero winding rule, so holes
// run the other way round.
using Contour = std::vector<Vec2>;
using Path = std::vector<Contour>;

inline Path operator+(Path a, const Path& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline Path rotated(Path path, Vec2 centre, double by_degrees) {
    for (Contour& c : path)
        for (Vec2& p : c) p = rotated(p, centre, by_degrees);
    return path;
}

inline Path reversed(Path path) {
    for (Contour& c : path) std::reverse(c.begin(), c.end());
    return path;
}

// Points along an arc of `radius` about `centre`, clockwise from direction
// `from` to `to` (degrees, `to` >= `from`), about one every half pixel.
inline Contour arc_points(Vec2 centre, double radius, double from, double to) {
    const int steps = std::max(2, static_cast<int>(std::ceil(radians(to - from) * radius * 2.0)));
    Contour points;
    points.reserve(steps + 1);
    for (int i = 0; i <= steps; ++i) points.push_back(centre + heading(from + (to - from) * i / steps) * radius);
    return points;
}

inline Path circle(Vec2 centre, double radius) { return {arc_points(centre, radius, 0, 360)}; }

// The ring between two radii.
inline Path ring(Vec2 centre, double inner, double outer) {
    Contour hole = arc_points(centre, inner, 0, 360);
    std::reverse(hole.begin(), hole.end());
    return {arc_points(centre, outer, 0, 360), hole};
}

// The stretch of a ring between two dial directions, clockwise from `from`.
inline Path ring_sector(Vec2 centre, double inner, double outer, double from, double to) {
    Contour c = arc_points(centre, outer, from, to);
    Contour back = arc_points(centre, inner, from, to);
    c.insert(c.end(), back.rbegin(), back.rend());
    return {c};
}

inline Path polygon(Contour points) { return {std::move(points)}; }

inline Path rectangle(double left, double top, double right, double bottom) {
    return {{{left, top}, {right, top}, {right, bottom}, {left, bottom}}};
}

inline Path rounded_rectangle(double left, double top, double right, double bottom, double r) {
    Contour c;
    auto corner = [&](Vec2 centre, double from) {
        const Contour a = arc_points(centre, r, from, from + 90);
        c.insert(c.end(), a.begin(), a.end());
    };
    corner({right - r, top + r}, 0);
    corner({right - r, bottom - r}, 90);
    corner({left + r, bottom - r}, 180);
    corner({left + r, top + r}, 270);
    return {c};
}

// A straight stroke from `a` to `b` of `width`, square ends.
inline Path stroke(Vec2 a, Vec2 b, double width) {
    const Vec2 d = b - a;
    const double l = length(d);
    const Vec2 n = Vec2{-d.y / l, d.x / l} * (width / 2);
    return {{a + n, b + n, b - n, a - n}};
}

// A radial mark along `direction` from radius `inner` to `outer`.
inline Path radial_mark(Vec2 centre, double direction, double inner, double outer, double width) {
    const Vec2 u = heading(direction);
    return stroke(centre + u * inner, centre + u * outer, width);
}

}  // namespace wesk::art
