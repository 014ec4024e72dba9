// The options panel on the right of the main window.
#include "app/Main.h"

#include "app/ClickLabel.h"
#include "app/ErrorGuard.h"
#include "app/Pictures.h"
#include "app/controls/OptionsControls.h"
#include "app/controls/WorkControls.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Makes a push button owned by `parent`, with an object name and a tool tip. The texts are read as
// Latin-1, and an '&' in the caption marks the shortcut letter.
QPushButton *button(QWidget *parent, const char *name, const char *caption, const char *hint) {
    auto *b = new QPushButton(QLatin1StringView(caption), parent);
    b->setObjectName(QLatin1StringView(name));
    b->setToolTip(QLatin1StringView(hint));
    return b;
}

// A null `name` leaves the object name unset, as for the stats captions, which no code looks up.
QLabel *label(QWidget *parent, const char *name, const char *text) {
    auto *l = new QLabel(QLatin1StringView(text), parent);
    if (name)
        l->setObjectName(QLatin1StringView(name));
    return l;
}

} // namespace

// Builds the panel's widgets first and then stacks them in the group box's column in the order of
// the addWidget calls. The members set here are null until it runs, so it has to run before
// connectOptionsPanel.
void TMain::buildOptionsPanel() {
    GroupBox1 = new QGroupBox(QStringLiteral("Program Options "), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    auto *box = new QVBoxLayout(GroupBox1);
    box->setContentsMargins(4, 4, 4, 4);
    box->setSpacing(3);

    butSendMail = button(GroupBox1, "butSendMail", "&Send Mail", "Send Mail Merge");
    // Both send buttons start disabled.
    butSendMail->setEnabled(false);
    chkTest = new QCheckBox(QStringLiteral("Test Cycle"), GroupBox1);
    chkTest->setObjectName(QStringLiteral("chkTest"));
    chkTest->setToolTip(QStringLiteral("Test Send Mail but don't connect to SMTP Server"));
    butStopMail = button(GroupBox1, "butStopMail", "&Stop Mail", "Stop Send Mail Merge");
    butStopMail->setEnabled(false);
    butOpenProject =
        button(GroupBox1, "butOpenProject", "&Open Project",
               "Open Mailing List, Message and Mail Configuration in a Mail Project File");
    butSaveProject =
        button(GroupBox1, "butSaveProject", "&Save Project",
               "Save Mailing List, Message and Mail Configuration in a Mail Project File");
    Image1 = new ClickLabel(GroupBox1);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setPixmap(Pictures::makerLogo(30));
    Image1->setAlignment(Qt::AlignCenter);
    Image1->setToolTip(QStringLiteral("Goto Trevannic's Software Site"));

    // The send run's stop flag: never visible.
    StopMail = new QCheckBox(QStringLiteral("StopMail"), GroupBox1);
    StopMail->setObjectName(QStringLiteral("StopMail"));
    // StopMail is never added to the layout, so without hide() it would draw at the group box's
    // top-left corner.
    StopMail->hide();

    QLabel *statusTitle = label(GroupBox1, "lblSendingStatus", "Sending Status:");
    // The title keeps its own font and adds only the underline.
    QFont underlined = statusTitle->font();
    underlined.setUnderline(true);
    statusTitle->setFont(underlined);
    // A single space, so the label keeps the height of one line of text while it has nothing to
    // show.
    txtStart = label(GroupBox1, "txtStart", " ");
    txtStart->setAlignment(Qt::AlignCenter);

    auto *stats = new QGridLayout;
    stats->setContentsMargins(0, 0, 0, 0);
    stats->setHorizontalSpacing(4);
    stats->setVerticalSpacing(0);
    // Pairs each caption with the TMain member that gets its value label. names[i] must name the
    // same row: for i = 2, the caption is "/min:", and the label is named txtPerMin and stored in
    // TMain::txtPerMin.
    const std::array<std::pair<const char *, QLabel * TMain::*>, 4> rows = {{
        {"Been:", &TMain::txtBeen},
        {"Sent:", &TMain::txtSent},
        {"/min:", &TMain::txtPerMin},
        {"/hr:", &TMain::txtPerHr},
    }};
    const char *names[] = {"txtBeen", "txtSent", "txtPerMin", "txtPerHr"};
    for (int i = 0; i < 4; ++i) {
        QLabel *caption = label(GroupBox1, nullptr, rows[i].first);
        caption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        QLabel *value = label(GroupBox1, names[i], " N/A");
        // Assigns through the pointer-to-member, so the loop fills the four members without naming
        // them one by one.
        this->*(rows[i].second) = value;
        stats->addWidget(caption, i, 0);
        stats->addWidget(value, i, 1);
    }
    // Only the value column grows, so the right-aligned captions stay as narrow as their text.
    stats->setColumnStretch(1, 1);

    butAbout = button(GroupBox1, "butAbout", "&About", "About Posmeran");
    butExit = button(GroupBox1, "butExit", "E&xit", "Exit Posmeran");

    box->addWidget(butSendMail);
    box->addWidget(chkTest);
    box->addWidget(butStopMail);
    box->addWidget(butOpenProject);
    box->addWidget(butSaveProject);
    box->addWidget(Image1);
    box->addWidget(statusTitle);
    box->addWidget(txtStart);
    box->addLayout(stats);
    // The stretch takes all spare height, which keeps About and Exit at the bottom of the panel.
    box->addStretch(1);
    box->addWidget(butAbout);
    box->addWidget(butExit);
}

// Each handler runs through guarded(). buildOptionsPanel must have run first, because connect()
// refuses a null sender.
void TMain::connectOptionsPanel() {
    connect(butSendMail, &QPushButton::clicked, this, guarded([this] { butSendMailClick(); }));
    connect(butStopMail, &QPushButton::clicked, this, guarded([this] { butStopMailClick(); }));
    connect(butExit, &QPushButton::clicked, this, guarded([this] { butExitClick(); }));
    connect(butAbout, &QPushButton::clicked, this, guarded([this] { butAboutClick(); }));
    connect(Image1, &ClickLabel::clicked, this, guarded([this] { Image1Click(); }));
}
