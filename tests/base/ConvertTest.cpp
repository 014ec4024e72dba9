/*
 * Table-driven test of StrToInt. Each IntCase gives a text, whether it should convert, and the
 * expected value. A valid text must give that value. An invalid one must throw EConvertError, and
 * the message must quote the text exactly as given, including any blanks.
 */
#include "base/Convert.h"
#include "base/Exceptions.h"

#include <gtest/gtest.h>

struct IntCase {
    const char *text;
    bool ok;
    int value;
};

class StrToIntTest : public ::testing::TestWithParam<IntCase> {};

TEST_P(StrToIntTest, ConvertsOrNamesTheText) {
    const IntCase c = GetParam();
    const QString text = QString::fromUtf8(c.text);
    if (c.ok) {
        EXPECT_EQ(StrToInt(text), c.value);
    } else {
        try {
            StrToInt(text);
            FAIL() << "no error for " << c.text;
        } catch (const EConvertError &e) {
            EXPECT_EQ(e.message(), QStringLiteral("'%1' is not a valid integer value").arg(text));
        }
    }
}

// The cases cover surrounding blanks, both signs, '$' and '0x' hexadecimal ($1F is 1*16+15 = 31)
// and both ends of the 32-bit range. The minimum is written as -2147483647 - 1 because the literal
// 2147483648 does not fit an int. Failing cases are empty, blank, trailing letters, one past the
// maximum, a decimal point, a lone sign and a non-ASCII digit.
INSTANTIATE_TEST_SUITE_P(
    Cases, StrToIntTest,
    ::testing::Values(IntCase{"25", true, 25}, IntCase{" 2525 ", true, 2525},
                      IntCase{"-7", true, -7}, IntCase{"+7", true, 7}, IntCase{"$1F", true, 31},
                      IntCase{"0x10", true, 16}, IntCase{"2147483647", true, 2147483647},
                      IntCase{"-2147483648", true, -2147483647 - 1}, IntCase{"", false, 0},
                      IntCase{" ", false, 0}, IntCase{"abc", false, 0}, IntCase{"12a", false, 0},
                      IntCase{"2147483648", false, 0}, IntCase{"1.5", false, 0},
                      IntCase{"-", false, 0}, IntCase{"٣", false, 0}));
