/*
 * Checks the filter of a text table read from a small comma-divided file. Each case sets a filter
 * text and switches filtering on, then compares the visible NAME values and the record count, or
 * the message of the exception a bad text throws. A shared base writes the three-record file and
 * opens the table, and names() walks the visible records from First to Eof. Further tests cover
 * when the text is parsed (when filtering is switched on, while it is on, or when the table
 * opens), a bad text keeping the old filter in force, and inserts, appends, deletes and Locate
 * while filtered.
 */
#include "maillist/TextTable.h"

#include "utils/TestEnv.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One filter text with its outcome: error is null for a text that must be accepted, and names is
// then the whole expected visible list in order.
struct FilterCase {
    const char *text;
    std::vector<std::string> names; // the visible records' NAME, when accepted
    const char *error;              // the message, when rejected
};

void PrintTo(const FilterCase &c, std::ostream *os) {
    *os << '"' << c.text << '"';
}

class FilterTestBase {
protected:
    QTemporaryDir dir;
    TTextTable table;

    // Writes the records Ann 5, ann 10 and Bob 7 with CR LF line ends, then opens the table on
    // them; the divider and file name have to be set before Open reads the file.
    void open() {
        const QString file = dir.filePath(QStringLiteral("people.csv"));
        ASSERT_TRUE(TestEnv::writeFile(file, "NAME,AGE\r\nAnn,5\r\nann,10\r\nBob,7\r\n"));
        table.SetDivChar(',');
        table.SetFileName(file);
        table.Open();
    }

    // Moves the cursor and leaves the table at Eof, so a test that edits afterwards must position
    // it again, as the edit test does with Last and First.
    std::vector<std::string> names() {
        std::vector<std::string> values;
        for (table.First(); !table.Eof(); table.Next())
            values.push_back(table.FieldByName(QStringLiteral("NAME"))->AsString().toStdString());
        return values;
    }
};

class FilterTextTest : public FilterTestBase, public ::testing::TestWithParam<FilterCase> {};

TEST_P(FilterTextTest, SelectsRowsOrNamesTheError) {
    const FilterCase &c = GetParam();
    open();
    table.SetFilter(QString::fromUtf8(c.text));
    // An accepted text turns filtering on, and RecordCount then counts only the visible records,
    // so it must equal the number of names listed.
    if (!c.error) {
        table.SetFiltered(true);
        EXPECT_TRUE(table.Filtered());
        EXPECT_EQ(names(), c.names);
        EXPECT_EQ(table.RecordCount(), int(c.names.size()));
        return;
    }
    // A rejected text is parsed when filtering is switched on; the throw leaves Filtered false and
    // every record visible in file order.
    try {
        table.SetFiltered(true);
        FAIL() << "no error for " << c.text;
    } catch (const Exception &e) {
        EXPECT_EQ(e.message().toStdString(), c.error);
    }
    EXPECT_FALSE(table.Filtered());
    EXPECT_EQ(names(), (std::vector<std::string>{"Ann", "ann", "Bob"}));
}

using V = std::vector<std::string>;
// The AGE cases compare values as text, quoted or not: "10" sorts before "5" and "7", so AGE > 5
// keeps only Bob and AGE >= '10' keeps all three. Comparisons are case-sensitive and '*' is no
// wildcard. Keywords match in any case and AND binds tighter than OR, so the mixed-case text keeps
// Ann plus ann, who is 10. Control characters count as blanks, and NULL equals no value in this
// file.
INSTANTIATE_TEST_SUITE_P(
    Cases, FilterTextTest,
    ::testing::Values(
        FilterCase{"NAME = 'Ann'", V{"Ann"}, nullptr},
        FilterCase{"NAME = 'ann'", V{"ann"}, nullptr}, FilterCase{"NAME = 'An*'", V{}, nullptr},
        FilterCase{"AGE > 5", V{"Bob"}, nullptr},
        FilterCase{"AGE >= '10'", V{"Ann", "ann", "Bob"}, nullptr},
        FilterCase{"AGE <= 10", V{"ann"}, nullptr},
        FilterCase{"AGE < '7'", V{"Ann", "ann"}, nullptr},
        FilterCase{"NAME = 'Ann' or NAME = 'Bob'", V{"Ann", "Bob"}, nullptr},
        FilterCase{"NAME = 'Ann' Or NAME = 'ann' aNd AGE = 10", V{"Ann", "ann"}, nullptr},
        FilterCase{"(NAME = 'Ann' OR NAME = 'ann') AND AGE = 10", V{"ann"}, nullptr},
        FilterCase{"NOT NAME = 'Ann'", V{"ann", "Bob"}, nullptr},
        FilterCase{"'Bob' = NAME", V{"Bob"}, nullptr},
        FilterCase{"NAME <> NULL", V{"Ann", "ann", "Bob"}, nullptr},
        FilterCase{"NAME = NULL", V{}, nullptr}, FilterCase{"[NAME] = 'O''Brien'", V{}, nullptr},
        FilterCase{"\tNAME\r\n=\x01'Bob'", V{"Bob"}, nullptr},
        FilterCase{"NAME = True", V{},
                   "Could not convert variant of type (String) into type (Double)"},
        FilterCase{"NAME < NULL", V{}, "NULL only allowed with '=' and '<>'"},
        FilterCase{"NAME", V{}, "Field 'NAME' is not of type Boolean"},
        FilterCase{"'x'", V{}, "Incorrectly formed filter expression"},
        FilterCase{"NAME = Ann", V{}, "Field 'Ann' not found"},
        FilterCase{"'x' = 'y'", V{}, "Field 'x' not found"},
        FilterCase{"NAME = 'x' AND", V{}, "Expression expected but nothing found"},
        FilterCase{"NAME == 'x'", V{}, "Expression expected but '=' found"},
        FilterCase{"(NAME = 'x'", V{}, "')' expected but nothing found"},
        FilterCase{"(NAME = 'x' 'y'", V{}, "')' expected but ''y'' found"},
        FilterCase{"NAME = 'x' = 'y'", V{}, "Filter expression incorrectly terminated"},
        FilterCase{"NAME = 'x')", V{}, "Filter expression incorrectly terminated"},
        FilterCase{"NAME # 'x'", V{}, "Invalid filter expression character: '#'"},
        FilterCase{"NAME = 'x", V{}, "Unterminated string constant"},
        FilterCase{"[NAME = 'x'", V{}, "Unterminated field name"},
        FilterCase{"", V{}, "Expression expected but nothing found"}));

