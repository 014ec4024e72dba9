// The "Mail Configuration" page: server options, program options, sending
// limits, and the handlers of the port, time-out, hints and leaving the page.
#include "app/Main.h"

#include "app/AboutBox.h"
#include "app/AppShell.h"
#include "app/ClickLabel.h"
#include "app/DialogSeam.h"
#include "app/ErrorGuard.h"
#include "app/PageControl.h"
#include "app/PasswordVault.h"
#include "app/Pictures.h"
#include "app/controls/ConfigControls.h"
#include "app/controls/FrameControls.h"
#include "app/controls/WorkControls.h"
#include "base/Convert.h"
#include "sendrun/SendPolicy.h"
#include "sendrun/SmtpAccount.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QValidator>

namespace {

// Forces the text of an edit to lower case, typed or set from code
// (QLineEdit runs its validator on both).
class LowerCaseValidator final : public QValidator {
public:
    using QValidator::QValidator;
    // Always Acceptable: it only rewrites the input, so "Mail.Example.COM" becomes
    // "mail.example.com" and no typing is refused.
    State validate(QString &input, int &) const override {
        input = input.toLower();
        return Acceptable;
    }
};

// Makes a named line edit with starting text and an optional tool tip. All three strings are read
// as Latin-1.
QLineEdit *edit(QWidget *parent, const char *name, const char *text = "",
                const char *hint = nullptr) {
    auto *e = new QLineEdit(QLatin1StringView(text), parent);
    e->setObjectName(QLatin1StringView(name));
    if (hint)
        e->setToolTip(QLatin1StringView(hint));
    return e;
}

// The check box counterpart of edit: named, set to checked, and given a Latin-1 tool tip when one
// is passed.
QCheckBox *check(QWidget *parent, const char *name, const char *caption, bool checked,
                 const char *hint = nullptr) {
    auto *c = new QCheckBox(QLatin1StringView(caption), parent);
    c->setObjectName(QLatin1StringView(name));
    c->setChecked(checked);
    if (hint)
        c->setToolTip(QLatin1StringView(hint));
    return c;
}

// The sending limits: a box per period, digits only. QIntValidator would
// take the locale's group separators too, and "10,000" a day would then
// read back as no limit at all.
void buildSendingLimits(ConfigControls &c, QWidget *page) {
    c.grpSendingLimits = new QGroupBox(QStringLiteral("Sending limits"), page);
    c.grpSendingLimits->setObjectName(QStringLiteral("grpSendingLimits"));
    auto *grid = new QGridLayout(c.grpSendingLimits);
    grid->setContentsMargins(6, 2, 6, 2);
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(2);
    QWidget *g = c.grpSendingLimits;
    // Each row binds a reference to the ConfigControls pointer it fills, so assigning row.box sets
    // c.txtPerMinute, c.txtPerHour and c.txtPerDay in turn.
    const struct {
        QLineEdit *&box;
        const char *name;
        const char *caption;
        const char *hint;
    } rows[] = {
        {c.txtPerMinute, "txtPerMinute", "Messages per minute",
         "At most this many messages a minute, spaced evenly; empty: no limit"},
        {c.txtPerHour, "txtPerHour", "Per hour",
         "At most this many messages in any hour; empty: no limit"},
        {c.txtPerDay, "txtPerDay", "Per day",
         "At most this many messages in any 24 hours, earlier runs included; empty: no limit"},
    };
    int r = 0;
    for (const auto &row : rows) {
        row.box = edit(g, row.name, "", row.hint);
        // From zero to seven digits: 9999999 is the largest limit that can be typed, and the empty
        // box means no limit.
        row.box->setValidator(new QRegularExpressionValidator(
            QRegularExpression(QStringLiteral("[0-9]{0,7}")), row.box));
        // Room for a dozen characters: the right column is narrow.
        row.box->setMinimumWidth(12 * row.box->fontMetrics().averageCharWidth());
        grid->addWidget(new QLabel(QLatin1StringView(row.caption), g), r, 0);
        grid->addWidget(row.box, r, 1);
        ++r;
    }
    c.chkWaitForLimits =
        new QCheckBox(QStringLiteral("Wait when a limit is reached, then go on"), g);
    c.chkWaitForLimits->setObjectName(QStringLiteral("chkWaitForLimits"));
    c.chkWaitForLimits->setToolTip(
        QStringLiteral("When the day's limit is reached the run waits until the last 24 hours "
                       "allow another message, then goes on; unchecked, the run stops there"));
    grid->addWidget(c.chkWaitForLimits, r, 0, 1, 2);
    grid->setColumnStretch(1, 1);
}

// True when w is the ancestor itself or lies inside it. A null w or ancestor gives false.
bool isInside(const QWidget *w, const QWidget *ancestor) {
    return w && ancestor && (w == ancestor || ancestor->isAncestorOf(w));
}

} // namespace

