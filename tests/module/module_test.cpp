// Loads one gauge module and checks it against its expectations: the
// records byte for byte, the lifecycle's calls into the host, the
// callbacks' results and the calling convention.
//
//   module_test --module=<path to .gau or .so> [gtest flags]
//
// In a 32-bit build every field is read at the platform's byte offset,
// independently of the frame's record types; the native build reads the
// same fields at their native offsets.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <numbers>

#include "frame/panel_services.h"
#include "host/module_loader.h"
#include "tests/module/gauge_expectations.h"
#include "tests/module/record_bytes.h"
#include "tools/wesk-panel/check/check_services.h"
#include "tools/wesk-panel/check/checked_call.h"

namespace wesk::test {

// The call helper and the recording services table are the validator's, shared here.
using panel_tool::checked_call;
using panel_tool::describe;
using panel_tool::has_x87_control;
using panel_tool::RecordingServices;
using panel_tool::ServiceCall;
using panel_tool::set_x87_control_word;
using panel_tool::x87_control_word;
using panel_tool::x87_precision_24;
using panel_tool::x87_precision_53;
using panel_tool::x87_precision_64;

namespace {

// Filled in by main from the --module= argument before the tests run. The fixture derives the
// gauge's name from it, and ModuleLoading opens the same path by itself.
std::string module_path;

// The caller's state handed back as the calling convention promises: the
// stack pointer, EBX, ESI, EDI and EBP, the x87 register stack.
template <class Called>
void expect_convention_kept(const Called& called) {
    EXPECT_EQ(called.stack_delta, 0);
    // `broken` is compared as text, so a failing test prints what the call did not keep.
    EXPECT_EQ(called.broken, "");
}

// `offset` and `size` count bytes, so all_zero(e, 16, 8) reads bytes 16 to 23. The comparison is
// on raw bytes: a double holding -0.0 fails, since its sign bit is set. A size of zero gives true.
bool all_zero(const void* record, std::size_t offset, std::size_t size) {
    const auto* bytes = static_cast<const std::byte*>(record) + offset;
    for (std::size_t i = 0; i < size; ++i)
        if (bytes[i] != std::byte{0}) return false;
    return true;
}

// Drops the directory and the last extension, so "out/fuel.gau" gives "fuel". The result has to
// equal ExpectedGauge::module exactly; a prefix on the file name would stay in it and the lookup
// in SetUp would fail.
std::string module_name() { return std::filesystem::path(module_path).stem().string(); }

// Loads the module afresh for each test, since gtest builds a new fixture every time. A value one
// test writes into a record therefore need not be undone for the next test, and the records are
// first seen as they stand after loading.
class Module : public ::testing::Test {
protected:
    // The steps build on each other: file name to expectations, path to image, image to linkage,
    // linkage to header, header to root. A failed ASSERT leaves SetUp at once, and gtest then
    // skips the test body, so the tests use these members without checking them again.
    void SetUp() override {
        expected_ = find_expected_gauge(module_name());
        ASSERT_NE(expected_, nullptr) << "no expectations for " << module_name();
        std::string error;
        module_ = host::LoadedModule::open(module_path, error);
        ASSERT_NE(module_, nullptr) << error;
        linkage_ = module_->linkage();
        // The list of gauges begins inside the linkage record itself, so this reads its first
        // entry. ExportsLinkageAndImportTable checks that the entry after it is null.
        header_ = ptr(linkage_, AT(Linkage, gauges, 24));
        ASSERT_NE(header_, nullptr);
        // Two reads: the header holds the address of the root list, and the first entry of that
        // list is the root element.
        root_ = ptr(ptr(header_, AT(GaugeHeader, root_list, 8)), 0);
    }

    // The elements in drawing order, depth first from the root.
    std::vector<const void*> elements() const {
        // The index in this vector is what pairs a record with its expectation: order[i] is
        // compared with expected_->elements[i]. Records carry no role, so the order of the walk
        // matters as much as its contents.
        std::vector<const void*> order;
        visit(root_, order, 0);
        return order;
    }
    // Adds the element before its children. A root with children a and b, where a has a child c,
    // gives root, a, c, b, and `elements` in the expectations must be written in that order.
    static void visit(const void* element, std::vector<const void*>& order, int depth) {
        // An element that lists itself as its one child is added at depths 0 to 16, 17 times in
        // all, and then the walk stops. A wide tree stops growing at 65 entries.
        if (depth > 16 || order.size() > 64) return;  // a cycle; the comparison will fail
        order.push_back(element);
        const void* children = ptr(element, AT(ElementHeader, children, 40));
        // A leaf has a null list pointer, so that is tested before the first entry is read. A list
        // ends at its first null entry, and its entries are one pointer apart, whatever a
        // pointer's size is in this build.
        for (std::size_t i = 0; children != nullptr && ptr(children, i * sizeof(void*)) != nullptr; ++i)
            visit(ptr(children, i * sizeof(void*)), order, depth + 1);
    }
    // Finds the role's index in the expectations and returns the record at the same place in the
    // walk. Both lengths bound the loop because the tree may be shorter or longer than expected.
    // An unknown role gives null, which the callers assert on. The answer is as good as the match
    // of the two orders, which ElementTree checks.
    const void* element(const std::string& role) const {
        const auto order = elements();
        for (std::size_t i = 0; i < order.size() && i < expected_->elements.size(); ++i)
            if (expected_->elements[i].role == role) return order[i];
        return nullptr;
    }