// NAME = True converts the name to a number: the first row already fails.
TEST(FilterTrueTest, TextComparedWithTrueIsNumeric) {
    // Two of the three records pass, so here the N values are converted to numbers instead of
    // failing the way NAME values do in the parameterized case.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("n.csv"));
    TestEnv::writeFile(file, "N,M\r\n1,a\r\n0,b\r\n 1 ,c\r\n");
    TTextTable table;
    table.SetDivChar(',');
    table.SetFileName(file);
    table.SetFilter(QStringLiteral("N = True"));
    table.SetFiltered(true); // stored only: built when the table opens
    table.Open();
    EXPECT_EQ(table.RecordCount(), 2);
}

class FilterStateTest : public FilterTestBase, public ::testing::Test {};

// While filtering is on, SetFilter parses the new text itself, and a failed parse leaves Filter()
// and the visible rows as before. A valid replacement takes effect at once, with no second
// SetFiltered call.
TEST_F(FilterStateTest, BadNewTextKeepsTheFilterInForce) {
    open();
    table.SetFilter(QStringLiteral("NAME = 'Bob'"));
    table.SetFiltered(true);
    EXPECT_THROW(table.SetFilter(QStringLiteral("NAME = ")), EDatabaseError);
    EXPECT_EQ(table.Filter(), QStringLiteral("NAME = 'Bob'"));
    EXPECT_EQ(names(), V{"Bob"});
    table.SetFilter(QStringLiteral("AGE <> '7'"));
    EXPECT_EQ(names(), (V{"Ann", "ann"}));
    table.SetFiltered(false);
    EXPECT_EQ(names(), (V{"Ann", "ann", "Bob"}));
    // While unfiltered the text is only stored.
    table.SetFilter(QStringLiteral("no good ("));
    EXPECT_EQ(table.Filter(), QStringLiteral("no good ("));
}

// Open parses the stored filter, and the failure comes out of open() with the table left inactive.
TEST_F(FilterStateTest, OpeningWithABadFilterFails) {
    table.SetFilter(QStringLiteral("NAME"));
    table.SetFiltered(true);
    EXPECT_THROW(open(), EDatabaseError);
    EXPECT_FALSE(table.Active());
}

// AGE <> '10' hides ann. Inserted and appended records take their place in the underlying grid
// next to their neighbours, and Cy and Di, whose AGE is empty, pass the filter. RecNo counts
// within the visible records, so after Ann is deleted Bob is record 2, behind Cy. Once unfiltered,
// ann shows again at grid row 0, ahead of Cy.
TEST_F(FilterStateTest, EditsWhileFilteredStayInStepWithTheGrid) {
    open();
    table.SetFilter(QStringLiteral("AGE <> '10'"));
    table.SetFiltered(true); // Ann, Bob
    table.Last();
    table.Insert(); // before Bob: grid row 2
    table.FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("Cy"));
    table.Post();
    EXPECT_EQ(names(), (V{"Ann", "Cy", "Bob"}));
    table.Append();
    table.FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("Di"));
    table.Post();
    EXPECT_EQ(names(), (V{"Ann", "Cy", "Bob", "Di"}));
    table.First();
    table.Delete(); // Ann, grid row 0
    EXPECT_EQ(names(), (V{"Cy", "Bob", "Di"}));
    EXPECT_TRUE(table.Locate(QStringLiteral("NAME"), QStringLiteral("Bob"), 0));
    EXPECT_EQ(table.RecNo(), 2);
    EXPECT_FALSE(table.Locate(QStringLiteral("NAME"), QStringLiteral("ann"), 0))
        << "a record the filter hides is not found";
    table.SetFiltered(false);
    EXPECT_EQ(names(), (V{"ann", "Cy", "Bob", "Di"}));
}

} // namespace
