// The rules that keep the tool bar, the pages and the message editor's
// word wrap in step.
#include "AppFixture.h"

#include "app/PageControl.h"

#include <QCheckBox>
#include <QTabBar>
#include <QTextEdit>
#include <QToolButton>

namespace {

class PageRules : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        start();
    }

    void clickTab(int index) {
        QTabBar *bar = m().PageControl->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
    }

    void clickTool(int index) { m().toolButtons[index]->click(); }

    // The index of the one button down, -1 for none, -2 for several.
    int buttonDown() {
        int down = -1;
        for (int i = 0; i < TMain::PageCount; ++i)
            if (m().toolButtons[i]->isChecked())
                down = down == -1 ? i : -2;
        return down;
    }

    bool wrapOn() { return m().txtMessage->lineWrapMode() != QTextEdit::NoWrap; }
};

// A step: a tool button click ('b'), a tab click ('t') or a page made
// current from code ('c'), then the expected page, button and wrap.
struct Step {
    char how;
    int page;
    int expectPage;
    int expectButton;
    bool expectWrap;
};

struct RuleCase {
    const char *name;
    std::vector<Step> steps;
};

class PageRuleSequences : public PageRules, public ::testing::WithParamInterface<RuleCase> {};

TEST_P(PageRuleSequences, KeepToolBarPagesAndWrapInStep) {
    int n = 0;
    for (const Step &s : GetParam().steps) {
        ++n;
        if (s.how == 'b')
            clickTool(s.page);
        else if (s.how == 't')
            clickTab(s.page);
        else
            m().setActivePage(s.page);
        EXPECT_EQ(m().PageControl->currentIndex(), s.expectPage) << "step " << n;
        EXPECT_EQ(buttonDown(), s.expectButton) << "step " << n;
        EXPECT_EQ(m().chkWrap->isChecked(), s.expectWrap) << "step " << n;
        EXPECT_EQ(wrapOn(), s.expectWrap) << "step " << n;
    }
}

constexpr int ML = TMain::PageMailList, MS = TMain::PageMessage, PV = TMain::PagePreview,
              ST = TMain::PageStatus, CF = TMain::PageConfig, HP = TMain::PageHelp;

INSTANTIATE_TEST_SUITE_P(
    Cases, PageRuleSequences,
    ::testing::Values(
        // The active page's own button: nothing changes, it stays down.
        RuleCase{"SameButtonStaysDown", {{'b', MS, MS, MS, true}, {'b', MS, MS, MS, true}}},
        RuleCase{"ToolBarMovesKeepWrap",
                 {{'b', PV, PV, PV, true}, {'b', CF, CF, CF, true}, {'b', MS, MS, MS, true}}},
        RuleCase{"TabLeavesMessageWrapOffAndBackOn",
                 {{'t', HP, HP, HP, false}, {'t', ML, ML, ML, false}, {'t', MS, MS, MS, true}}},
        RuleCase{"TabThenToolBarKeepsWrapOff",
                 {{'t', ST, ST, ST, false}, {'b', MS, MS, MS, false}, {'b', PV, PV, PV, false}}},
        RuleCase{"ToolBarLeavesMessageThenTab",
                 {{'b', PV, PV, PV, true}, {'t', CF, CF, CF, false}}},
        // A page switched from code (an SMTP event) leaves the tool bar and
        // the wrap as they were.
        RuleCase{"CodeSwitchLeavesToolBar",
                 {{'b', CF, CF, CF, true}, {'c', ST, ST, CF, true}, {'t', HP, HP, HP, false}}},
        RuleCase{"ClickOnCurrentTabChangesNothing", {{'t', MS, MS, MS, true}}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(PageRules, SelectPageButtonOutsideTheRangeSetsNoneDown) {
    m().Select_Page_Button(3);
    EXPECT_EQ(buttonDown(), 3);
    m().Select_Page_Button(6);
    EXPECT_EQ(buttonDown(), -1);
    m().Select_Page_Button(-1);
    EXPECT_EQ(buttonDown(), -1);
}

TEST_F(PageRules, KeyboardTabChangeRunsTheRulesLikeAClick) {
    m().PageControl->tabBar()->setFocus();
    QTest::keyClick(m().PageControl->tabBar(), Qt::Key_Right);
    EXPECT_EQ(m().PageControl->currentIndex(), PV);
    EXPECT_EQ(buttonDown(), PV);
    EXPECT_FALSE(wrapOn());
}

} // namespace
