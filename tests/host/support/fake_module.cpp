/*
 * Builds a whole gauge module in memory: the constructor links records, routines and bitmaps
 * together, and view() hands them out in the form a panel takes. The routines have no argument
 * that names their gauge, so they find it through one shared pointer, active_fake, and pass its
 * root element to the services table. That table starts null and must be set before any routine
 * but fake_nothing runs. The records point at one another inside the object, so it must outlive
 * every user of its view.
 */
#include "tests/host/support/fake_module.h"

#include <cstring>

#include "frame/mouse_areas.h"

namespace wesk::test {

namespace {

FakeModule* active_fake = nullptr;

const PanelServices& fake_services() { return *active_fake->imports.services; }
ElementHeader* fake_root() { return active_fake->root_list[0]; }

void WESK_CALL fake_nothing() {}
std::uint32_t WESK_CALL fake_query() { return fake_services().QueryElements(fake_root()); }
void WESK_CALL fake_install(ResourceHandle resources) {
    fake_services().InstallElements(fake_root(), resources);
    // Bytes 4 to 11 of a DIB hold its width and height, here 40 and 30. The constructor sets no
    // image, so this must come after InstallElements.
    const void* size = static_cast<const std::byte*>(active_fake->background.image) + 4;
    fake_services().InstallMouseAreas(active_fake->areas, &active_fake->header, size);
    fake_services().RegisterMouseAreas(active_fake->areas, &active_fake->header);
}
void WESK_CALL fake_initialize() { fake_services().InitializeElements(fake_root()); }
void WESK_CALL fake_update() { fake_services().UpdateElements(fake_root()); }
void WESK_CALL fake_generate(std::uint32_t phase) { fake_services().GenerateElements(fake_root(), phase); }
void WESK_CALL fake_draw() { fake_services().DrawElements(fake_root()); }
// Undoes fake_install in reverse order: the mouse areas go first, while the elements still stand.
void WESK_CALL fake_kill() {
    fake_services().UnregisterMouseAreas(active_fake->areas, &active_fake->header);
    fake_services().KillElements(fake_root());
}

}  // namespace

// Needs at least one row, and no row shorter than the first, which sets the width.
std::vector<std::byte> make_dib(const std::vector<std::uint32_t>& palette, const std::vector<std::string>& rows) {
    const auto height = static_cast<std::int32_t>(rows.size());
    const auto width = static_cast<std::int32_t>(rows.front().size());
    // DIB rows are padded to a multiple of four bytes: a width of 9 takes 12, a width of 3 takes
    // 4.
    const std::size_t stride = (static_cast<std::size_t>(width) + 3) & ~std::size_t{3};
    // Header, palette, then pixels: the 9 × 3 needle with six colours takes 40 + 24 + 36 = 100
    // bytes. The vector starts zeroed, so row padding and the header fields not set below,
    // compression among them, stay 0.
    std::vector<std::byte> dib(40 + palette.size() * 4 + stride * height);
    const auto put32 = [&](std::size_t at, std::uint32_t v) { std::memcpy(dib.data() + at, &v, 4); };
    const auto put16 = [&](std::size_t at, std::uint16_t v) { std::memcpy(dib.data() + at, &v, 2); };
    put32(0, 40);
    put32(4, static_cast<std::uint32_t>(width));
    put32(8, static_cast<std::uint32_t>(height));  // bottom-up, as resources usually are
    put16(12, 1);
    put16(14, 8);
    put32(20, static_cast<std::uint32_t>(stride * height));
    put32(32, static_cast<std::uint32_t>(palette.size()));
    for (std::size_t i = 0; i < palette.size(); ++i) {
        const std::uint32_t c = palette[i];
        // Palette entries are stored blue, green, red, zero: 0xFF0000 becomes the bytes 00 00 FF
        // 00.
        dib[40 + i * 4] = std::byte(c & 0xFF);
        dib[40 + i * 4 + 1] = std::byte(c >> 8 & 0xFF);
        dib[40 + i * 4 + 2] = std::byte(c >> 16 & 0xFF);
    }
    const std::size_t pixels = 40 + palette.size() * 4;
    // The top row is stored last: of three rows with a stride of 12, row 0 starts 24 bytes into
    // the pixels. Each character becomes its digit's value, which must be an index within the
    // palette.
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < width; ++x)
            dib[pixels + static_cast<std::size_t>(height - 1 - y) * stride + x] = std::byte(rows[y][x] - '0');
    return dib;
}

