// A gauge of the tests' own whose records a test may break, and bitmaps
// made in the test. No test framework here: the fuzz targets use it too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "frame/panel_services.h"
#include "host/module_view.h"

namespace wesk::test {

// A packed 8-bit DIB: `rows` top row first, each a string of palette
// indices as characters '0' to '9'.
std::vector<std::byte> make_dib(const std::vector<std::uint32_t>& palette, const std::vector<std::string>& rows);

// A gauge of the tests' own, with one element of every kind:
//   background  static 40 × 30, grey, transparent black, at (0, 0)
//   needle      9 × 3 white bar along row 1, pivot (1, 1), axis_end (8, 1),
//               at (20, 15), no callback, variable 418 (raw value), table
//               0 -> up, 10 -> right, 20 -> down; 6 degrees per update;
//               failure list {20, 2}
//   lever       slider 4 × 4 red at (2, 2), x variable 328, no callback,
//               scale_x 1/1024
//   light       icon of two 3 × 3 images (green, blue) at (34, 2), variable
//               307 (raw word)
// with a mouse area list: help id 0xAB4E, one click zone (0, 20, 10, 10)
// sending 0x100DE. Its routines forward to the host like the frame's;
// they act for the latest FakeModule made, so a test holds one at a time.
struct FakeModule {
    FakeModule();
    ~FakeModule();
    FakeModule(const FakeModule&) = delete;
    FakeModule& operator=(const FakeModule&) = delete;

    host::ModuleView view();  // its records' range: this object

    Linkage linkage;
    ImportTable imports;
    GaugeHeader header;
    StaticElement background;
    NeedleElement needle;
    SliderElement lever;
    IconElement light;
    ElementHeader* background_children[4];
    ElementHeader* root_list[2];
    NonlinearityEntry table[3];
    FailureList failures;
    MouseArea areas[4];
    char name[16];
    std::map<std::uint32_t, std::vector<std::byte>> bitmaps;
};

}  // namespace wesk::test