// Builds the page in a fixed order: the header, then the server group with its account and OAuth
// rows, then the right column of options, limits and the note. connectConfigPage must run after
// this, since it connects to the controls created here.
void TMain::buildConfigPage() {
    // The page's controls lie in a scroll area: when the window is smaller
    // than they need (the OAuth2 group shown, a small screen) the page
    // scrolls, and the window keeps its size and no group is crushed.
    auto *scroll = new QScrollArea(shtConfig);
    scroll->setObjectName(QStringLiteral("scrConfig"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The scroll area fills the sheet with no margins. The page widget is the area's only child
    // and, with setWidgetResizable, grows with it.
    auto *outer = new QVBoxLayout(shtConfig);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("ConfigContent"));
    scroll->setWidget(page);
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(4, 4, 4, 4);
    column->setSpacing(3);

    // Title, picture and the two links to the maker's site.
    auto *title = new QLabel(QStringLiteral("Posmeran Configuration"), page);
    title->setObjectName(QStringLiteral("lblConfigTitle"));
    QFont big = title->font();
    big.setBold(true);
    big.setPointSizeF(big.pointSizeF() * 1.25);
    title->setFont(big);
    auto *picture = new QLabel(page);
    picture->setObjectName(QStringLiteral("imgConfig"));
    picture->setPixmap(Pictures::makerLogo(24));
    // Label25 shows the maker's site address and Label26 the maker's name. Both are ClickLabels,
    // whose clicks connectConfigPage passes to Label22Click and Label24Click.
    Label25 = new ClickLabel(makerSiteUrl(), page);
    Label25->setObjectName(QStringLiteral("Label25"));
    Label25->setStyleSheet(QStringLiteral("color: #1a4fa0; text-decoration: underline;"));
    Label26 = new ClickLabel(QStringLiteral("Trevannic Software"), page);
    Label26->setObjectName(QStringLiteral("Label26"));
    QFont bold = Label26->font();
    bold.setBold(true);
    Label26->setFont(bold);
    auto *head = new QHBoxLayout;
    head->addWidget(picture);
    head->addWidget(title);
    head->addStretch(1);
    auto *links = new QVBoxLayout;
    links->setSpacing(0);
    links->addWidget(Label26, 0, Qt::AlignRight);
    links->addWidget(Label25, 0, Qt::AlignRight);
    head->addLayout(links);
    column->addLayout(head);

    // Mail server options and user information.
    grpServerOptions =
        new QGroupBox(QStringLiteral(" Mail Server Options / User Information  "), page);
    grpServerOptions->setObjectName(QStringLiteral("grpServerOptions"));
    auto *grid = new QGridLayout(grpServerOptions);
    grid->setContentsMargins(6, 4, 6, 4);
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(2);
    QWidget *g = grpServerOptions;
    txtServerName =
        edit(g, "txtServerName", "", "Outgoing (SMTP) mail server, for example mail.example.com");
    // The server name and the reply address both go through the lower-case validator, so whatever
    // the store or the user gives, these boxes hold lower case.
    txtServerName->setValidator(new LowerCaseValidator(txtServerName));
    // The port box starts at 25 and the time-out at 60, the same values butServerPortDefaultClick
    // puts back for plain SMTP.
    txtServerPort = edit(g, "txtServerPort", "25", "SMTP Mail Port, default is 25");
    butServerPortDefault = new QPushButton(QStringLiteral("Default"), g);
    butServerPortDefault->setObjectName(QStringLiteral("butServerPortDefault"));
    txtTimeOut = edit(g, "txtTimeOut", "60");
    txtReplyName = edit(g, "txtReplyName", "", "Reply Email Name");
    txtReplyAddress = edit(g, "txtReplyAddress", "", "Reply email address");
    txtReplyAddress->setValidator(new LowerCaseValidator(txtReplyAddress));
    EncodingComboBox = new QComboBox(g);
    EncodingComboBox->setObjectName(QStringLiteral("EncodingComboBox"));
    EncodingComboBox->addItems({QStringLiteral("MIME"), QStringLiteral("UUCode")});
    CharSetComboBox = new QComboBox(g);
    CharSetComboBox->setObjectName(QStringLiteral("CharSetComboBox"));
    CharSetComboBox->addItems(
        {QStringLiteral("US-ASCII"), QStringLiteral("ISO-8859-1"), QStringLiteral("UTF-8")});
    chkReturnReceipt = check(g, "chkReturnReceipt", "Return Receipt", false, "Return Mail Receipt");
    chkMailWrap = check(g, "chkMailWrap", "Word Mail Wrap", false);
    // Shown but disabled. It still has a stored value, MailWrap, that is loaded and written like
    // the others.
    chkMailWrap->setEnabled(false);
    chkHints = check(g, "chkHints", "Help Hints ON", true);

    const auto row = [&](int r, const char *caption, QWidget *w) {
        grid->addWidget(new QLabel(QLatin1StringView(caption), g), r, 0);
        grid->addWidget(w, r, 1);
    };
    // A field and what follows it on its row, left aligned.
    const auto pair = [&](QWidget *field, QWidget *next) {
        auto *w = new QWidget(g);
        auto *h = new QHBoxLayout(w);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(4);
        h->addWidget(field, 1);
        if (next)
            h->addWidget(next);
        return w;
    };
    // Rows 0 to 8 are filled here. buildAccountControls fills rows 9 to 14 with security, user
    // name, password, the password note, the preset box and the OAuth group. Rows 15 and 16 follow
    // below.
    row(0, "Server Name:", txtServerName);
    row(1, "Server Port:", pair(txtServerPort, butServerPortDefault));
    row(2, "Server Time Out:", pair(txtTimeOut, nullptr));
    row(3, "Reply Name:", txtReplyName);
    row(4, "E-Mail Address:", txtReplyAddress);
    row(5, "Encoding", EncodingComboBox);
    row(6, "Character Set", CharSetComboBox);
    grid->addWidget(chkReturnReceipt, 7, 0);
    grid->addWidget(chkHints, 7, 1);
    grid->addWidget(chkMailWrap, 8, 0);
    grid->setColumnStretch(1, 1);
    // Row 9 is stretched here, then buildAccountControls clears that stretch and stretches row 15.
    // Row 15 is cleared again below, and row 17 takes the stretch. In the end only the empty row
    // after the last field grows.
    grid->setRowStretch(9, 1);
    buildAccountControls(grid, g);
    // One-click unsubscribe (RFC 8058) for every message: merged like the
    // subject, e.g. "<mailto:leave@example.com?subject=<<EMAILID>>>".
    txtListUnsubscribe =
        edit(g, "txtListUnsubscribe", "",
             "List-Unsubscribe header of every message; merge tags may be used, e.g. "
             "<https://example.com/leave/<<REF>>>");
    // The stretch that buildAccountControls gave this row is removed now that a field sits in it.
    grid->setRowStretch(15, 0);
    row(15, "List-Unsubscribe:", txtListUnsubscribe);
    // A company relay signed by its own certificate authority.
    txtCaFile = edit(g, "txtCaFile", "",
                     "A PEM file of certificate authorities trusted besides the system's, for a "
                     "server signed by its own; empty: the system's only");
    butCaFile = new QPushButton(QStringLiteral("..."), g);
    butCaFile->setObjectName(QStringLiteral("butCaFile"));
    butCaFile->setToolTip(QStringLiteral("Choose the PEM file"));
    row(16, "Trusted certificates (PEM file):", pair(txtCaFile, butCaFile));
    grid->setRowStretch(17, 1);

    // Program options.
    grpMailOptions = new QGroupBox(QStringLiteral(" Posmeran Options "), page);
    grpMailOptions->setObjectName(QStringLiteral("grpMailOptions"));
    auto *opts = new QVBoxLayout(grpMailOptions);
    opts->setContentsMargins(6, 2, 6, 2);
    opts->setSpacing(0);
    QWidget *o = grpMailOptions;
    chkRecSnd = check(o, "chkRecSnd", "Sound on Rec Change", false);
    chkDoneSnd = check(o, "chkDoneSnd", "Sound on Completion", true);
    chkErrorSnd = check(o, "chkErrorSnd", "Sound on Error", true);
    chkAutoShutdown = check(o, "chkAutoShutdown", "Auto Shutdown", false);
    chkVersion = check(o, "chkVersion", "Check Latest Version", true);
    chkVersion->setEnabled(false);
    chkAdvertise = check(o, "chkAdvertise", "Advertise Posmeran", true);
    for (QCheckBox *c :
         {chkRecSnd, chkDoneSnd, chkErrorSnd, chkAutoShutdown, chkVersion, chkAdvertise})
        opts->addWidget(c);
    // Kept for the stored form; nobody uses it and it is never shown.
    CheckBox2 = check(o, "CheckBox2", "Auto Shutdown", false);
    // The box is never shown or enabled and is not among the controls laid out above.
    CheckBox2->setEnabled(false);
    CheckBox2->hide();

    Memo1 = new QPlainTextEdit(page);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setPlainText(QStringLiteral("NOTE:  In order for this \nprogram to function \n"
                                       "correctly, you MUST be \nattached to the internet \n"
                                       "in some fashion.      : )"));
    QFont memoFont = Memo1->font();
    memoFont.setBold(true);
    Memo1->setFont(memoFont);
    // The note is drawn in bold red through the edit's palette.
    QPalette red = Memo1->palette();
    red.setColor(QPalette::Text, Qt::red);
    Memo1->setPalette(red);
    {
        // Big enough to show the note whole.
        const QFontMetrics fm(memoFont);
        // Width is the widest line's advance plus the frame and document margins on both sides,
        // plus 2. Height is five line spacings, one per line of the note, padded the same way. For
        // example, with the widest line at 180 px, a frame width of 1 and a margin of 4, frame is
        // 2 + 8 = 10 and the width is 180 + 10 + 2 = 192.
        int widest = 0;
        for (const QString &line : Memo1->toPlainText().split(QLatin1Char('\n')))
            widest = qMax(widest, fm.horizontalAdvance(line));
        const int frame = 2 * Memo1->frameWidth() + 2 * int(Memo1->document()->documentMargin());
        Memo1->setMinimumSize(widest + frame + 2, 5 * fm.lineSpacing() + frame + 2);
    }

    auto *body = new QHBoxLayout;
    body->setSpacing(4);
    body->addWidget(grpServerOptions, 1);
    auto *right = new QVBoxLayout;
    right->setSpacing(3);
    right->addWidget(grpMailOptions);
    // buildSendingLimits creates grpSendingLimits and its boxes on this object, so it has to run
    // before the group is added to the column.
    buildSendingLimits(*this, page);
    right->addWidget(grpSendingLimits);
    right->addWidget(Memo1, 1);
    body->addLayout(right);
    column->addLayout(body, 1);
}

void TMain::connectConfigPage() {
    // Each handler is connected through guarded, like the rest of the window, and reaches the
    // controls built by buildConfigPage, which must already exist.
    connect(butServerPortDefault, &QPushButton::clicked, this,
            guarded([this] { butServerPortDefaultClick(); }));
    // textChanged fires on every keystroke and on setText from code. A settings load or a preset
    // therefore also updates the client and asks for a store, and a load suppresses that store.
    connect(txtServerPort, &QLineEdit::textChanged, this,
            guarded([this] { txtServerPortChange(); }));
    connect(txtTimeOut, &QLineEdit::textChanged, this, guarded([this] { txtTimeOutChange(); }));
    // Each limit box asks for a store on every change. Sending_Limits reads the boxes again each
    // time it is asked.
    for (QLineEdit *limit : {txtPerMinute, txtPerHour, txtPerDay})
        connect(limit, &QLineEdit::textChanged, this, guarded([this] { Write_Registry_Set(); }));
    connect(chkWaitForLimits, &QCheckBox::toggled, this, guarded([this] { Write_Registry_Set(); }));
    connect(txtCaFile, &QLineEdit::textChanged, this, guarded([this] {
                // The trimmed path goes to the client before the store. An empty box is passed on
                // too; the box's tool tip says it then means the system's authorities only.
                msSMTP->setCaFile(txtCaFile->text().trimmed());
                Write_Registry_Set();
            }));
    connect(butCaFile, &QPushButton::clicked, this, guarded([this] {
                FileDialogRequest request;
                request.kind = FileDialogKind::Open;
                request.caption = QStringLiteral("Trusted certificates");
                // The dialog opens at the path now in the box.
                request.directory = txtCaFile->text();
                request.filter = QStringLiteral("PEM certificates (*.pem *.crt);;All files (*)");
                const QString path = Dialogs::openFileName(request, this);
                // A cancelled dialog gives an empty path and leaves the box unchanged. A chosen
                // path fires textChanged and so the handler above.
                if (!path.isEmpty())
                    txtCaFile->setText(path);
            }));
    connect(chkHints, &QCheckBox::toggled, this, guarded([this] { chkHintsClick(); }));
    connect(cboSecurity, &QComboBox::currentIndexChanged, this,
            guarded([this] { cboSecurityChange(); }));
    connect(txtUserName, &QLineEdit::textChanged, this, guarded([this] { txtUserNameChange(); }));
    // The password goes to the client and the vault on editingFinished rather than per keystroke,
    // so the vault receives each finished password, not every partial one.
    connect(txtPassword, &QLineEdit::editingFinished, this,
            guarded([this] { txtPasswordChange(); }));
    connectOAuthControls();
    connect(Label25, &ClickLabel::clicked, this, guarded([this] { Label22Click(); }));
    connect(Label26, &ClickLabel::clicked, this, guarded([this] { Label24Click(); }));

    // Leaving the page: the focus moves from a control on it to one outside
    // it, or the page goes away from under the focus.
    connect(qApp, &QApplication::focusChanged, this,
            guarded([this](QWidget *old, QWidget *now) { watchConfigFocus(old, now); }));
    // Switching tabs while the focus was last on the Config page counts as leaving it, even before
    // the focus moves.
    connect(PageControl, &QTabWidget::currentChanged, this, guarded([this] {
                if (m_focusInConfig && PageControl->currentWidget() != shtConfig) {
                    m_focusInConfig = false;
                    shtConfigExit();
                }
            }));
}

void TMain::watchConfigFocus(QWidget *old, QWidget *now) {
    // Focus arriving anywhere on the page marks it as entered.
    if (isInside(now, shtConfig)) {
        m_focusInConfig = true;
        return;
    }
    // Only a move out of the page after it was entered counts. Focus passing between two controls
    // outside the page, or a first focus from outside, does nothing.
    if (!m_focusInConfig || !isInside(old, shtConfig))
        return;
    // The window losing the focus to another program is not leaving the
    // page.
    if (!now && shtConfig->isVisible())
        return;
    // The flag is cleared before shtConfigExit, so each stay on the page gives exactly one exit,
    // whether the focus or the tab change notices it first.
    m_focusInConfig = false;
    shtConfigExit();
}

void TMain::chkHintsClick() {
    // Applies to every tool tip in the program at once, and then asks for a store.
    AppShell::setShowHints(chkHints->isChecked());
    Write_Registry_Set();
}

void TMain::butServerPortDefaultClick() {
    // The usual port of the security chosen: SMTP 25, submission with
    // STARTTLS 587 (RFC 6409), implicit TLS 465 (RFC 8314 3.3). setText
    // emits textChanged only when the text really changes.
    const int security = cboSecurity ? cboSecurity->currentIndex() : 0;
    txtServerPort->setText(security == 2   ? QStringLiteral("465")
                           : security >= 1 ? QStringLiteral("587")
                                           : QStringLiteral("25"));
    txtTimeOut->setText(QStringLiteral("60"));
}

void TMain::txtServerPortChange() {
    // The port text is converted with StrToInt. The value is cast to 16 bits, so 70000 would
    // become 4464.
    const int port = StrToInt(txtServerPort->text());
    msSMTP->setDefaultPort(static_cast<quint16>(port));
    oauthApply(); // its security follows the port
    Write_Registry_Set();
}

void TMain::txtTimeOutChange() {
    // The time-out box's text is converted with StrToInt and passed to the client, then a store is
    // asked for.
    msSMTP->setTimeOut(StrToInt(txtTimeOut->text()));
    Write_Registry_Set();
}

void TMain::shtConfigExit() {
    Write_Registry_Set();
}

SendLimits TMain::Sending_Limits() const {
    // Built from the three boxes on each call, so it matches what the page shows at that moment.
    return SendLimits::fromTexts(txtPerMinute->text(), txtPerHour->text(), txtPerDay->text());
}

// --- security and login -----------------------------------------------------

namespace {
// The two texts of the password note, chosen by whether the vault can only keep the password for
// this session.
const QString SessionOnlyText = QStringLiteral("No keyring: kept for this session only");
const QString KeyringText = QStringLiteral("Kept in the desktop keyring");
} // namespace

void TMain::buildAccountControls(QGridLayout *grid, QWidget *g) {
    cboSecurity = new QComboBox(g);
    cboSecurity->setObjectName(QStringLiteral("cboSecurity"));
    // The items come from SmtpAccount::SecurityChoices. The indices this window tests, 1, 2 and
    // OAuthSecurityIndex 3, depend on that order.
    cboSecurity->addItems(SmtpAccount::SecurityChoices);
    cboSecurity->setToolTip(QStringLiteral("How the connection to the server is encrypted"));
    txtUserName = edit(g, "txtUserName", "", "User name of the mail account; empty: no login");
    txtPassword = edit(g, "txtPassword", "", "Password of the mail account");
    txtPassword->setEchoMode(QLineEdit::Password);
    lblPasswordStore = new QLabel(g);
    lblPasswordStore->setObjectName(QStringLiteral("lblPasswordStore"));
    lblPasswordStore->setToolTip(
        QStringLiteral("The password is never written to the settings: it goes to the desktop "
                       "keyring, or, where none runs, lasts until the program ends"));
    passwordVault = new PasswordVault(this);
    // The note is set once now, and again whenever the vault reports a switch between keyring and
    // session-only keeping.
    const auto showStore = [this](bool sessionOnly) {
        lblPasswordStore->setText(sessionOnly ? SessionOnlyText : KeyringText);
    };
    showStore(passwordVault->SessionOnly());
    connect(passwordVault, &PasswordVault::SessionOnlyChanged, this, showStore);

    // Undoes the stretch buildConfigPage gave row 9, which now holds the security box.
    grid->setRowStretch(9, 0);
    // Each on a row of its own, at its full width: shared rows squeezed the
    // password box to a few pixels at the window's first size.
    const auto row = [&](int r, const char *caption, QWidget *field) {
        if (caption)
            grid->addWidget(new QLabel(QLatin1StringView(caption), g), r, 0);
        grid->addWidget(field, r, 1);
    };
    row(9, "Security:", cboSecurity);
    row(10, "User Name:", txtUserName);
    row(11, "Password:", txtPassword);
    row(12, nullptr, lblPasswordStore);
    buildOAuthControls(grid, g, 13);
    grid->setRowStretch(15, 1);
    // ESMTP is switched on for the client when the account controls are built.
    msSMTP->setEsmtp(true);
}

QString TMain::passwordKey() const {
    return txtUserName->text() + QLatin1Char('@') + txtServerName->text();
}

void TMain::cboSecurityChange() {
    const int index = cboSecurity->currentIndex();
    // The security sent to the client depends on both the chosen index and the port text.
    msSMTP->setSecurity(SmtpAccount::securityFor(index, txtServerPort->text()));
    oauthApply();
    // While a load runs, no port is offered, so stored settings load without a dialog.
    const bool loading = frmAbout && frmAbout->loading();
    // The usual port of the choice (RFC 8314 3.3, RFC 6409), while the
    // port box still shows the plain one.
    if (!loading && (index == 1 || index == 2) &&
        txtServerPort->text().trimmed() == QLatin1String("25")) {
        // Index 2 offers 465 and index 1 offers 587; the box changes only if the user confirms.
        const QString port = index == 2 ? QStringLiteral("465") : QStringLiteral("587");
        if (Dialogs::confirm(QStringLiteral("Use port %1, the usual port for %2?")
                                 .arg(port, cboSecurity->currentText()),
                             {}, this))
            txtServerPort->setText(port);
    }
    // Asks for a store even when the port offer was declined.
    Write_Registry_Set();
}

void TMain::txtUserNameChange() {
    // The client gets the user name as UTF-8, and oauthApply looks up the grant stored for the new
    // name.
    msSMTP->setUserName(txtUserName->text().toUtf8());
    oauthApply();
    const bool loading = frmAbout && frmAbout->loading();
    // Only a load fetches the password from the vault. Typing a new name leaves the password box
    // as it is.
    if (loading) {
        // The password of the stored account, from the keyring.
        passwordVault->Load(passwordKey(), [this](const QString &password) {
            txtPassword->setText(password);
            msSMTP->setPassword(password.toUtf8());
        });
    }
    Write_Registry_Set();
}

void TMain::txtPasswordChange() {
    msSMTP->setPassword(txtPassword->text().toUtf8());
    // Stored under the key of the user and server in the boxes now, so changing either of them
    // later looks up a different entry.
    passwordVault->Store(passwordKey(), txtPassword->text());
}
