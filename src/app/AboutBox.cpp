/*
 * Builds the about box's title, version and OK button, and moves the settings between the store
 * and the main window's configuration controls. controlFor maps each stored value's name to its
 * control. Read_Registry_Set walks SettingsKeys::All, then SmtpAccount, then View, and sets each
 * control. Write_Registry_Set walks the same three tables in the same order and hands the whole
 * list to the store in one writeAll call. The m_loading counter links the two: while a read runs,
 * any write that a control's change handler asks for returns at once.
 */
#include "app/AboutBox.h"

#include "app/DialogSeam.h"
#include "app/ErrorGuard.h"
#include "app/Main.h"
#include "app/SettingsKeys.h"
#include "app/controls/ConfigControls.h"
#include "app/controls/HelpControls.h"
#include "app/controls/StatusControls.h"
#include "app/controls/WorkControls.h"
#include "posmeran/Version.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {

// The control behind each stored value.
QWidget *controlFor(TMain &m, QLatin1StringView name) {
    using namespace SettingsKeys;
    // The table is rebuilt from the window's current widget pointers on each call and searched
    // from the top. A name missing from it gives nullptr, and a name listed twice would only ever
    // find its first control.
    const std::pair<QLatin1StringView, QWidget *> map[] = {
        {SmtpServer, m.txtServerName},
        {SmtpPort, m.txtServerPort},
        {SmtpTimeOut, m.txtTimeOut},
        {ReplyName, m.txtReplyName},
        {ReplyAddress, m.txtReplyAddress},
        {SoundRecChange, m.chkRecSnd},
        {SoundCompletion, m.chkDoneSnd},
        {SoundError, m.chkErrorSnd},
        {HintsOn, m.chkHints},
        {Advertise, m.chkAdvertise},
        {MailWrap, m.chkMailWrap},
        {ReadDialog, m.txtReadDialog},
        {DialogLine, m.txtDialogLine},
        {SmtpSecurity, m.cboSecurity},
        {SmtpUser, m.txtUserName},
        {OAuthProvider, m.cboOAuthProvider},
        {OAuthClientId, m.txtOAuthClientId},
        {OAuthScope, m.txtOAuthScope},
        {OAuthAuthUrl, m.txtOAuthAuthUrl},
        {OAuthTokenUrl, m.txtOAuthTokenUrl},
        {OAuthDeviceUrl, m.txtOAuthDeviceUrl},
        {UpdateUrl, m.txtUpdateURL},
        {ListUnsubscribe, m.txtListUnsubscribe},
        {PerMinute, m.txtPerMinute},
        {PerHour, m.txtPerHour},
        {PerDay, m.txtPerDay},
        {WaitForLimits, m.chkWaitForLimits},
        {CaFile, m.txtCaFile},
        {ShowTimes, m.chkShowTimes},
    };
    for (const auto &[key, widget] : map)
        if (key == name)
            return widget;
    return nullptr;
}

} // namespace

// The settings factory is moved into m_store. main may be null, and then both Read_Registry_Set
// and Write_Registry_Set return without touching anything.
TfrmAbout::TfrmAbout(TMain *main, SettingsStore::Factory settings, QWidget *parent)
    : QDialog(parent), m_main(main), m_store(std::move(settings)) {
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(QStringLiteral("About ") + QString::fromLatin1(posmeran::version::ProductName));
    auto *layout = new QVBoxLayout(this);
    lblProductName = new QLabel(QString::fromLatin1(posmeran::version::ProductName), this);
    lblProductName->setObjectName(QStringLiteral("ProductName"));
    QFont big = lblProductName->font();
    big.setBold(true);
    // The product name gets 1.6 times the label's default point size, so a 9-point font becomes
    // 14.4 points.
    big.setPointSizeF(big.pointSizeF() * 1.6);
    lblProductName->setFont(big);
    lblProductName->setAlignment(Qt::AlignCenter);
    lblVersion =
        new QLabel(QStringLiteral("Version ") + QString::fromLatin1(posmeran::version::Text), this);
    lblVersion->setObjectName(QStringLiteral("Version"));
    lblVersion->setAlignment(Qt::AlignCenter);
    auto *maker = new QLabel(QStringLiteral("Trevannic Software"), this);
    maker->setAlignment(Qt::AlignCenter);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(lblProductName);
    layout->addWidget(lblVersion);
    layout->addWidget(maker);
    layout->addWidget(buttons);
}

int TfrmAbout::ShowModal() {
    // The settings are not read here: showing the box fires showEvent, which does the reload.
    return Dialogs::showModal(*this);
}

