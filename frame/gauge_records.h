// The records a gauge module shares with its host.
//
// Every record is static data of the module. The module lays it down
// complete at build time; afterwards only the host writes into it: the
// services pointer, the variables' values and the fields marked "host's".
// Where pointers are 4 bytes wide the layout is the platform's, byte for
// byte: records packed to 4-byte alignment, so that a FLOAT64 may start on
// any 4-byte boundary. The native 64-bit build keeps the same fields in the
// same order with wider pointers, naturally aligned.
//
// Coordinates are pixels from the top left: `position`, calibration points
// and mouse boxes in the background bitmap, `pivot` and `axis_end` in the
// element's own bitmap.
#pragma once

#include <cstddef>
#include <cstdint>

// The calling convention of every routine the host calls and of every
// service a module calls: arguments on the stack, the callee pops them, a
// FLOAT64 result in st(0). Empty where the platform has only one convention.
#if defined(_WIN32) && defined(__i386__)
#define WESK_CALL __stdcall
#else
#define WESK_CALL
#endif

namespace wesk {

struct GaugeHeader;
struct ElementHeader;
struct PanelServices;

// The host's handle of the module's resources, as `install` receives it.
using ResourceHandle = std::uintptr_t;

#if UINTPTR_MAX == 0xFFFFFFFFu
#pragma pack(push, 4)
#endif

// ---------------------------------------------------------------- module

using ModuleRoutine = void(WESK_CALL*)();

// Exported by name as `Linkage`: how the host finds the gauge.
struct Linkage {
    std::uint32_t module_id;      // always module_id_gauge
    ModuleRoutine module_init;    // called once after loading, before install; does nothing
    ModuleRoutine module_deinit;  // called once after kill, before unloading; does nothing
    std::uint32_t flags;          // 0
    std::uint32_t version;        // 0
    std::uint32_t reserved;       // 0
    GaugeHeader* gauges[2];       // the one gauge, then a zero word
};

// Exported by name as `ImportTable`: where the host hands over its services.
struct ImportTable {
    std::uint32_t services_id;  // always services_id_panel
    // Host's: written after loading and before any routine is called; the
    // host may move its table between calls, so read it at every call.
    const PanelServices* services;
    std::uint32_t end_id;  // 0
    void* end_pointer;     // 0
};

inline constexpr std::uint32_t module_id_gauge = 0x13;
inline constexpr std::uint32_t services_id_panel = 0x0F;

// ---------------------------------------------------------------- gauge header

using QueryRoutine = std::uint32_t(WESK_CALL*)();
using InstallRoutine = void(WESK_CALL*)(ResourceHandle resources);
using GenerateRoutine = void(WESK_CALL*)(std::uint32_t phase);
using LifecycleRoutine = void(WESK_CALL*)();

// A ChildList: element pointers in drawing order, ended by a null pointer.
using ChildList = ElementHeader* const*;

// The routines are called one at a time, on the host's thread, services
// pointer in place; the module may assume the order given here.
struct GaugeHeader {
    std::uint32_t version;  // always gauge_header_version
    const char* name;       // NUL-terminated
    ChildList root_list;    // one element: the background StaticElement
    QueryRoutine query;     // any time between install and kill; hands back QueryElements' result
    // Once, first: the module's resource handle, valid until unloading. On
    // return from InstallElements the root's `image` holds the host's record.
    InstallRoutine install;
    LifecycleRoutine initialize;   // once, after install, before the first update
    LifecycleRoutine update;       // once per host update while shown; the variables refreshed inside it
    GenerateRoutine generate;      // after update, before draw, as often as the host draws
    LifecycleRoutine draw;         // after generate; the element tree drawn inside it
    LifecycleRoutine kill;         // once, last: nothing the host handed over is valid after it
    std::uint32_t reserved;        // 0
    std::uint32_t size_mm;         // default width on the panel
    std::uint32_t host_words[10];  // host's: 0 in the file; written from install on, read by nobody but the host
};

inline constexpr std::uint32_t gauge_header_version = 610;

// ---------------------------------------------------------------- elements

enum ElementKind : std::uint32_t {
    kind_static = 0,
    kind_needle = 1,
    kind_slider = 3,
    kind_icon = 4,
};

struct Point {
    std::int32_t x;
    std::int32_t y;
};

struct FailureEntry {
    std::uint32_t key;     // the simulator's failure key; 0 ends a list
    std::uint32_t action;  // what the host does while the failure is active
};

// A failure list as the modules store it: one entry, the end entry, and two
// further zero words.
struct FailureList {
    FailureEntry entry;
    FailureEntry end;
    std::uint32_t spare[2];
};

// The first 60 bytes of every element.
struct ElementHeader {
    std::uint32_t kind;           // ElementKind
    std::uint32_t resource_id;    // bitmap; an icon's first image
    Point position;               // top-left corner; a needle's point of rotation
    Point previous_position;      // host's: written at every update, from install on; 0 in the file
    Point pivot;                  // needles: rotation point inside the needle bitmap
    GaugeHeader* gauge;           // the module's header
    ElementHeader* previous;      // host's: written at install; the module neither reads nor follows it
    ChildList children;           // drawn after this element, or null
    const FailureList* failures;  // or null
    std::uint32_t image_flags;
    std::uint32_t special_flags;  // 0
    std::uint32_t reserved;       // 0
};

// Image flags in use.
inline constexpr std::uint32_t image_flags_background = 0x0001;
inline constexpr std::uint32_t image_flags_switch = 0x0003;  // selector plate and handle, flaps lever
inline constexpr std::uint32_t image_flags_face = 0x4001;
inline constexpr std::uint32_t image_flags_needle = 0x4003;

struct ModuleVariable {
    std::uint32_t id;    // the simulator variable; 0 for none
    void* pointer;       // host's: written at install (or at a RefreshVariable); never followed by the module
    std::uint32_t type;  // host's: written with `pointer`
    // Host's: written just before the element's callback is called, at
    // every update, and on return from RefreshVariable; the callback may
    // read it and nothing else (variable 307: a UINT32 in the low half).
    double value;
    double old_value;  // host's: the value before the latest refresh
};

// A display value for an element, computed from its variable: called
// during UpdateElements, once per variable per update, with the variable's
// value just written; it may keep no state and call no service.
using ValueCallback = double(WESK_CALL*)(ModuleVariable* variable);

// One calibration point: the face pixel a needle points at for `value`.
struct NonlinearityEntry {
    std::int32_t x;
    std::int32_t y;
    double value;
    std::uint32_t work[2];  // host's: written at install and read back at every update
};

struct StaticElement {
    ElementHeader header;
    // Host's: its image record, written during InstallElements and valid
    // until kill; the bytes from 4 on hold the image's width and height.
    void* image;
    std::uint32_t work[4];  // host's: written at install
};

struct NeedleElement {
    ElementHeader header;
    ModuleVariable variable;
    ValueCallback callback;  // or null: the host shows the raw value
    std::uint32_t unused_a[3];
    Point axis_end;                   // free end of the axis, in needle-bitmap pixels
    NonlinearityEntry* nonlinearity;  // not to const: the host writes each entry's work slot
    std::uint32_t nonlinearity_count;
    std::int32_t max_degrees_per_tick;
    std::uint32_t work[25];  // host's: the needle's state, written at install and at every update
};

struct SliderElement {
    ElementHeader header;
    ModuleVariable x_variable;
    ValueCallback x_callback;
    double scale_x;  // pixels per unit of display value
    ModuleVariable y_variable;
    ValueCallback y_callback;
    double scale_y;
    std::uint32_t work[7];  // host's: the slider's state, written at install and at every update
};

struct IconElement {
    ElementHeader header;
    ModuleVariable variable;
    ValueCallback callback;  // returns the image index as 0.0, 1.0, ...
    std::uint32_t unused_a[5];
    std::int32_t image_count;  // image k is resource resource_id + icon_resource_step * k
    std::uint32_t unused_b[4];
};

inline constexpr std::uint32_t icon_resource_step = 3;

// ---------------------------------------------------------------- mouse areas

enum MouseAreaKind : std::uint32_t {
    mouse_end_of_list = 0,
    mouse_group_begin = 1,
    mouse_click_zone = 2,
    mouse_group_end = 3,
};

struct MouseBox {
    std::int32_t x;
    std::int32_t y;
    std::int32_t width;
    std::int32_t height;
};

// A list runs: group begin, click zones, group end, end of list.
struct MouseArea {
    std::uint32_t kind;           // MouseAreaKind
    MouseBox box;                 // background pixels; click zones only
    std::int32_t cursor;          // cursor_none or cursor_hand
    std::uint32_t help_id;        // group begin only; 0 for none
    std::uint32_t trigger_flags;  // click zones: trigger_left_click
    std::uint32_t event_id;       // click zones: the event a click sends
    void* function;               // null
    void* data;                   // null
};

inline constexpr std::int32_t cursor_none = -1;
inline constexpr std::int32_t cursor_hand = 5;
inline constexpr std::uint32_t trigger_left_click = 0x20000000;

#if UINTPTR_MAX == 0xFFFFFFFFu
#pragma pack(pop)
#endif

// The layout is the platform's wherever pointers are 4 bytes wide.
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(Linkage) == 32);
static_assert(offsetof(Linkage, module_init) == 4);
static_assert(offsetof(Linkage, module_deinit) == 8);
static_assert(offsetof(Linkage, flags) == 12);
static_assert(offsetof(Linkage, version) == 16);
static_assert(offsetof(Linkage, reserved) == 20);
static_assert(offsetof(Linkage, gauges) == 24);

