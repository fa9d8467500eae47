// Numbers as the traces and messages print them: every finite double in
// full at three decimals, so that no build says "overflow" where another
// gives the digits.
#include "host/number_text.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace {

TEST(NumberText, FixedPrintsEveryFiniteDoubleInFull) {
    const double largest = std::numeric_limits<double>::max();
    struct Case {
        double value;
        std::string starts;
        std::size_t digits_before_point;
    };
    const Case cases[] = {
        {1e300, "10000000000000000525047602552044202487044685811081591549158541", 301},
        {-1e300, "-10000000000000000525047602552044202487044685811081591549158541", 302},
        {largest, "17976931348623157081452742373170435679807056752584499659891747", 309},
        {-largest, "-17976931348623157081452742373170435679807056752584499659891747", 310},
        {1e60, "999999999999999949387135297074018866963645011013410073083904", 60},
    };
    for (const auto& c : cases) {
        const std::string text = wesk::fixed(c.value, 3);
        EXPECT_TRUE(text.starts_with(c.starts)) << text;
        EXPECT_EQ(text.find('.'), c.digits_before_point) << text;
        EXPECT_TRUE(text.ends_with(".000")) << text;
    }
}

TEST(NumberText, FixedRoundsAndDropsTheSignOfZero) {
    EXPECT_EQ(wesk::fixed(-0.0, 3), "0.000");
    EXPECT_EQ(wesk::fixed(-0.0004, 3), "0.000");
    EXPECT_EQ(wesk::fixed(12.3456, 2), "12.35");
    EXPECT_EQ(wesk::fixed(-178.325, 2), "-178.32");  // the double lies below ...325
}

}  // namespace
