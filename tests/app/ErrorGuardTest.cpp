// The application's default handler.
#include "app/ErrorGuard.h"
#include "RecordingAnswerer.h"
#include "app/AppShell.h"
#include "base/Convert.h"
#include "base/Exceptions.h"

#include <QDialog>
#include <QGuiApplication>
#include <QPushButton>
#include <QSpinBox>

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

namespace {

class ErrorGuard : public ::testing::Test {
protected:
    RecordingAnswerer answers;
    ScopedDialogAnswerer scope{&answers};
};

TEST_F(ErrorGuard, ShowsTheMessageOfAnyFailureAndReturns) {
    AppShell::setTitle(QStringLiteral("Corrimet"));
    EXPECT_FALSE(runGuarded([] { StrToInt(QStringLiteral("x1")); }));
    EXPECT_FALSE(runGuarded([] { throw std::runtime_error("plain failure"); }));
    EXPECT_FALSE(runGuarded([] { throw 42; }));
    EXPECT_TRUE(runGuarded([] {}));
    ASSERT_EQ(answers.boxes.size(), 3);
    EXPECT_EQ(answers.boxes[0].text, QStringLiteral("'x1' is not a valid integer value"));
    EXPECT_EQ(answers.boxes[0].caption, QStringLiteral("Corrimet"));
    EXPECT_EQ(answers.boxes[0].kind, BoxKind::Error);
    EXPECT_EQ(answers.boxes[1].text, QStringLiteral("plain failure"));
    EXPECT_EQ(answers.boxes[2].text, QStringLiteral("Unknown error"));
}

// Memory exhaustion reaches the user as a clear error, not as "std::bad_alloc"
// or an abort.
TEST_F(ErrorGuard, OutOfMemoryIsShownClearly) {
    EXPECT_FALSE(runGuarded([] { throw std::bad_alloc(); }));
    ASSERT_EQ(answers.boxes.size(), 1);
    EXPECT_TRUE(answers.boxes[0].text.startsWith(u"Out of memory"))
        << answers.boxes[0].text.toStdString();
    EXPECT_EQ(answers.boxes[0].kind, BoxKind::Error);
}

// A failure inside a connected handler stops at the guard: the signal's
// emitter and the event loop carry on.
TEST_F(ErrorGuard, GuardedSlotsKeepExceptionsOutOfQt) {
    QSpinBox spin;
    int seen = 0;
    QObject::connect(&spin, &QSpinBox::valueChanged, &spin, guarded([&](int v) {
        seen = v;
        throw EDatabaseError(QStringLiteral("bad %1").arg(v));
    }));
    QPushButton button;
    QObject::connect(&button, &QPushButton::clicked, &button,
                     guarded([] { throw EFOpenError::forFile(QStringLiteral("a.txt")); }));
    spin.setValue(7);
    button.click();
    EXPECT_EQ(seen, 7);
    ASSERT_EQ(answers.boxes.size(), 2);
    EXPECT_EQ(answers.boxes[0].text, QStringLiteral("bad 7"));
    EXPECT_EQ(answers.boxes[1].text, QStringLiteral("Cannot open file a.txt"));
}

} // namespace

namespace {

// With no answerer installed the real dialogs run; offscreen nobody could
// answer them, so they return at once as if cancelled.
TEST(DialogSeam, UnansweredDialogsNeverBlockOffscreen) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("offscreen"));
    EXPECT_FALSE(Dialogs::confirm(QStringLiteral("Really?")));
    Dialogs::error(QStringLiteral("shown to nobody"));
    EXPECT_TRUE(Dialogs::openFileName({}).isEmpty());
    EXPECT_FALSE(Dialogs::openUrl(QUrl(QStringLiteral("https://trevannic.example/"))));
    QDialog form;
    EXPECT_EQ(Dialogs::showModal(form), QDialog::Rejected);
}

} // namespace
