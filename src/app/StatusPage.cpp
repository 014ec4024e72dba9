// The "Sending Status" page: the status log, the error list and the button
// that writes them to the log files.
#include "app/Main.h"

#include "app/ElidedLabel.h"
#include "app/ErrorGuard.h"
#include "app/controls/FrameControls.h"
#include "app/controls/StatusControls.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QPlainTextEdit *logMemo(QWidget *parent, const char *name) {
    auto *m = new QPlainTextEdit(parent);
    m->setObjectName(QLatin1StringView(name));
    m->setReadOnly(true);
    // A log written line by line through the run: an undo history of its
    // own would only grow with it and make clearing it slow.
    m->setUndoRedoEnabled(false);
    // NoWrap keeps each log entry on one line, so a long server reply scrolls sideways instead of
    // breaking.
    m->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Both scroll bars are always shown, so the text area keeps one size and does not jump when
    // the first long or overflowing line arrives.
    m->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    return m;
}

} // namespace

// Lays the page out in shtStatus, so that sheet must already exist. The column runs top to bottom:
// title, the status log, the error list, the counter row and the button row.
void TMain::buildStatusPage() {
    QWidget *page = shtStatus;
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(4, 4, 4, 4);
    column->setSpacing(2);
    auto *title = new QLabel(QStringLiteral("Sending Status"), page);
    title->setObjectName(QStringLiteral("lblStatusTitle"));
    title->setFrameShape(QFrame::Panel);
    title->setFrameShadow(QFrame::Sunken);
    column->addWidget(title);
    column->addWidget(new QLabel(QStringLiteral("Mail Server Sending and Operation Status"), page));
    ConnectStatus = logMemo(page, "ConnectStatus");
    // The stretch factors 2 and 1 split the spare height between the two logs. With 300 spare
    // pixels, the status log gets 200 and the error list 100.
    column->addWidget(ConnectStatus, 2);
    column->addWidget(new QLabel(QStringLiteral("Mail Server Error List"), page));
    ConnectErrors = logMemo(page, "ConnectErrors");
    column->addWidget(ConnectErrors, 1);

    // Delivered, Failed and Unknown beside what the run waits for.
    auto *counters = new QHBoxLayout;
    counters->setSpacing(6);
    // Adds a caption and its value label to the row and returns the value label, which starts at
    // "0". The 40-pixel minimum width leaves room for a count to grow.
    const auto counter = [&](const char *name, const QString &caption) {
        counters->addWidget(new QLabel(caption, page));
        auto *value = new QLabel(QStringLiteral("0"), page);
        value->setObjectName(QLatin1StringView(name));
        value->setMinimumWidth(40);
        counters->addWidget(value);
        return value;
    };
    txtDelivered = counter("txtDelivered", QStringLiteral("Delivered:"));
    txtFailed = counter("txtFailed", QStringLiteral("Failed:"));
    txtUnknown = counter("txtUnknown", QStringLiteral("Unknown:"));
    lblRunProgress = new ElidedLabel(page);
    lblRunProgress->setObjectName(QStringLiteral("lblRunProgress"));
    // Stretch 1 gives the run's progress line whatever width the counters leave. The ElidedLabel
    // cuts a long waiting line short instead of widening the window.
    counters->addWidget(lblRunProgress, 1);
    column->addLayout(counters);

    auto *buttons = new QHBoxLayout;
    butBuildLogs = new QPushButton(QStringLiteral("Write Server -n- Error Logs"), page);
    butBuildLogs->setObjectName(QStringLiteral("butBuildLogs"));
    butBuildLogs->setCursor(Qt::PointingHandCursor);
    butBuildLogs->setToolTip(QStringLiteral("Writes \"Posmeran.log\" and \"Posmeran.err\""));
    buttons->addWidget(butBuildLogs);
    butSaveFailed = new QPushButton(QStringLiteral("Save Failed Records\u2026"), page);
    butSaveFailed->setObjectName(QStringLiteral("butSaveFailed"));
    butSaveFailed->setToolTip(
        QStringLiteral("Writes every record that failed or whose delivery is unknown as a "
                       "mailing list, with its status and the server's reply"));
    butSaveFailed->setEnabled(false);
    buttons->addWidget(butSaveFailed);
    // The stretch pushes "Show times" to the right edge, away from the two buttons.
    buttons->addStretch(1);
    chkShowTimes = new QCheckBox(QStringLiteral("Show times"), page);
    chkShowTimes->setObjectName(QStringLiteral("chkShowTimes"));
    chkShowTimes->setToolTip(QStringLiteral("Begin each new line of the log and the error list "
                                            "with the time it came"));
    buttons->addWidget(chkShowTimes);
    column->addLayout(buttons);
    // Toggling "Show times" stores the settings at once through Write_Registry_Set. Each handler
    // is passed through guarded.
    connect(chkShowTimes, &QCheckBox::toggled, this, guarded([this] { Write_Registry_Set(); }));
    connect(butBuildLogs, &QPushButton::clicked, this, guarded([this] { butBuildLogsClick(); }));
    connect(butSaveFailed, &QPushButton::clicked, this, guarded([this] { butSaveFailedClick(); }));
}
