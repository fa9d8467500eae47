#include "tools/artgen/gauges/shared.h"

#include "tools/artgen/inks.h"
#include "tools/artgen/parts.h"

namespace wesk::art::shared {

Artwork round_background() {
    return {
        .resource_id = 0x1000,
        .path = "shared/round_gauge/0x1000.bmp",
        .draw = [](const GaugeData&) { return art::round_background(302, {.bezel_outer = 150, .bezel_inner = 134}); },
    };
}

// 129 x 15, pointing +x along row 7: the blade tapers to its tip at
// (128, 7); the pivot (32, 7) sits on the dark tail just short of the
// blade, and the tail ends in a counterweight disc at the left edge.
Artwork oil_needle() {
    return {
        .resource_id = 0x1200,
        .path = "shared/oil_needle/0x1200.bmp",
        .draw =
            [](const GaugeData&) {
                Canvas canvas(129, 15);
                constexpr double axis = 7.5;
                // The counterweight: the tail widens into a plain disc of its
                // own colour, nothing on it that could read as a second hub.
                canvas.fill(polygon({{35, axis - 1.7}, {35, axis + 1.7}, {7, axis + 4.6}, {7, axis - 4.6}}),
                            ink::needle_tail);
                canvas.fill(circle({6.6, axis}, 5.9), ink::needle_tail);
                paint_pointer(canvas, axis, 34, 3.3, 129, 0.55, ink::white);
                // The hub cap over the pivot, its rim lit.
                canvas.fill(circle({32.5, axis}, 5.0), scaled(ink::needle_tail, 1.5));
                canvas.fill(circle({32.5, axis}, 4.0), ink::needle_tail);
                canvas.fill(circle({32.5, axis}, 1.6), ink::mid_grey);
                return canvas.resolve();
            },
    };
}

// 119 x 15, pointing +x along row 7: the blade from x = 38 tapers to its
// tip at (118, 7); behind it the dark tail with a hub on the pivot (25, 7)
// and a counterweight disc over x = 0 to 12.
Artwork tit_torque_needle() {
    return {
        .resource_id = 0x1200,
        .path = "shared/tit_torque_needle/0x1200.bmp",
        .draw =
            [](const GaugeData&) {
                Canvas canvas(119, 15);
                constexpr double axis = 7.5;
                // The counterweight as on the oil needle: the tail widens into
                // a plain disc.
                canvas.fill(polygon({{39, axis - 1.8}, {39, axis + 1.8}, {7, axis + 4.6}, {7, axis - 4.6}}),
                            ink::needle_tail);
                canvas.fill(circle({6.5, axis}, 5.9), ink::needle_tail);
                canvas.fill(circle({25.5, axis}, 5.0), scaled(ink::needle_tail, 1.5));
                canvas.fill(circle({25.5, axis}, 4.0), ink::needle_tail);
                canvas.fill(circle({25.5, axis}, 1.8), ink::mid_grey);
                paint_pointer(canvas, axis, 38, 3.3, 119, 0.55, ink::white);
                return canvas.resolve();
            },
    };
}

}  // namespace wesk::art::shared
