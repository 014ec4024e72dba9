#include "app/MergeOutputs.h"
#include "app/EditorLines.h"

#include <QTextDocument>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// What a merge writes while the preview page is out of sight reads back at
// once, and is on screen when the page is shown.
TEST(MergeOutputs, HiddenControlsHoldTheirTextsUntilShown) {
    QWidget page;
    auto *edit = new TMergeLineEdit(&page);
    auto *memo = new TMergeMemo(&page);
    edit->setText(QStringLiteral("ann@x.org"));
    memo->setLines({QStringLiteral("Dear Ann,"), QStringLiteral("Bye")});
    EXPECT_EQ(edit->text(), QStringLiteral("ann@x.org"));
    EXPECT_EQ(MemoLines(memo), (QStringList{"Dear Ann,", "Bye"}));
    EXPECT_TRUE(memo->document()->isEmpty()); // nothing laid out yet

    page.show();
    EXPECT_EQ(edit->QLineEdit::text(), QStringLiteral("ann@x.org"));
    EXPECT_EQ(memo->toPlainText(), QStringLiteral("Dear Ann,\nBye"));

    // Shown, a text goes straight in; hidden again, the last one set counts.
    edit->setText(QStringLiteral("bob@x.org"));
    EXPECT_EQ(edit->QLineEdit::text(), QStringLiteral("bob@x.org"));
    page.hide();
    edit->clear();
    memo->setLines({QStringLiteral("Dear Bob,")});
    EXPECT_EQ(edit->text(), QString());
    EXPECT_EQ(memo->lines(), QStringList{"Dear Bob,"});
    page.show();
    EXPECT_EQ(edit->QLineEdit::text(), QString());
    EXPECT_EQ(memo->toPlainText(), QStringLiteral("Dear Bob,"));
}

// Held or not, the lines read back as the document would give them.
TEST(MergeOutputs, HeldLinesReadBackAsTheDocumentGivesThem) {
    TMergeMemo memo;
    TMergeMemo shown;
    shown.show();
    const QList<QStringList> cases = {
        {},
        {QString()},
        {QStringLiteral("a"), QString(), QStringLiteral("b")},
        {QStringLiteral("one\ntwo")},
        {QStringLiteral("cr\rlf")},
        {QStringLiteral("a\u2028b"), QStringLiteral("c")},
    };
    for (const QStringList &lines : cases) {
        memo.setLines(lines);
        shown.setLines(lines);
        EXPECT_EQ(memo.lines(), shown.lines()) << qPrintable(lines.join(u'|'));
        EXPECT_EQ(shown.lines(), MemoDocumentLines(&shown)) << qPrintable(lines.join(u'|'));
    }
}

} // namespace
