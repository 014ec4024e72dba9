/*
 * Builds the send confirmation dialog as one vertical column of fields, check boxes, the problem
 * list and an OK/Cancel row. The widgets are public, and the caller fills them before the dialog
 * opens and reads them after it closes. The only logic kept here is placement on the screen,
 * showing or hiding the problem list from setProblems, and giving OK the focus each time the
 * dialog appears.
 */
#include "app/SendMailDialog.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace {

// A label in a sunken panel, used as a section heading.
QLabel *sunkenLabel(const QString &text, QWidget *parent) {
    auto *l = new QLabel(text, parent);
    l->setFrameShape(QFrame::Panel);
    l->setFrameShadow(QFrame::Sunken);
    return l;
}

QLabel *boldLabel(const QString &text, QWidget *parent) {
    auto *l = new QLabel(text, parent);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    return l;
}

// Read-only, red bold type: what the run will use, not for editing.
void redBold(QWidget *w) {
    QFont f = w->font();
    f.setBold(true);
    w->setFont(f);
    w->setStyleSheet(QStringLiteral("color: #c00000;"));
}

} // namespace

TSendMailDialog::TSendMailDialog(QWidget *parent) : QDialog(parent) {
    setObjectName(QStringLiteral("SendMailDialog"));
    setWindowTitle(QStringLiteral("Send Mail - Confirmation"));
    // A dialog border without title-bar buttons: OK and Cancel are the only
    // ways out.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setModal(true);

    auto *column = new QVBoxLayout(this);
    column->addWidget(sunkenLabel(QStringLiteral("EMail Server:"), this));
    txtMailServerName = new QLineEdit(QStringLiteral("txtMailServerName"), this);
    txtMailServerName->setObjectName(QStringLiteral("txtMailServerName"));
    // The server and reply fields only show what the run will use, so they are read-only.
    txtMailServerName->setReadOnly(true);
    redBold(txtMailServerName);
    column->addWidget(txtMailServerName);

    column->addWidget(sunkenLabel(QStringLiteral("Reply Mail Address Information"), this));
    memoFromAddress = new QPlainTextEdit(this);
    memoFromAddress->setObjectName(QStringLiteral("memoFromAddress"));
    memoFromAddress->setReadOnly(true);
    redBold(memoFromAddress);
    // Fixed at two lines of the field's font plus 12 pixels.
    memoFromAddress->setFixedHeight(memoFromAddress->fontMetrics().lineSpacing() * 2 + 12);
    column->addWidget(memoFromAddress);

    chkReturnReciept = new QCheckBox(QStringLiteral("Return Mail Receipt"), this);
    chkReturnReciept->setObjectName(QStringLiteral("chkReturnReciept"));
    column->addWidget(chkReturnReciept);
    chkAutoShutdown = new QCheckBox(QStringLiteral("Auto Shutdown after Mail Sent"), this);
    chkAutoShutdown->setObjectName(QStringLiteral("chkAutoShutdown"));
    column->addWidget(chkAutoShutdown);
    column->addWidget(new QLabel(QStringLiteral("and build the following files"), this));
    column->addWidget(new QLabel(QStringLiteral("Mailer.err, Mailer.log"), this));

    auto *range = new QHBoxLayout;
    range->addWidget(boldLabel(QStringLiteral("Start Sending Mail from Rec"), this));
    // The start record defaults to 1; the end box starts empty.
    txtMailStart = new QLineEdit(QStringLiteral("1"), this);
    txtMailStart->setObjectName(QStringLiteral("txtMailStart"));
    txtMailStart->setMaximumWidth(70);
    range->addWidget(txtMailStart);
    range->addWidget(boldLabel(QStringLiteral("to"), this));
    txtMailEnd = new QLineEdit(this);
    txtMailEnd->setObjectName(QStringLiteral("txtMailEnd"));
    txtMailEnd->setMaximumWidth(70);
    range->addWidget(txtMailEnd);
    range->addStretch(1);
    column->addLayout(range);

    // A start time, for a campaign that is to go out later, unattended.
    auto *startAt = new QHBoxLayout;
    chkStartAt = new QCheckBox(QStringLiteral("Start at"), this);
    chkStartAt->setObjectName(QStringLiteral("chkStartAt"));
    startAt->addWidget(chkStartAt);
    // Starts one hour after the moment the dialog is built.
    dtStartAt = new QDateTimeEdit(QDateTime::currentDateTime().addSecs(3600), this);
    dtStartAt->setObjectName(QStringLiteral("dtStartAt"));
    dtStartAt->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm"));
    dtStartAt->setCalendarPopup(true);
    // Disabled until "Start at" is ticked; the toggled connection below enables and disables it
    // from then on.
    dtStartAt->setEnabled(false);
    startAt->addWidget(dtStartAt);
    startAt->addStretch(1);
    column->addLayout(startAt);
    connect(chkStartAt, &QCheckBox::toggled, dtStartAt, &QWidget::setEnabled);

    chkTest = new QCheckBox(QStringLiteral("Test Mail Sending Cycle"), this);
    chkTest->setObjectName(QStringLiteral("chkTest"));
    column->addWidget(chkTest);
    column->addWidget(new QLabel(QStringLiteral("( Don't connect to Mail Server )"), this));

    // What the check before the run found: the user reads it here and goes
    // on with OK or stops with Cancel.
    lblProblems = boldLabel(QString(), this);
    lblProblems->setObjectName(QStringLiteral("lblProblems"));
    lblProblems->setStyleSheet(QStringLiteral("color: #c00000;"));
    column->addWidget(lblProblems);
    txtProblems = new QPlainTextEdit(this);
    txtProblems->setObjectName(QStringLiteral("txtProblems"));
    txtProblems->setReadOnly(true);
    txtProblems->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // At least about 60 average characters wide, and fixed at six lines plus 12 pixels high.
    txtProblems->setMinimumWidth(txtProblems->fontMetrics().averageCharWidth() * 60);
    txtProblems->setFixedHeight(txtProblems->fontMetrics().lineSpacing() * 6 + 12);
    column->addWidget(txtProblems);
    // An empty list hides the label and the box until the send run supplies problems.
    setProblems({});

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    butDialogOK = new QPushButton(QStringLiteral("OK"), this);
    butDialogOK->setObjectName(QStringLiteral("butDialogOK"));
    // As the default button, OK is triggered by Enter from the other fields.
    butDialogOK->setDefault(true);
    butDialogCancel = new QPushButton(QStringLiteral("Cancel"), this);
    butDialogCancel->setObjectName(QStringLiteral("butDialogCancel"));
    buttons->addWidget(butDialogOK);
    buttons->addWidget(butDialogCancel);
    column->addLayout(buttons);

    // Esc is QDialog's reject: the same as Cancel.
    connect(butDialogOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(butDialogCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TSendMailDialog::centreOnScreen() {
    // adjustSize comes first, so width() and height() are the laid-out size. For example, an
    // available area of 1920x1040 at 0,0 has its centre at 959,519, and a 400x500 dialog moves to
    // 759,269.
    adjustSize();
    // If the widget has no screen yet, the primary screen is used. With no screen at all, the
    // position is left as it is.
    const QScreen *s = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!s)
        return;
    const QRect area = s->availableGeometry();
    move(area.center() - QPoint(width() / 2, height() / 2));
}

void TSendMailDialog::setProblems(const QStringList &lines) {
    m_problems = lines;
    // Three lines give "Check before sending: 3 problems" and one line gives the singular text. An
    // empty list still sets a text, but the label is hidden below.
    lblProblems->setText(
        lines.size() == 1 ? QStringLiteral("Check before sending: 1 problem")
                          : QStringLiteral("Check before sending: %1 problems").arg(lines.size()));
    txtProblems->setPlainText(lines.join(QLatin1Char('\n')));
    lblProblems->setVisible(!lines.isEmpty());
    txtProblems->setVisible(!lines.isEmpty());
}

// Runs on every show, and the dialog is reused between runs, so OK gets the focus each time rather
// than the control used last.
void TSendMailDialog::showEvent(QShowEvent *event) {
    QDialog::showEvent(event);
    butDialogOK->setFocus();
}
