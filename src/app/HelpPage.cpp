// The "Mail Help" page: built-in instructions, the optional help file, the
// live update button and the update check's stored state.
#include "app/Main.h"

#include "app/ClickLabel.h"
#include "app/DataFiles.h"
#include "app/DialogSeam.h"
#include "app/ErrorGuard.h"
#include "app/Pictures.h"
#include "app/RtfReader.h"
#include "app/controls/FrameControls.h"
#include "app/controls/HelpControls.h"
#include "base/Exceptions.h"
#include "sendrun/SendTexts.h"

#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {
// The placeholder the side box shows until loadHelpFile finds the help file; it names the same
// file that helpFileName returns.
const QString HelpDocInitialText = QStringLiteral("posmeran_help.rtf  Help File");
}

QString TMain::makerSiteUrl() {
    return SendTexts::MakerSiteUrl;
}

// The name loadHelpFile passes to DataFiles::find to locate the help file.
QString TMain::helpFileName() {
    return QStringLiteral("posmeran_help.rtf");
}

// Lays out the help tab. A header row holds the logo, the bold title and two right-aligned link
// labels. Below it, a body row gives the read-only built-in help three parts of the width, and the
// update button over the help file box two parts. connectHelpPage connects the labels created
// here, so it must run after this.
void TMain::buildHelpPage() {
    QWidget *page = shtHelp;
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(4, 4, 4, 4);
    column->setSpacing(3);

    Image7 = new ClickLabel(page);
    Image7->setObjectName(QStringLiteral("Image7"));
    Image7->setPixmap(Pictures::makerLogo(24));
    auto *title = new QLabel(QStringLiteral("Posmeran Help"), page);
    title->setObjectName(QStringLiteral("lblHelpTitle"));
    QFont big = title->font();
    big.setBold(true);
    // One and a quarter times the inherited size: a 9 pt font becomes 11.25 pt.
    big.setPointSizeF(big.pointSizeF() * 1.25);
    title->setFont(big);
    // Shows the site address itself as the label text; the style sheet below makes it look like a
    // link.
    Label22 = new ClickLabel(makerSiteUrl(), page);
    Label22->setObjectName(QStringLiteral("Label22"));
    Label22->setStyleSheet(QStringLiteral("color: #1a4fa0; text-decoration: underline;"));
    Label24 = new ClickLabel(QStringLiteral("Trevannic Software"), page);
    Label24->setObjectName(QStringLiteral("Label24"));
    QFont bold = Label24->font();
    bold.setBold(true);
    Label24->setFont(bold);
    butCurrentVersion = new QPushButton(QStringLiteral("Live Update Check"), page);
    butCurrentVersion->setObjectName(QStringLiteral("butCurrentVersion"));

    auto *head = new QHBoxLayout;
    head->addWidget(Image7);
    head->addWidget(title);
    head->addStretch(1);
    auto *links = new QVBoxLayout;
    links->setSpacing(0);
    links->addWidget(Label24, 0, Qt::AlignRight);
    links->addWidget(Label22, 0, Qt::AlignRight);
    head->addLayout(links);
    column->addLayout(head);

    PlusMemo1 = new QTextEdit(page);
    PlusMemo1->setObjectName(QStringLiteral("PlusMemo1"));
    PlusMemo1->setReadOnly(true);
    // The built-in help is rich text, loaded with setHtml. The side box starts as plain text until
    // a help file is found.
    PlusMemo1->setHtml(builtInHelpHtml());
    txtHelpDoc = new QTextEdit(page);
    txtHelpDoc->setObjectName(QStringLiteral("txtHelpDoc"));
    txtHelpDoc->setReadOnly(true);
    // Tab stops are three widths of the digit zero apart, measured in the box's own font.
    txtHelpDoc->setTabStopDistance(3 *
                                   txtHelpDoc->fontMetrics().horizontalAdvance(QLatin1Char('0')));
    txtHelpDoc->setPlainText(HelpDocInitialText);
    auto *body = new QHBoxLayout;
    body->setSpacing(4);
    // Stretch factors 3 and 2 split the body row's width between the built-in help and the side
    // column.
    body->addWidget(PlusMemo1, 3);
    auto *side = new QVBoxLayout;
    side->setSpacing(3);
    side->addWidget(butCurrentVersion);
    side->addWidget(txtHelpDoc, 1);
    body->addLayout(side, 2);
    column->addLayout(body, 1);

    // The update check's state, stored with the settings; never shown.
    txtReadDialog = new QLineEdit(QStringLiteral("0"), page);
    // Both edits are hidden at once. They hold their defaults "0" and "N/A" until something else
    // sets them.
    txtReadDialog->setObjectName(QStringLiteral("txtReadDialog"));
    txtReadDialog->hide();
    txtDialogLine = new QLineEdit(QStringLiteral("N/A"), page);
    txtDialogLine->setObjectName(QStringLiteral("txtDialogLine"));
    txtDialogLine->hide();
}

void TMain::connectHelpPage() {
    // Each click runs through guarded, so a failure while opening the link shows the error box.
    connect(Image7, &ClickLabel::clicked, this, guarded([this] { Image7Click(); }));
    connect(Label22, &ClickLabel::clicked, this, guarded([this] { Label22Click(); }));
    connect(Label24, &ClickLabel::clicked, this, guarded([this] { Label24Click(); }));
}

// Fills the side box from the help file located by DataFiles::find. A missing file is not an error
// and leaves the placeholder. A file that exists but cannot be opened throws EFOpenError, and any
// failure in parsing passes to the caller.
void TMain::loadHelpFile() {
    const QString path = DataFiles::find(helpFileName());
    if (!QFile::exists(path))
        return; // the box keeps its initial line
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw EFOpenError::forFile(path);
    const RtfDocument doc = RtfReader::parse(file.readAll());
    // The parsed document is written into the box's own document. The cursor then moves to the
    // start so the box shows the top.
    RtfReader::fill(doc, *txtHelpDoc->document());
    txtHelpDoc->moveCursor(QTextCursor::Start);
}

// The link controls all open the maker's software page.
void TMain::Image1Click() {
    // Each of these click handlers opens the same address through Dialogs::openUrl.
    Dialogs::openUrl(QUrl(makerSiteUrl()));
}

void TMain::Label22Click() {
    Dialogs::openUrl(QUrl(makerSiteUrl()));
}

void TMain::Label24Click() {
    Dialogs::openUrl(QUrl(makerSiteUrl()));
}

void TMain::Image7Click() {
    Dialogs::openUrl(QUrl(makerSiteUrl()));
}
