/*
 * Builds modules in memory, and loads real ones, then runs the host's admission checks on them and
 * looks at the verdict, the rule named and the message text. A test takes a fake gauge, spoils
 * something in its records or in the view that describes them, and hands that view to the checker.
 * The checker answers with a gauge or with nothing, and leaves its reason in a ModuleProblem the
 * caller passes in. Spoiling the records comes before the check that is meant to see it. The last
 * test swaps the chosen faults for seeded random ones.
 */
#include "host/module_checks.h"

#include <gtest/gtest.h>

#include <random>

#include "host/module_view_of.h"
#include "tests/host/support/module_fixture.h"

namespace wesk::host {
namespace {

using test::FakeModule;

// The baseline for the tests that follow: an untouched fake passes, so a refusal elsewhere comes
// from what that test changed.
TEST(ModuleChecks, TheTestsOwnGaugePasses) {
    FakeModule fake;
    ModuleProblem problem;
    const auto gauge = check_module(fake.view(), {}, problem);
    ASSERT_TRUE(gauge) << problem.message;
    // An ASSERT, because the lines below index up to elements[3] and must not run on a shorter
    // list.
    ASSERT_EQ(gauge->elements.size(), 4u);
    EXPECT_EQ(gauge->elements[0].header, &fake.background.header);
    EXPECT_EQ(gauge->elements[3].header, &fake.light.header);
    // The parent is an index into the same elements list, so 0 means the background. Messages
    // count from one instead: the light at elements[3] is called "icon 4" in the cases below.
    EXPECT_EQ(gauge->elements[3].parent, 0);
    EXPECT_EQ(gauge->elements[3].images.size(), 2u);
    EXPECT_EQ(problem.check, ModuleCheck::passed);
}

TEST(ModuleChecks, EachBrokenRuleIsNamedWithTheFile) {
    // An address outside the fake's records. Its single null would read as an empty list if it
    // were followed, so the refusal has to come from where it lies and not from what it holds. It
    // is static so that the lambdas can name it without a capture.
    static ElementHeader* const outside_list[] = {nullptr};
    const struct {
        const char* what;
        // A plain function pointer, so the lambdas in the table must stay without captures to
        // convert to it.
        void (*breaks)(FakeModule&);
        ModuleCheck check;
        const char* says;
    } cases[] = {
        {"module id", [](FakeModule& f) { f.linkage.module_id = 0x12; }, ModuleCheck::module_id, "0x12, not 0x13"},
        {"services id", [](FakeModule& f) { f.imports.services_id = 0; }, ModuleCheck::services_id, "not 0xF"},
        {"no gauge", [](FakeModule& f) { f.linkage.gauges[0] = nullptr; }, ModuleCheck::no_gauge, "no gauge"},
        {"version", [](FakeModule& f) { f.header.version = 600; }, ModuleCheck::header_version, "600, not 610"},
        {"routine", [](FakeModule& f) { f.header.draw = nullptr; }, ModuleCheck::missing_routine, "routine"},
        {"no root", [](FakeModule& f) { f.root_list[0] = nullptr; }, ModuleCheck::no_root, "root list"},
        {"root kind", [](FakeModule& f) { f.background.header.kind = kind_icon; }, ModuleCheck::root_not_static,
         "not a static image"},
        {"kind 2", [](FakeModule& f) { f.lever.header.kind = 2; }, ModuleCheck::unknown_kind, "unknown kind 2"},
        {"cycle", [](FakeModule& f) { f.background_children[1] = &f.background.header; }, ModuleCheck::element_twice,
         "reached twice"},
        {"shared", [](FakeModule& f) { f.background_children[1] = &f.needle.header; }, ModuleCheck::element_twice,
         "reached twice"},
        {"outside", [](FakeModule& f) { f.lever.header.children = outside_list; }, ModuleCheck::record_outside,
         "outside the module"},
        {"no end",
         [](FakeModule& f) {
             // The child list is made to start at the second root slot, which now holds the
             // background. The background thus becomes its own first child, and the walk must stop
             // on meeting it again.
             f.root_list[1] = &f.background.header;
             f.background.header.children = f.root_list + 1;
         },
         ModuleCheck::element_twice, "reached twice"},
        {"wrong gauge", [](FakeModule& f) { f.needle.header.gauge = nullptr; }, ModuleCheck::wrong_gauge,
         "needle 2 (resource 0x1200) does not point"},
        {"table empty", [](FakeModule& f) { f.needle.nonlinearity_count = 0; }, ModuleCheck::bad_calibration,
         "0 calibration entries"},
        {"table null", [](FakeModule& f) { f.needle.nonlinearity = nullptr; }, ModuleCheck::record_outside,
         "calibration table"},
        {"table falls", [](FakeModule& f) { f.table[2].value = 10.0; }, ModuleCheck::bad_calibration, "do not rise"},
        {"table NaN", [](FakeModule& f) { f.table[0].value = NAN; }, ModuleCheck::bad_calibration, "do not rise"},
        {"icon 0", [](FakeModule& f) { f.light.image_count = 0; }, ModuleCheck::bad_icon, "0 images"},
        {"failures",
         [](FakeModule& f) { f.needle.header.failures = reinterpret_cast<const FailureList*>(outside_list); },
         ModuleCheck::bad_failure_list, "the failure list of needle 2"},
        {"bitmap", [](FakeModule& f) { f.bitmaps.erase(0x3003); }, ModuleCheck::missing_bitmap, "no bitmap 0x3003"},
        {"24 bits", [](FakeModule& f) { f.bitmaps[0x2000][14] = std::byte{24}; }, ModuleCheck::bad_bitmap,
         "bitmap 0x2000 of slider 3 (resource 0x2000): the bitmap is not 8 bits per pixel"},
    };
    // A new fake for each case keeps one fault from hiding or causing the next. The fault goes in
    // before the view is taken.
    for (const auto& c : cases) {
        FakeModule fake;
        c.breaks(fake);
        ModuleProblem problem;
        EXPECT_FALSE(check_module(fake.view(), {}, problem)) << c.what;
        EXPECT_EQ(problem.check, c.check) << c.what << ": " << problem.message;
        // Searching backwards from position 0 can match only at the start, so this tests that the
        // message begins with the file's name.
        EXPECT_EQ(problem.message.rfind("fake.gau: ", 0), 0u) << problem.message;
        EXPECT_NE(problem.message.find(c.says), std::string::npos) << c.what << ": " << problem.message;
    }
}

TEST(ModuleChecks, RecordsTheHostWritesMustBeWritable) {
    // The fake's records as one writable part, with one record cut out
    // into a read-only part of its own.
    struct Case {
        const char* what;
        // Finds the record inside the fake it is given, since each round builds its own fake and
        // the addresses differ.
        std::span<const std::byte> (*record)(FakeModule& f);
        const char* says;
    };
    const Case cases[] = {
        {"import table",
         [](FakeModule& f) -> std::span<const std::byte> { return std::as_bytes(std::span(&f.imports, 1)); },
         "ImportTable lies in read-only memory (.rdata), but the host writes its services pointer there"},
        {"header", [](FakeModule& f) -> std::span<const std::byte> { return std::as_bytes(std::span(&f.header, 1)); },
         "the gauge header lies in read-only memory (.rdata)"},
        {"needle", [](FakeModule& f) -> std::span<const std::byte> { return std::as_bytes(std::span(&f.needle, 1)); },
         "needle 2 (resource 0x1200) lies in read-only memory (.rdata), but the host writes its previous position, "
         "its variables' values and its work area there"},
        {"icon", [](FakeModule& f) -> std::span<const std::byte> { return std::as_bytes(std::span(&f.light, 1)); },
         "icon 4 (resource 0x3000) lies in read-only memory (.rdata)"},
        {"table", [](FakeModule& f) -> std::span<const std::byte> { return std::as_bytes(std::span(f.table)); },
         "needle 2 (resource 0x1200)'s calibration table lies in read-only memory (.rdata), but the host writes "
         "each entry's work slot there"},
    };
    for (const auto& c : cases) {
        FakeModule fake;
        auto view = fake.view();
        const auto whole = view.record_ranges[0];
        const auto cut = c.record(fake);
        const auto* cut_end = cut.data() + cut.size();
        // The three parts meet without a gap: start to cut, the cut itself, then cut end to the
        // end. Every byte still belongs to a part, so the read-only flag on the middle one is the
        // difference under test. The record must lie inside the first record range, or the outer
        // spans would have negative lengths.
        view.parts = {{".data", {whole.data(), cut.data()}, true},
                      {".rdata", cut, false},
                      {".data", {cut_end, whole.data() + whole.size()}, true}};
        ModuleProblem problem;
        EXPECT_FALSE(check_module(view, {}, problem)) << c.what;
        EXPECT_EQ(problem.check, ModuleCheck::record_read_only) << c.what << ": " << problem.message;
        EXPECT_NE(problem.message.find(c.says), std::string::npos) << c.what << ": " << problem.message;
        // The records' own rules know nothing of protection.
        EXPECT_TRUE(check_module_records(view, {}, problem)) << c.what << ": " << problem.message;
    }
    // The counterpart: the same records as one writable part pass, so the refusals above come from
    // the protection and not from parts being listed.
    FakeModule fake;
    auto view = fake.view();
    view.parts = {{".data", view.record_ranges[0], true}};
    ModuleProblem problem;
    EXPECT_TRUE(check_module(view, {}, problem)) << problem.message;
}

TEST(ModuleChecks, RoutinesMustLieInTheModulesCode) {
    FakeModule fake;
    auto view = fake.view();
    // The fake's routines are the test's own code, outside its records.
    view.code_ranges = view.record_ranges;
    // The whole message is compared here, which also fixes that the module's init and deinit
    // routines are the ones reported when every routine lies outside.
    ModuleProblem problem;
    EXPECT_FALSE(check_module(view, {}, problem));
    EXPECT_EQ(problem.check, ModuleCheck::routine_outside);
    EXPECT_EQ(problem.message, "fake.gau: module_init or module_deinit lies outside the module's code");
}

TEST(ModuleChecks, TheRealModulesRoutinesLieInTheirCode) {
    for (const auto& name : test::declared_modules()) {
        const auto module = test::load_module(name);
        ASSERT_NE(module, nullptr);
        const auto view = view_of(*module);
        // The refusal further down rests on comparing an address with these ranges, so a view
        // without them would prove nothing.
        ASSERT_FALSE(view.code_ranges.empty());
        ModuleProblem problem;
        const auto gauge = check_module(view, {}, problem);
        ASSERT_TRUE(gauge) << problem.message;
        // A needle's callback turned to code of the host's own is refused.
        for (const auto& element : gauge->elements) {
            // The cast below holds only for a needle's record, so the kind is tested first. The
            // first needle found is enough; a module without one gets just the passing check.
            if (element.header->kind != kind_needle) continue;
            auto& needle = *reinterpret_cast<NeedleElement*>(element.header);
            // The write goes into the loaded module's own record, so its callback is kept and put
            // back after the check.
            const ValueCallback own = needle.callback;
            needle.callback = [](ModuleVariable*) WESK_CALL { return 0.0; };
            EXPECT_FALSE(check_module(view, {}, problem)) << name;
            EXPECT_EQ(problem.check, ModuleCheck::routine_outside) << name;
            needle.callback = own;
            break;
        }
    }
}

TEST(ModuleChecks, AGaugeIsChosenByName) {
    FakeModule fake;
    ModuleProblem problem;
    // The other tests pass an empty name and still get the gauge. A name that is given has to
    // match, and on a miss the message lists what the module does have.
    EXPECT_TRUE(check_module(fake.view(), "Fake_Gauge", problem));
    EXPECT_FALSE(check_module(fake.view(), "Other", problem));
    EXPECT_EQ(problem.check, ModuleCheck::gauge_not_found);
    EXPECT_EQ(problem.message, "fake.gau: no gauge is called \"Other\"; the module has \"Fake_Gauge\"");
}

TEST(ModuleChecks, MouseAreaListsInOrder) {
    FakeModule fake;
    std::vector<MouseArea> copy;
    ModuleProblem problem;
    EXPECT_TRUE(check_mouse_areas(fake.view(), fake.areas, problem, copy)) << problem.message;
    // The copy includes the group's begin and end entries as well as the areas between them.
    EXPECT_EQ(copy.size(), 4u);
    // The faults in this test pile up on one fake. Entry 3 stays a click zone to the end, yet the
    // last check names entry 0, so the begin is judged before the end.
    fake.areas[3].kind = mouse_click_zone;
    EXPECT_FALSE(check_mouse_areas(fake.view(), fake.areas, problem, copy));
    EXPECT_EQ(problem.check, ModuleCheck::bad_mouse_areas);
    EXPECT_EQ(problem.message, "fake.gau: mouse area 3 is not the end of the list");
    // Right type and length but outside the fake's records, so it is refused by address before its
    // contents matter.
    static const MouseArea elsewhere[4] = {};
    EXPECT_FALSE(check_mouse_areas(fake.view(), elsewhere, problem, copy));
    EXPECT_EQ(problem.check, ModuleCheck::record_outside);
    fake.areas[0].kind = mouse_group_end;
    EXPECT_FALSE(check_mouse_areas(fake.view(), fake.areas, problem, copy));
    EXPECT_EQ(problem.check, ModuleCheck::bad_mouse_areas);
    EXPECT_EQ(problem.message, "fake.gau: mouse area 0 is not the group begin");
}

// Random words of the records changed, pointers included: the checks pass
// or name a rule, and never follow a pointer out of the records.
TEST(ModuleChecks, SurviveSeededMutationsOfTheRecords) {
    // A fixed seed gives the same sequence on each run, so a failing round can be repeated.
    std::mt19937 random(1998);
    int passed = 0;
    for (int round = 0; round < 4000; ++round) {
        FakeModule fake;
        auto* words = reinterpret_cast<std::uint32_t*>(&fake.linkage);
        // Counts the 32-bit words from linkage up to bitmaps: 400 bytes between them would give
        // indexes 0 to 99. The bitmaps stay out because they are a library container, and
        // overwriting its internals would break the test itself. This relies on linkage being
        // declared before bitmaps in the fake.
        const std::size_t count =
            (reinterpret_cast<std::byte*>(&fake.bitmaps) - reinterpret_cast<std::byte*>(&fake.linkage)) / 4;
        // One to three changes. The same word may be drawn twice, so a later change can overwrite
        // or even undo an earlier one.
        const int changes = 1 + static_cast<int>(random() % 3);
        for (int i = 0; i < changes; ++i) {
            auto& word = words[random() % count];
            switch (random() % 4) {
                case 0:
                    word = random();
                    break;
                case 1:
                    word ^= 1u << (random() % 32);
                    break;
                case 2:
                    // Turns a pointer into null, a count into zero, or ends a list early.
                    word = 0;
                    break;
                default:
                    // Moves the word by -32 to 31, which can leave a pointer just beside its
                    // record or in a neighbouring one. The sum is unsigned and wraps: a word of 0
                    // with a draw of 0 becomes 0xFFFFFFE0.
                    word += static_cast<std::uint32_t>(random() % 64) - 32;
                    break;
            }
        }
        ModuleProblem problem;
        // Either verdict is accepted, but the return value and the problem must agree: passed with
        // a gauge, a named rule and some text without one.
        if (check_module(fake.view(), {}, problem)) {
            ++passed;
            EXPECT_EQ(problem.check, ModuleCheck::passed);
        } else {
            EXPECT_NE(problem.check, ModuleCheck::passed);
            EXPECT_FALSE(problem.message.empty());
        }
    }
    // Some rounds must pass, or the branch for accepted modules would never have been tried.
    EXPECT_GT(passed, 0);
}

}  // namespace
}  // namespace wesk::host