void TfrmAbout::showEvent(QShowEvent *event) {
    QDialog::showEvent(event);
    // Only shows the program asks for reload the settings. A spontaneous show comes from the
    // window system, such as a restored minimised window, and leaves the controls as they are.
    if (!event->spontaneous())
        runGuarded([this] { Read_Registry_Set(); });
}

void TfrmAbout::Read_Registry_Set() {
    if (!m_main)
        return;
    // A counter rather than a flag lets loads nest. Each load adds one, and its Done guard takes
    // one away when the function leaves, by return or by exception. loading() therefore stays true
    // until the outermost load ends.
    ++m_loading;
    struct Done {
        int &n;
        ~Done() { --n; }
    } done{m_loading};
    for (const SettingsKeys::Entry &entry : SettingsKeys::All) {
        QWidget *control = controlFor(*m_main, entry.name);
        // Each value on its own: a failing change handler shows its error
        // and the load goes on with the values after it.
        runGuarded([&] {
            // Entries of All are flags, read into check boxes, or texts, read into line edits. A
            // text missing from the store falls back to the entry's default text.
            if (entry.kind == SettingsKeys::Kind::Flag) {
                static_cast<QCheckBox *>(control)->setChecked(
                    m_store.flag(entry.name, entry.defaultFlag));
            } else {
                static_cast<QLineEdit *>(control)->setText(
                    m_store.text(entry.name).value_or(QString(entry.defaultText)));
            }
        });
    }
    // Account values may sit in a combo box, a line edit or a check box, so setAccountControl asks
    // each control for its type before setting it.
    for (const SettingsKeys::Entry &entry : SettingsKeys::SmtpAccount)
        runGuarded([&] { setAccountControl(entry); });
    // The view flags come last, each a check box filled from the stored flag or its default.
    for (const SettingsKeys::Entry &entry : SettingsKeys::View)
        runGuarded([&] {
            static_cast<QCheckBox *>(controlFor(*m_main, entry.name))
                ->setChecked(m_store.flag(entry.name, entry.defaultFlag));
        });
}

// The values after the thirteen: a box's choice is stored as its text.
void TfrmAbout::setAccountControl(const SettingsKeys::Entry &entry) {
    // A control of none of the three types is left untouched.
    QWidget *control = controlFor(*m_main, entry.name);
    const QString value = m_store.text(entry.name).value_or(QString(entry.defaultText));
    // findText gives -1 when the stored text is not one of the box's items, and qMax turns that
    // into index 0, the first choice. A check box is checked by "True" in any letter case or by
    // "1"; any other text clears it.
    if (auto *box = qobject_cast<QComboBox *>(control))
        box->setCurrentIndex(qMax(0, box->findText(value)));
    else if (auto *line = qobject_cast<QLineEdit *>(control))
        line->setText(value);
    else if (auto *check = qobject_cast<QCheckBox *>(control))
        check->setChecked(value.compare(QLatin1StringView("True"), Qt::CaseInsensitive) == 0 ||
                          value == QLatin1StringView("1"));
}

void TfrmAbout::Write_Registry_Set() {
    // Returns at once during a load. A change handler fired by Read_Registry_Set therefore cannot
    // store controls that have not been read yet.
    if (!m_main || loading())
        return;
    // All values are gathered first, in table order, and then written in a single writeAll call.
    QList<QPair<QLatin1StringView, QString>> values;
    for (const SettingsKeys::Entry &entry : SettingsKeys::All) {
        QWidget *control = controlFor(*m_main, entry.name);
        values.append({entry.name,
                       entry.kind == SettingsKeys::Kind::Flag
                           ? SettingsStore::flagText(static_cast<QCheckBox *>(control)->isChecked())
                           : static_cast<QLineEdit *>(control)->text()});
    }
    // Written back in the form setAccountControl reads: a box's current text, a line edit's text,
    // or "True" or "False" for a check box. A control of another type adds no value.
    for (const SettingsKeys::Entry &entry : SettingsKeys::SmtpAccount) {
        QWidget *control = controlFor(*m_main, entry.name);
        if (auto *box = qobject_cast<QComboBox *>(control))
            values.append({entry.name, box->currentText()});
        else if (auto *line = qobject_cast<QLineEdit *>(control))
            values.append({entry.name, line->text()});
        else if (auto *check = qobject_cast<QCheckBox *>(control))
            values.append({entry.name,
                           check->isChecked() ? QStringLiteral("True") : QStringLiteral("False")});
    }
    // View flags go through SettingsStore::flagText like the flags of All.
    for (const SettingsKeys::Entry &entry : SettingsKeys::View)
        values.append(
            {entry.name,
             SettingsStore::flagText(
                 static_cast<QCheckBox *>(controlFor(*m_main, entry.name))->isChecked())});
    m_store.writeAll(values);
}