static_assert(sizeof(ImportTable) == 16);
static_assert(offsetof(ImportTable, services) == 4);
static_assert(offsetof(ImportTable, end_id) == 8);
static_assert(offsetof(ImportTable, end_pointer) == 12);

static_assert(sizeof(GaugeHeader) == 88);
static_assert(offsetof(GaugeHeader, name) == 4);
static_assert(offsetof(GaugeHeader, root_list) == 8);
static_assert(offsetof(GaugeHeader, query) == 12);
static_assert(offsetof(GaugeHeader, install) == 16);
static_assert(offsetof(GaugeHeader, initialize) == 20);
static_assert(offsetof(GaugeHeader, update) == 24);
static_assert(offsetof(GaugeHeader, generate) == 28);
static_assert(offsetof(GaugeHeader, draw) == 32);
static_assert(offsetof(GaugeHeader, kill) == 36);
static_assert(offsetof(GaugeHeader, reserved) == 40);
static_assert(offsetof(GaugeHeader, size_mm) == 44);
static_assert(offsetof(GaugeHeader, host_words) == 48);

static_assert(sizeof(ElementHeader) == 60);
static_assert(offsetof(ElementHeader, resource_id) == 4);
static_assert(offsetof(ElementHeader, position) == 8);
static_assert(offsetof(ElementHeader, previous_position) == 16);
static_assert(offsetof(ElementHeader, pivot) == 24);
static_assert(offsetof(ElementHeader, gauge) == 32);
static_assert(offsetof(ElementHeader, previous) == 36);
static_assert(offsetof(ElementHeader, children) == 40);
static_assert(offsetof(ElementHeader, failures) == 44);
static_assert(offsetof(ElementHeader, image_flags) == 48);
static_assert(offsetof(ElementHeader, special_flags) == 52);
static_assert(offsetof(ElementHeader, reserved) == 56);