FakeModule::FakeModule() {
    active_fake = this;
    std::strcpy(name, "Fake_Gauge");
    linkage = {.module_id = module_id_gauge,
               .module_init = fake_nothing,
               .module_deinit = fake_nothing,
               .flags = 0,
               .version = 0,
               .reserved = 0,
               .gauges = {&header, nullptr}};
    imports = {.services_id = services_id_panel, .services = nullptr, .end_id = 0, .end_pointer = nullptr};
    header = {.version = gauge_header_version,
              .name = name,
              .root_list = root_list,
              .query = fake_query,
              .install = fake_install,
              .initialize = fake_initialize,
              .update = fake_update,
              .generate = fake_generate,
              .draw = fake_draw,
              .kill = fake_kill,
              .reserved = 0,
              .size_mm = 40,
              .host_words = {}};
    // Each point lies ten pixels from the needle's position (20, 15), with y growing downwards, so
    // ten units of value turn the direction by 90 degrees. Moving the needle means moving these
    // points too.
    table[0] = {.x = 20, .y = 5, .value = 0.0};
    table[1] = {.x = 30, .y = 15, .value = 10.0};
    table[2] = {.x = 20, .y = 25, .value = 20.0};
    failures = {.entry = {.key = 20, .action = 2}, .end = {}, .spare = {}};
    background = {.header = {.kind = kind_static,
                             .resource_id = 0x1000,
                             .position = {0, 0},
                             .gauge = &header,
                             .children = background_children,
                             .image_flags = image_flags_background}};
    needle = {.header = {.kind = kind_needle,
                         .resource_id = 0x1200,
                         .position = {20, 15},
                         .pivot = {1, 1},
                         .gauge = &header,
                         .failures = &failures,
                         .image_flags = image_flags_needle},
              .variable = {.id = 418},
              .callback = nullptr,
              .axis_end = {8, 1},
              .nonlinearity = table,
              .nonlinearity_count = 3,
              .max_degrees_per_tick = 6};
    // With this scale a value of 4096 comes to 4 pixels.
    lever = {.header = {.kind = kind_slider,
                        .resource_id = 0x2000,
                        .position = {2, 2},
                        .gauge = &header,
                        .image_flags = image_flags_switch},
             .x_variable = {.id = 328},
             .x_callback = nullptr,
             .scale_x = 1.0 / 1024.0};
    light = {.header = {.kind = kind_icon,
                        .resource_id = 0x3000,
                        .position = {34, 2},
                        .gauge = &header,
                        .image_flags = image_flags_switch},
             .variable = {.id = 307},
             .callback = nullptr,
             .image_count = 2};
    // Both element lists end with a null pointer, so background_children needs one slot more than
    // it has children.
    background_children[0] = &needle.header;
    background_children[1] = &lever.header;
    background_children[2] = &light.header;
    background_children[3] = nullptr;
    root_list[0] = &background.header;
    root_list[1] = nullptr;
    areas[0] = mouse::group_begin(0xAB4E);
    areas[1] = mouse::click_zone({.x = 0, .y = 20, .width = 10, .height = 10}, 0x100DE);
    areas[2] = mouse::group_end;
    areas[3] = mouse::end_of_list;

    // The keys below must match the resource ids of the elements above, and the digits in the rows
    // index this palette. The light's second image is under 0x3003, not the next number after
    // 0x3000.
    const std::vector<std::uint32_t> palette = {0x000000, 0x646464, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF};
    bitmaps[0x1000] = make_dib(palette, std::vector<std::string>(30, std::string(40, '1')));
    bitmaps[0x1200] = make_dib(palette, {"000000000", "222222222", "000000000"});
    bitmaps[0x2000] = make_dib(palette, {"3333", "3333", "3333", "3333"});
    bitmaps[0x3000] = make_dib(palette, {"444", "444", "444"});
    bitmaps[0x3003] = make_dib(palette, {"555", "555", "555"});
}

// Clears the pointer only if it is still this object's, so destroying an older fake leaves a newer
// one active. Destroying the newer one does not bring the older back.
FakeModule::~FakeModule() {
    if (active_fake == this) active_fake = nullptr;
}

// The view holds pointers into this object, so changes a test makes to the records later show
// through it. The record range covers the structs, the table and the name, but not the bitmap
// bytes, which the map keeps on the heap.
host::ModuleView FakeModule::view() {
    return {.file = "fake.gau",
            .linkage = &linkage,
            .import_table = &imports,
            .resources = 0x5EED,
            .bitmap =
                [this](std::uint32_t id) {
                    // An unknown id gives an empty span. A found one points into the map's own
                    // bytes and is good only until that bitmap is replaced or removed.
                    const auto it = bitmaps.find(id);
                    return it == bitmaps.end() ? std::span<const std::byte>{} : std::span<const std::byte>(it->second);
                },
            .record_ranges = {std::span<const std::byte>(reinterpret_cast<const std::byte*>(this), sizeof *this)}};
}

}  // namespace wesk::test
