// The main window: construction, FormCreate, FormShow, FormClose, the
// about box and the window's size.
#include "app/Main.h"

#include "app/AboutBox.h"
#include "app/DialogSeam.h"
#include "app/ErrorGuard.h"
#include "app/PageControl.h"
#include "app/controls/ConfigControls.h"
#include "app/controls/FrameControls.h"
#include "app/controls/MessageControls.h"
#include "app/controls/OptionsControls.h"
#include "app/controls/PreviewControls.h"
#include "app/controls/WorkControls.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QShowEvent>
#include <QStatusBar>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

TMain::TMain(QWidget *parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("Main"));
    setWindowTitle(QStringLiteral("Posmeran"));
    // Single fixed border, system menu and minimise button; no maximise.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    // The window's design size was laid out for an 8 point dialog font.
    QFont f = font();
    f.setPointSizeF(8);
    setFont(f);

    msSMTP = new TmsSMTP(this);
    msSMTP->setObjectName(QStringLiteral("msSMTP"));
    msSMTP->setDefaultPort(26);
    msSMTP->setMailMessage(&msMessage);

    buildToolbar();
    buildPages();
    buildOptionsPanel();
    buildStatusBar();
    buildHiddenControls();

    auto *central = new QWidget(this);
    central->setObjectName(QStringLiteral("MainClient"));
    auto *row = new QHBoxLayout(central);
    row->setContentsMargins(4, 2, 4, 2);
    row->setSpacing(4);
    auto *left = new QVBoxLayout;
    left->setSpacing(2);
    left->addWidget(PageControl, 1);
    left->addWidget(ProgressBar);
    row->addLayout(left, 1);
    row->addWidget(GroupBox1);
    setCentralWidget(central);

    connectToolbar();
    connectConfigPage();
    connectHelpPage();
    connectOptionsPanel();
    connectProjectButtons();
    connectSendRun();

    runGuarded([this] { FormCreate(); });
}

void TMain::Enable_Merge() {
    butSendMail->setEnabled(true);
    PreviewBar->setEnabled(true);
}

TMain::~TMain() {
    // The children go after this object's own part: no handler of it may
    // run for the focus or page changes their destruction causes.
    QObject::disconnect(qApp, nullptr, this, nullptr);
    const QList<QObject *> children = findChildren<QObject *>();
    for (QObject *child : children)
        QObject::disconnect(child, nullptr, this, nullptr);
    // The message is a member and goes before the client, a child.
    msSMTP->setMailMessage(nullptr);
}

void TMain::FormCreate() {
    EncodingComboBox->setCurrentIndex(0);
    CharSetComboBox->setCurrentIndex(0);
    msSMTP->setServer(txtServerName->text());
    msSMTP->setWinsockLoaded(true);
    setActivePage(PageMessage);
    txtMessage->setToolTip(QStringLiteral("Mail Merge Message Body.\nNote: Merge fields can be "
                                          "added\nhere or no fields at all."));
    chkAutoShutdown->setToolTip(
        QStringLiteral("Auto shutdown program after mail send\nis completed.  A log file "
                       "\"Mailer.log\" and\n\"Mailer.err\" is generated in the default\n"
                       "application directory."));
    loadHelpFile();
}

void TMain::showEvent(QShowEvent *event) {
    QMainWindow::showEvent(event);
    // A restore from the task bar is not a showing of the form.
    if (event->spontaneous())
        return;
    runGuarded([this] { FormShow(); });
    // A window manager reports the frame only after the window is mapped;
    // size the window again once the frame is known.
    const QSize frame = frameGeometry().size() - size();
    for (const int delayMs : {0, 250}) {
        QTimer::singleShot(delayMs, this, [this, frame] {
            if (frameGeometry().size() - size() != frame)
                applyDesignSize();
        });
    }
}

void TMain::FormShow() {
    Read_Registry_Set();
    applyDesignSize();
}

void TMain::closeEvent(QCloseEvent *event) {
    // A failure in the steps before the settings (the template save, the
    // log files) keeps the window open, so that nothing is lost; the
    // error box has told the user why.
    if (runGuarded([this] { FormClose(); }))
        event->accept();
    else
        event->ignore();
}

void TMain::FormClose() {
    // The window goes: a run still going stops after its current record.
    if (m_running)
        butStopMailClick();
    abortUpdateCheck();
    if (butMessageSave->isEnabled() &&
        Dialogs::confirm(QStringLiteral("Save Changes to your Mail Message?"), {}, this))
        butMessageSaveClick();
    if (chkAutoShutdown->isChecked())
        butBuildLogsClick();
    // Settings that cannot be stored must not keep the program from ending:
    // the error is shown and the close goes on.
    runGuarded([this] { Write_Registry_Set(); });
}

void TMain::butExitClick() {
    close();
}

void TMain::butAboutClick() {
    if (frmAbout)
        frmAbout->ShowModal();
}

void TMain::Read_Registry_Set() {
    if (frmAbout)
        frmAbout->Read_Registry_Set();
}

void TMain::Write_Registry_Set() {
    if (frmAbout)
        frmAbout->Write_Registry_Set();
}

QSize TMain::clientSizeFor(QSize outer) const {
    // The frame the window system adds; known once the window is mapped.
    const QSize frame = frameGeometry().size() - geometry().size();
    QSize client = outer - frame;
    if (QLayout *l = layout())
        l->activate();
    return client.expandedTo(minimumSizeHint());
}

void TMain::applyDesignSize() {
    fitStatusPanels();
    const QSize client = clientSizeFor(QSize(DesignOuterWidth, DesignOuterHeight));
    setFixedSize(client);
    if (const QScreen *s = screen()) {
        const QRect area = s->availableGeometry();
        const QSize outer = frameGeometry().size().expandedTo(client);
        move(area.center() - QPoint(outer.width() / 2, outer.height() / 2));
    }
}