static_assert(sizeof(ModuleVariable) == 28);
static_assert(offsetof(ModuleVariable, pointer) == 4);
static_assert(offsetof(ModuleVariable, type) == 8);
static_assert(offsetof(ModuleVariable, value) == 12);
static_assert(offsetof(ModuleVariable, old_value) == 20);

static_assert(sizeof(FailureEntry) == 8);
static_assert(sizeof(FailureList) == 24);
static_assert(sizeof(NonlinearityEntry) == 24);
static_assert(offsetof(NonlinearityEntry, value) == 8);
static_assert(offsetof(NonlinearityEntry, work) == 16);

static_assert(sizeof(StaticElement) == 80);
static_assert(offsetof(StaticElement, image) == 60);

static_assert(sizeof(NeedleElement) == 224);
static_assert(offsetof(NeedleElement, variable) == 60);
static_assert(offsetof(NeedleElement, callback) == 88);
static_assert(offsetof(NeedleElement, axis_end) == 104);
static_assert(offsetof(NeedleElement, nonlinearity) == 112);
static_assert(offsetof(NeedleElement, nonlinearity_count) == 116);
static_assert(offsetof(NeedleElement, max_degrees_per_tick) == 120);
static_assert(offsetof(NeedleElement, work) == 124);

static_assert(sizeof(SliderElement) == 168);
static_assert(offsetof(SliderElement, x_variable) == 60);
static_assert(offsetof(SliderElement, x_callback) == 88);
static_assert(offsetof(SliderElement, scale_x) == 92);
static_assert(offsetof(SliderElement, y_variable) == 100);
static_assert(offsetof(SliderElement, y_callback) == 128);
static_assert(offsetof(SliderElement, scale_y) == 132);
static_assert(offsetof(SliderElement, work) == 140);

static_assert(sizeof(IconElement) == 132);
static_assert(offsetof(IconElement, variable) == 60);
static_assert(offsetof(IconElement, callback) == 88);
static_assert(offsetof(IconElement, image_count) == 112);

static_assert(sizeof(MouseArea) == 44);
static_assert(offsetof(MouseArea, box) == 4);
static_assert(offsetof(MouseArea, cursor) == 20);
static_assert(offsetof(MouseArea, help_id) == 24);
static_assert(offsetof(MouseArea, trigger_flags) == 28);
static_assert(offsetof(MouseArea, event_id) == 32);
static_assert(offsetof(MouseArea, function) == 36);
static_assert(offsetof(MouseArea, data) == 40);
#endif

}  // namespace wesk