    // The gauge's routine at `offset` in its header.
    template <class Routine>
    Routine routine(std::size_t platform_offset, std::size_t native_offset) const {
        // The cast is unchecked: `Routine` must be the type that belongs to the field, since
        // checked_call passes arguments and reads the result according to it.
        return reinterpret_cast<Routine>(ptr(header_, platform_layout ? platform_offset : native_offset));
    }

    // What the host does before any routine: its table into ImportTable.
    void connect(const RecordingServices& services) const {
        // Has to run before any routine or callback that calls the host. The recorder is a local
        // of the test, so it must outlive the last call made into the module.
        connect_services(module_->import_table(), services.table());
    }

    const ExpectedGauge* expected_ = nullptr;
    // Owns the loaded image. The three pointers below lead into it and mean nothing once it is
    // released.
    std::unique_ptr<host::LoadedModule> module_;
    const void* linkage_ = nullptr;
    const void* header_ = nullptr;
    const void* root_ = nullptr;
};

// Loading and unloading leave the host's x87 control word as they found it:
// a runtime that resets the FPU when a library attaches breaks a host that
// runs at 24-bit precision.
TEST(ModuleLoading, KeepsTheX87ControlWord) {
    if (!has_x87_control) GTEST_SKIP() << "no x87 in this build";
    const std::uint16_t original = x87_control_word();
    // One precision alone could pass by luck: code that sets the control word to a fixed value
    // goes unnoticed when the host happened to run with that same value. With three different
    // values at least two of them would show it.
    for (std::uint16_t control : {x87_precision_24, x87_precision_53, x87_precision_64}) {
        set_x87_control_word(control);
        std::string error;
        // Opened here and not through the Module fixture, because the control word has to be set
        // before the library attaches, and SetUp would already have loaded it.
        auto module = host::LoadedModule::open(module_path, error);
        const std::uint16_t after_load = x87_control_word();
        // Unloads now, not at the end of the scope, so that the next reading sees what detaching
        // did.
        module.reset();
        const std::uint16_t after_unload = x87_control_word();
        // Put back before the expectations, so that gtest's own code and the next pass start from
        // the word this process began with, even when the module changed it.
        set_x87_control_word(original);
        EXPECT_TRUE(error.empty()) << error;
        EXPECT_EQ(after_load, control) << "after loading, control word 0x" << std::hex << control;
        EXPECT_EQ(after_unload, control) << "after unloading, control word 0x" << std::hex << control;
    }
}

TEST_F(Module, ExportsLinkageAndImportTable) {
    EXPECT_EQ(u32(linkage_, 0), 0x13u);
    EXPECT_NE(ptr(linkage_, AT(Linkage, module_init, 4)), nullptr);
    EXPECT_NE(ptr(linkage_, AT(Linkage, module_deinit, 8)), nullptr);
    EXPECT_EQ(u32(linkage_, AT(Linkage, flags, 12)), 0u);
    EXPECT_EQ(u32(linkage_, AT(Linkage, version, 16)), 0u);
    EXPECT_EQ(u32(linkage_, AT(Linkage, reserved, 20)), 0u);
    // The entry after the first gauge, at offset 28 in the platform's layout (24 + 4), must be the
    // null that ends the list.
    EXPECT_EQ(ptr(linkage_, AT(Linkage, gauges, 24) + sizeof(void*)), nullptr) << "exactly one gauge";

    const void* import_table = module_->import_table();
    EXPECT_EQ(u32(import_table, 0), 0x0Fu);
    // This test makes no call to connect, so the pointer is still as the file holds it.
    EXPECT_EQ(ptr(import_table, AT(ImportTable, services, 4)), nullptr) << "the services pointer is the host's";
    EXPECT_EQ(u32(import_table, AT(ImportTable, end_id, 8)), 0u);
    EXPECT_EQ(ptr(import_table, AT(ImportTable, end_pointer, 12)), nullptr);
}

TEST_F(Module, GaugeHeader) {
    EXPECT_EQ(u32(header_, 0), 610u);
    EXPECT_STREQ(static_cast<const char*>(ptr(header_, AT(GaugeHeader, name, 4))), expected_->name.c_str());
    const void* root_list = ptr(header_, AT(GaugeHeader, root_list, 8));
    EXPECT_NE(ptr(root_list, 0), nullptr);
    EXPECT_EQ(ptr(root_list, sizeof(void*)), nullptr) << "the root list holds one element";
    // Walks the seven routine pointers from query at 12 to kill at 36. The two offsets advance
    // together, four bytes on the platform and one pointer natively, which relies on the seven
    // fields being adjacent and in the same order in GaugeHeader.
    for (std::size_t platform = 12, native = offsetof(GaugeHeader, query); platform <= 36;
         platform += 4, native += sizeof(void*))
        EXPECT_NE(ptr(header_, platform_layout ? platform : native), nullptr) << "routine at " << platform;
    EXPECT_EQ(u32(header_, AT(GaugeHeader, reserved, 40)), 0u);
    EXPECT_EQ(u32(header_, AT(GaugeHeader, size_mm, 44)), expected_->size_mm);
    // 40 bytes from offset 48 reach the end of the 88-byte platform header, the size that
    // HostWrittenRecordsLieInWritableMemory uses.
    EXPECT_TRUE(all_zero(header_, AT(GaugeHeader, host_words, 48), 40));
}

// Checks a variable as the file holds it, before a host has filled it in. The callback is passed
// separately because it lies in the element, after the variable: in a needle the variable takes 28
// bytes from 60, and the callback follows at 88. Its presence is checked here, its results in the
// callback test.
void expect_variable(const void* variable, const ExpectedVariable& expected, const void* callback,
                     const std::string& where) {
    EXPECT_EQ(u32(variable, 0), expected.id) << where;
    EXPECT_TRUE(all_zero(variable, AT(ModuleVariable, pointer, 4), SIZE_OF(ModuleVariable, pointer, 4)));
    EXPECT_EQ(u32(variable, AT(ModuleVariable, type, 8)), 0u) << where;
    // Two doubles side by side, 12 to 19 and 20 to 27, must be zero in every bit.
    EXPECT_TRUE(all_zero(variable, AT(ModuleVariable, value, 12), 16)) << where << ": value and old value";
    EXPECT_EQ(callback != nullptr, expected.has_callback) << where << ": callback";
}

TEST_F(Module, ElementTree) {
    const auto order = elements();
    // Must stay an ASSERT: the loops below index the expectations by the position in `order`,
    // which would run past their end if the tree were longer.
    ASSERT_EQ(order.size(), expected_->elements.size()) << "elements in drawing order";
    // Maps addresses back to roles so that child lists can be compared, and printed on failure, as
    // names.
    std::map<const void*, std::string> role_of;
    for (std::size_t i = 0; i < order.size(); ++i) role_of[order[i]] = expected_->elements[i].role;

    for (std::size_t i = 0; i < order.size(); ++i) {
        const void* e = order[i];
        const ExpectedElement& want = expected_->elements[i];
        SCOPED_TRACE(want.role);
        EXPECT_EQ(u32(e, 0), want.kind);
        EXPECT_EQ(u32(e, AT(ElementHeader, resource_id, 4)), want.resource_id);
        EXPECT_EQ(s32(e, AT(ElementHeader, position, 8)), want.position.x);
        EXPECT_EQ(s32(e, AT(ElementHeader, position, 8) + 4), want.position.y);
        EXPECT_TRUE(all_zero(e, AT(ElementHeader, previous_position, 16), 8));
        EXPECT_EQ(s32(e, AT(ElementHeader, pivot, 24)), want.pivot.x);
        EXPECT_EQ(s32(e, AT(ElementHeader, pivot, 24) + 4), want.pivot.y);
        // Every element points back to the header itself, not to its parent element.
        EXPECT_EQ(ptr(e, AT(ElementHeader, gauge, 32)), header_);
        EXPECT_EQ(ptr(e, AT(ElementHeader, previous, 36)), nullptr);

        const void* children = ptr(e, AT(ElementHeader, children, 40));
        if (want.children.empty()) {
            EXPECT_EQ(children, nullptr) << "a leaf has no child list";
        } else {
            ASSERT_NE(children, nullptr);
            std::vector<std::string> roles;
            std::size_t k = 0;
            // The limit of 16 ends the walk of a list that lacks its null entry. An address that
            // is not in the drawing order gets an empty role from the map, so it shows as a
            // mismatch and not as a crash.
            for (; ptr(children, k * sizeof(void*)) != nullptr && k < 16; ++k)
                roles.push_back(role_of[ptr(children, k * sizeof(void*))]);
            EXPECT_EQ(roles, want.children);
        }

        const void* failures = ptr(e, AT(ElementHeader, failures, 44));
        if (!want.failure) {
            EXPECT_EQ(failures, nullptr);
        } else {
            ASSERT_NE(failures, nullptr);
            EXPECT_EQ(u32(failures, 0), want.failure->key);
            EXPECT_EQ(u32(failures, 4), want.failure->action);
            // The first entry is two 32-bit words, so these offsets hold in both builds. Bytes 8
            // to 23 must be zero.
            EXPECT_TRUE(all_zero(failures, 8, 16)) << "the end entry and the words after it";
            if (!want.failure->same_list_as.empty()) {
                const void* other = element(want.failure->same_list_as);
                ASSERT_NE(other, nullptr) << want.failure->same_list_as;
                // Compares the addresses, not the contents: a second list with the same key and
                // action does not pass.
                EXPECT_EQ(failures, ptr(other, AT(ElementHeader, failures, 44)))
                    << "one list, shared with " << want.failure->same_list_as;
            }
        }
        EXPECT_EQ(u32(e, AT(ElementHeader, image_flags, 48)), want.image_flags);
        EXPECT_EQ(u32(e, AT(ElementHeader, special_flags, 52)), 0u);
        EXPECT_EQ(u32(e, AT(ElementHeader, reserved, 56)), 0u);

        // The kind decides which fields follow the common header, which ends at offset 60 in the
        // platform's layout. Each case goes on to the record's last byte, so no field of a record
        // is left unchecked: a static element ends at 60 + 4 + 16 = 80.
        switch (want.kind) {
            case kind_static:
                EXPECT_TRUE(all_zero(e, AT(StaticElement, image, 60), SIZE_OF(StaticElement, image, 4) + 16))
                    << "work fields";
                break;
            case kind_needle: {
                // An expectation whose kind and details disagree stops here, before the empty
                // optional is read.
                ASSERT_TRUE(want.needle.has_value());
                const ExpectedNeedle& needle = *want.needle;
                expect_variable(static_cast<const std::byte*>(e) + AT(NeedleElement, variable, 60), needle.variable,
                                ptr(e, AT(NeedleElement, callback, 88)), want.role + " variable");
                EXPECT_TRUE(all_zero(e, AT(NeedleElement, unused_a, 92), 12));
                EXPECT_EQ(s32(e, AT(NeedleElement, axis_end, 104)), needle.axis_end.x);
                EXPECT_EQ(s32(e, AT(NeedleElement, axis_end, 104) + 4), needle.axis_end.y);
                const void* table = ptr(e, AT(NeedleElement, nonlinearity, 112));
                // Asserted before the loop, so the table is not read past the count the module
                // itself states.
                ASSERT_EQ(u32(e, AT(NeedleElement, nonlinearity_count, 116)), needle.calibration.size());
                for (std::size_t k = 0; k < needle.calibration.size(); ++k) {
                    // An entry is 24 bytes: x at 0, y at 4, the value at 8 and the work slot at
                    // 16. Entry 2 therefore starts at byte 48.
                    const void* entry = static_cast<const std::byte*>(table) + 24 * k;
                    EXPECT_EQ(s32(entry, 0), needle.calibration[k].x) << "entry " << k;
                    EXPECT_EQ(s32(entry, 4), needle.calibration[k].y) << "entry " << k;
                    // Comparing bits is stricter than comparing doubles: 0.0 and -0.0 are equal as
                    // numbers but differ here.
                    EXPECT_EQ(bits(f64(entry, 8)), bits(needle.calibration[k].value)) << "entry " << k;
                    EXPECT_TRUE(all_zero(entry, 16, 8)) << "entry " << k << " work slot";
                }
                EXPECT_EQ(s32(e, AT(NeedleElement, max_degrees_per_tick, 120)), needle.max_degrees_per_tick);
                // 124 + 100 = 224, the whole needle record on the platform.
                EXPECT_TRUE(all_zero(e, AT(NeedleElement, work, 124), 100));
                break;
            }
            case kind_slider: {
                ASSERT_TRUE(want.slider.has_value());
                // A slider holds two sets of variable, callback and scale, one per axis. On the
                // platform x runs from 60 to 99 and y from 100 to 139; the 28 bytes of work fields
                // then end the record at 168.
                expect_variable(static_cast<const std::byte*>(e) + AT(SliderElement, x_variable, 60), want.slider->x,
                                ptr(e, AT(SliderElement, x_callback, 88)), want.role + " x variable");
                EXPECT_EQ(bits(f64(e, AT(SliderElement, scale_x, 92))), bits(want.slider->scale_x));
                expect_variable(static_cast<const std::byte*>(e) + AT(SliderElement, y_variable, 100), want.slider->y,
                                ptr(e, AT(SliderElement, y_callback, 128)), want.role + " y variable");
                EXPECT_EQ(bits(f64(e, AT(SliderElement, scale_y, 132))), bits(want.slider->scale_y));
                EXPECT_TRUE(all_zero(e, AT(SliderElement, work, 140), 28));
                break;
            }
            case kind_icon: {
                ASSERT_TRUE(want.icon.has_value());
                expect_variable(static_cast<const std::byte*>(e) + AT(IconElement, variable, 60), want.icon->variable,
                                ptr(e, AT(IconElement, callback, 88)), want.role + " variable");
                EXPECT_TRUE(all_zero(e, AT(IconElement, unused_a, 92), 20));
                EXPECT_EQ(s32(e, AT(IconElement, image_count, 112)), want.icon->image_count);
                // 116 + 16 = 132, the end of the icon record on the platform.
                EXPECT_TRUE(all_zero(e, AT(IconElement, unused_b, 116), 16));
                break;
            }
            default:
                ADD_FAILURE() << "unknown kind " << want.kind;
        }
    }
}

// Two facts that tie numbers typed apart, so that one typo, made in the
// records and again in the expectations, still shows: a needle's callback
// holds it at its table's last value (and at its first, where it has a
// lower stop), and every table turns clockwise from one entry to the next
// by less than half a turn, but for the vernier, whose one step goes the
// long way round.
TEST_F(Module, NeedleTablesAgreeWithTheirCallbacksAndTurnClockwise) {
    RecordingServices services;
    connect(services);
    const double inf = std::numeric_limits<double>::infinity();
    const std::uint16_t original = x87_control_word();
    const auto order = elements();
    for (std::size_t i = 0; i < order.size(); ++i) {
        const void* e = order[i];
        if (u32(e, 0) != kind_needle) continue;
        // This test does not assert that the tree has the expected size, so an element beyond the
        // expectations is named by its number.
        SCOPED_TRACE(i < expected_->elements.size() ? expected_->elements[i].role : "element " + std::to_string(i));
        const std::size_t count = u32(e, AT(NeedleElement, nonlinearity_count, 116));
        const auto* table = static_cast<const std::byte*>(ptr(e, AT(NeedleElement, nonlinearity, 112)));
        // A turn needs two entries to lie between, and `count - 1` below needs at least one.
        ASSERT_GE(count, 2u);
        ASSERT_NE(table, nullptr);
        auto value_at = [&](std::size_t k) { return f64(table + 24 * k, 8); };
        auto callback = reinterpret_cast<ValueCallback>(ptr(e, AT(NeedleElement, callback, 88)));

        if (callback != nullptr) {
            // The test plays the host here and writes the value field in the module's own record,
            // hence the cast that drops const.
            auto* variable = const_cast<std::byte*>(static_cast<const std::byte*>(e) + AT(NeedleElement, variable, 60));
            // Shows `v` to the callback and returns what the needle would display. The control
            // word is restored and the value field cleared before returning, so each call starts
            // from the same state.
            auto display = [&](double v) {
                std::memcpy(variable + AT(ModuleVariable, value, 12), &v, sizeof v);
                set_x87_control_word(x87_precision_53);
                const double shown = checked_call(callback, reinterpret_cast<ModuleVariable*>(variable)).result;
                set_x87_control_word(original);
                std::memset(variable + AT(ModuleVariable, value, 12), 0, sizeof v);
                return shown;
            };
            // Infinity lies above any table, so a callback that holds the needle at an upper stop
            // must answer with exactly that stop.
            EXPECT_EQ(display(inf), value_at(count - 1)) << "the upper stop is the table's last value";
            // Minus infinity tells the two kinds of needle apart. If it comes back unchanged there
            // is no lower stop, and NaN must then pass through as well; any other answer must be
            // the table's first value.
            const double lowest = display(-inf);
            if (lowest == -inf)
                EXPECT_TRUE(std::isnan(display(std::numeric_limits<double>::quiet_NaN())))
                    << "a needle without a lower stop passes everything below its table";
            else
                EXPECT_EQ(lowest, value_at(0)) << "the lower stop is the table's first value";
        }

        // The directions are measured around the element's position, which is where the needle's
        // pivot sits on the face.
        const double cx = s32(e, AT(ElementHeader, position, 8));
        const double cy = s32(e, AT(ElementHeader, position, 8) + 4);
        // Degrees clockwise from straight up, on the face, whose y runs down.
        auto direction = [&](std::size_t k) {
            const double dx = s32(table + 24 * k, 0) - cx, dy = s32(table + 24 * k, 4) - cy;
            // Swapping the arguments and negating dy puts zero at the top and counts clockwise. A
            // point 10 to the right gives 90; one 10 to the left gives -90, which adding 360 and
            // taking the remainder turns into 270.
            return std::fmod(std::atan2(dx, -dy) * 180.0 / std::numbers::pi + 360.0, 360.0);
        };
        // Recognised by its shape, not by its role: a needle with no callback and exactly two
        // entries.
        const bool vernier = callback == nullptr && count == 2;
        for (std::size_t k = 1; k < count; ++k) {
            // The remainder carries a turn across the top: from 350 to 20 degrees is 30. A step
            // back from 20 to 10 comes out as 350 and fails the ordinary check, as do two entries
            // in the same direction, which give 0.
            const double turn = std::fmod(direction(k) - direction(k - 1) + 360.0, 360.0);
            if (vernier)
                EXPECT_GT(turn, 180.0) << "entry " << k << ": the vernier steps the long way round";
            else
                EXPECT_TRUE(turn > 0.0 && turn < 180.0) << "entry " << k << " turns " << turn << " degrees clockwise";
        }
    }
}

// The lifecycle in the order the host drives it, every call checked.
// Every record the host writes into lies in memory the loaded image keeps
// writable, as the file's own section flags (or, natively, its load
// segments less what is protected after relocation) make it: ImportTable,
// the gauge header, every element, every calibration table, and the
// variables the gauge's own code hands RefreshVariable.
TEST_F(Module, HostWrittenRecordsLieInWritableMemory) {
    const auto parts = module_->parts();
    ASSERT_FALSE(parts.empty()) << "the loader names no part of the image";
    // Returns an empty string when the record lies wholly inside one writable part, and otherwise
    // the reason it does not. A record may end exactly where its part ends, but one that crosses
    // from one part into the next is refused even if both are writable.
    const auto where = [&](const void* record, std::size_t size) -> std::string {
        const auto* begin = static_cast<const std::byte*>(record);
        for (const auto& part : parts) {
            if (begin >= part.bytes.data() && begin + size <= part.bytes.data() + part.bytes.size())
                return part.writable ? "" : "read-only " + part.name;
        }
        return "no single part of the image";
    };
    struct Record {
        std::string what;
        const void* at;
        std::size_t size;
    };
    std::vector<Record> records = {
        {"ImportTable", module_->import_table(), platform_layout ? 16 : sizeof(ImportTable)},
        {"the gauge header", header_, platform_layout ? 88 : sizeof(GaugeHeader)},
    };
    const auto order = elements();
    for (std::size_t i = 0; i < order.size(); ++i) {
        const auto kind = read<std::uint32_t>(order[i], 0);
        // The sizes are whole records, work fields included, since the host writes those too. A
        // kind that is none of the three named here is measured as a static element.
        const std::size_t size = kind == kind_needle   ? (platform_layout ? 224 : sizeof(NeedleElement))
                                 : kind == kind_slider ? (platform_layout ? 168 : sizeof(SliderElement))
                                 : kind == kind_icon   ? (platform_layout ? 132 : sizeof(IconElement))
                                                       : (platform_layout ? 80 : sizeof(StaticElement));
        records.push_back({"element " + std::to_string(i + 1), order[i], size});
        if (kind != kind_needle) continue;
        const auto count = read<std::uint32_t>(order[i], AT(NeedleElement, nonlinearity_count, 116));
        // The table is reached through a pointer and may lie in another part of the image than its
        // element, so it is a record of its own. Five entries make 5 * 24 = 120 bytes on the
        // platform.
        records.push_back({"the calibration table of element " + std::to_string(i + 1),
                           ptr(order[i], AT(NeedleElement, nonlinearity, 112)),
                           count * (platform_layout ? 24 : sizeof(NonlinearityEntry))});
    }
    // The variables a gauge refreshes by itself hang on no element, so their addresses are learnt
    // by running the routines and reading them from the recorded calls. Install comes first and
    // kill last, as kill undoes install. What the routines call is checked in
    // LifecycleCallsTheHost.
    RecordingServices services;
    connect(services);
    checked_call(routine<InstallRoutine>(16, offsetof(GaugeHeader, install)), module_->resource_handle());
    checked_call(routine<LifecycleRoutine>(24, offsetof(GaugeHeader, update)));
    checked_call(routine<LifecycleRoutine>(36, offsetof(GaugeHeader, kill)));
    for (const auto& call : services.calls) {
        if (call.entry != "RefreshVariable") continue;
        records.push_back({"the variable its own code refreshes", reinterpret_cast<const void*>(call.arguments[0]),
                           platform_layout ? 28 : sizeof(ModuleVariable)});
    }
    for (const auto& r : records) EXPECT_EQ(where(r.at, r.size), "") << r.what << " lies where the host cannot write";
}

TEST_F(Module, LifecycleCallsTheHost) {
    RecordingServices services;
    connect(services);
    const auto root = reinterpret_cast<std::uintptr_t>(root_);
    const auto header = reinterpret_cast<std::uintptr_t>(header_);
    // A gauge of the form own_install_and_update counts as having mouse areas too; its extra calls
    // come after the standard ones.
    const bool mouse = expected_->form != LifecycleForm::without_mouse_areas;

    // The gauge's own calls are compared by name and order, without their arguments.
    auto names = [](const std::vector<ServiceCall>& calls, std::size_t from) {
        std::vector<std::string> result;
        for (std::size_t i = from; i < calls.size(); ++i) result.push_back(calls[i].entry);
        return result;
    };

    // module_init and module_deinit do nothing.
    auto init = reinterpret_cast<ModuleRoutine>(ptr(linkage_, AT(Linkage, module_init, 4)));
    expect_convention_kept(checked_call(init));
    EXPECT_TRUE(services.calls.empty()) << describe(services.calls);

    // install: elements, then (in the standard form) the mouse areas with
    // the address four bytes into the background's image record.
    const ResourceHandle handle = module_->resource_handle();
    auto install = routine<InstallRoutine>(16, offsetof(GaugeHeader, install));
    expect_convention_kept(checked_call(install, handle));
    ASSERT_FALSE(services.calls.empty());
    EXPECT_EQ(services.calls[0], (ServiceCall{"InstallElements", {root, handle}}));
    std::uintptr_t areas = 0;
    std::size_t own_from = 1;
    if (mouse) {
        ASSERT_GE(services.calls.size(), 3u) << describe(services.calls);
        const auto size_address = reinterpret_cast<std::uintptr_t>(&services.background_image) + 4;
        // No record leads to the mouse area list, so its address is taken from the call itself.
        // The comparison after it thus really tests the name, the header and the size address,
        // while RegisterMouseAreas and the later UnregisterMouseAreas must name this same list.
        areas = services.calls[1].arguments.empty() ? 0 : services.calls[1].arguments[0];
        EXPECT_EQ(services.calls[1], (ServiceCall{"InstallMouseAreas", {areas, header, size_address}}));
        EXPECT_EQ(services.calls[2], (ServiceCall{"RegisterMouseAreas", {areas, header}}));
        // Calls 0 to 2 are the standard ones; without mouse areas the gauge's own would start at
        // 1.
        own_from = 3;
    }
    EXPECT_EQ(names(services.calls, own_from), expected_->own_install_calls) << describe(services.calls);

    // Clears the record first, so the list returned belongs to this call alone. The number of
    // calls is left to the caller to check, since update may add its own.
    auto expect_one_call = [&](auto routine_pointer, auto... arguments) {
        services.calls.clear();
        expect_convention_kept(checked_call(routine_pointer, arguments...));
        return services.calls;
    };

    auto initialize = routine<LifecycleRoutine>(20, offsetof(GaugeHeader, initialize));
    EXPECT_EQ(expect_one_call(initialize), (std::vector<ServiceCall>{{"InitializeElements", {root}}}));

    auto update = routine<LifecycleRoutine>(24, offsetof(GaugeHeader, update));
    const auto updated = expect_one_call(update);
    ASSERT_FALSE(updated.empty());
    EXPECT_EQ(updated[0], (ServiceCall{"UpdateElements", {root}}));
    EXPECT_EQ(names(updated, 1), expected_->own_update_calls) << describe(updated);

    auto generate = routine<GenerateRoutine>(28, offsetof(GaugeHeader, generate));
    // The large phases show a routine that narrows its argument: cut to 16 bits, 0, 1 and 7 would
    // still arrive intact, but 0x7FFFFFFF would not.
    for (std::uint32_t phase : {0u, 1u, 7u, 0x7FFFFFFFu, 0xFFFFFFFFu})
        EXPECT_EQ(expect_one_call(generate, phase), (std::vector<ServiceCall>{{"GenerateElements", {root, phase}}}));

    auto draw = routine<LifecycleRoutine>(32, offsetof(GaugeHeader, draw));
    EXPECT_EQ(expect_one_call(draw), (std::vector<ServiceCall>{{"DrawElements", {root}}}));

    // query hands back what QueryElements returned, unaltered.
    auto query = routine<QueryRoutine>(12, offsetof(GaugeHeader, query));
    // Results other than 0 and 1 show a routine that reduces the answer to true or false, and
    // those with the top bit set show one that loses part of it.
    for (std::uint32_t result : {0u, 1u, 0x80000000u, 0xDEADBEEFu, 0xFFFFFFFFu}) {
        services.query_result = result;
        services.calls.clear();
        const auto called = checked_call(query);
        expect_convention_kept(called);
        EXPECT_EQ(called.result, result);
        EXPECT_EQ(services.calls, (std::vector<ServiceCall>{{"QueryElements", {root}}}));
    }

    // kill undoes install: the mouse areas go before the elements.
    auto kill = routine<LifecycleRoutine>(36, offsetof(GaugeHeader, kill));
    std::vector<ServiceCall> killed = {{"KillElements", {root}}};
    // The addresses come from install, so kill has to hand back the very list it was given there.
    if (mouse) killed.insert(killed.begin(), ServiceCall{"UnregisterMouseAreas", {areas, header}});
    EXPECT_EQ(expect_one_call(kill), killed);

    auto deinit = reinterpret_cast<ModuleRoutine>(ptr(linkage_, AT(Linkage, module_deinit, 8)));
    services.calls.clear();
    expect_convention_kept(checked_call(deinit));
    EXPECT_TRUE(services.calls.empty()) << describe(services.calls);

    // The mouse area list that install handed over, entry by entry.
    if (!mouse) {
        EXPECT_TRUE(expected_->mouse_areas.empty());
        return;
    }
    const auto* list = reinterpret_cast<const void*>(areas);
    // The expectations include the end entry, so a module with one area too many fails where the
    // end entry should be.
    for (std::size_t k = 0; k < expected_->mouse_areas.size(); ++k) {
        // The fields up to event_id are 32 bits wide and lie at the same offsets in both builds;
        // from `function` on they are pointers, which is why the last two checks go through AT.
        const void* entry = static_cast<const std::byte*>(list) + k * sizeof(MouseArea);
        const ExpectedMouseArea& want = expected_->mouse_areas[k];
        SCOPED_TRACE("mouse area " + std::to_string(k));
        EXPECT_EQ(u32(entry, 0), want.kind);
        EXPECT_EQ(s32(entry, 4), want.box.x);
        EXPECT_EQ(s32(entry, 8), want.box.y);
        EXPECT_EQ(s32(entry, 12), want.box.width);
        EXPECT_EQ(s32(entry, 16), want.box.height);
        EXPECT_EQ(s32(entry, 20), want.cursor);
        EXPECT_EQ(u32(entry, 24), want.help_id);
        EXPECT_EQ(u32(entry, 28), want.trigger_flags);
        EXPECT_EQ(u32(entry, 32), want.event_id);
        EXPECT_EQ(ptr(entry, AT(MouseArea, function, 36)), nullptr);
        EXPECT_EQ(ptr(entry, AT(MouseArea, data, 40)), nullptr);
    }
}

// Every callback case under each precision a host may leave the x87 in:
// the exact double, the host's control word kept, the stack balanced.
TEST_F(Module, CallbacksAreExactUnderEveryX87Precision) {
    RecordingServices services;
    connect(services);
    const std::uint16_t original = x87_control_word();
    for (const CallbackCase& c : expected_->callbacks) {
        const void* e = element(c.role);
        ASSERT_NE(e, nullptr) << c.role;
        // The needle's offsets serve every role here. On the platform the icon's variable and the
        // slider's x variable also lie at 60 with their callback at 88, so a case for a slider
        // drives its x callback, not the one for y.
        auto* variable = const_cast<std::byte*>(static_cast<const std::byte*>(e) + AT(NeedleElement, variable, 60));
        auto callback = reinterpret_cast<ValueCallback>(ptr(e, AT(NeedleElement, callback, 88)));
        ASSERT_NE(callback, nullptr) << c.role;
        for (std::uint16_t control : {x87_precision_24, x87_precision_53, x87_precision_64}) {
            SCOPED_TRACE(::testing::Message()
                         << c.role << " value bits 0x" << std::hex << c.value_bits << " control word 0x" << control);
            // Copied as raw bits and not as a double, since the field may hold a 32-bit word with
            // anything in its upper half, as word_bits builds it.
            std::memcpy(variable + AT(ModuleVariable, value, 12), &c.value_bits, 8);
            services.calls.clear();
            set_x87_control_word(control);
            const auto called = checked_call(callback, reinterpret_cast<ModuleVariable*>(variable));
            // Read straight after the call and before the word is restored, or the comparison
            // below would see the test's own value.
            const std::uint16_t after = x87_control_word();
            set_x87_control_word(original);
            expect_convention_kept(called);
            if (has_x87_control) {
                EXPECT_EQ(after, control) << "the host's control word is kept";
            }
            double expected;
            std::memcpy(&expected, &c.expected_bits, 8);
            // Any NaN will do where NaN is expected, as its payload is not compared. Other results
            // must match in every bit, so -0.0 does not pass for 0.0.
            if (std::isnan(expected))
                EXPECT_TRUE(std::isnan(called.result)) << called.result;
            else
                EXPECT_EQ(bits(called.result), c.expected_bits) << called.result << " expected " << expected;
            std::vector<ServiceCall> events;
            for (std::uint32_t event : c.events) events.push_back({"SendEvent", {event, 0}});
            // Compares the full list in order. A case without events thus demands that the
            // callback makes no call to the host at all.
            EXPECT_EQ(services.calls, events) << describe(services.calls);
        }
    }
}

}  // namespace
}  // namespace wesk::test

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // InitGoogleTest has already taken its own flags out of argv, so these are the ones it did not
    // know. An argument other than --module= is ignored, and if that is given twice the last one
    // counts.
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // "--module=" is nine characters long, so the path starts at index 9. With nothing after
        // it the path stays empty and the usage line is printed.
        if (argument.rfind("--module=", 0) == 0) wesk::test::module_path = argument.substr(9);
    }
    if (wesk::test::module_path.empty()) {
        std::fprintf(stderr, "usage: module_test --module=<path to the module> [gtest flags]\n");
        // Differs from the 1 that RUN_ALL_TESTS returns for failed tests, so a caller can tell a
        // wrong command line from a module that does not pass.
        return 2;
    }
    return RUN_ALL_TESTS();
}
