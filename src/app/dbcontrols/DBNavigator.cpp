/*
 * A row of ten tool buttons that drive a TDataSet: move, insert, delete, edit, post, cancel and
 * refresh. Buttons are stored and looked up by their NavigateBtn value. Each click goes to
 * btnClick, which calls the dataset and then updateButtons. updateButtons enables each button from
 * the dataset's state, Bof, Eof and emptiness, and from the read-only flag. It runs again on every
 * dataset signal the navigator connects to. Tooltips come from the user's hints, counted over
 * visible buttons only, with built-in defaults for the rest.
 */
#include "DBNavigator.h"

#include <QHBoxLayout>
#include <QMessageBox>
#include <QToolButton>

namespace {

// One default hint per button, in NavigateBtn order; the constructor and hint() index this array
// by that value.
const char *const kDefaultHints[TDBNavigator::kButtonCount] = {
    "First record",  "Prior record", "Next record", "Last record", "Insert record",
    "Delete record", "Edit record",  "Post edit",   "Cancel edit", "Refresh data"};

// The button glyphs, in the same order as the hints.
const char16_t *const kGlyphs[TDBNavigator::kButtonCount] = {
    u"\u23EE", u"\u25C0", u"\u25B6", u"\u23ED", u"+",
    u"\u2212", u"\u270E", u"\u2714", u"\u2716", u"\u21BB"};

} // namespace

TDBNavigator::TDBNavigator(QWidget *parent) : QWidget(parent) {
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (int i = 0; i < kButtonCount; ++i) {
        auto *b = new QToolButton(this);
        b->setText(QString::fromUtf16(kGlyphs[i]));
        b->setAutoRaise(false);
        // NavigateBtn(i) depends on the enum following the order of these arrays.
        connect(b, &QToolButton::clicked, this, [this, i] { btnClick(NavigateBtn(i)); });
        layout->addWidget(b);
        m_buttons[size_t(i)] = b;
    }
    // The Edit button starts hidden, so hint positions count nine buttons until setVisibleButtons
    // shows it.
    m_buttons[nbEdit]->hide();
    // An empty hint list gives every button its default text.
    setHints({});
    updateButtons();
}

bool TDBNavigator::askDelete() {
    const QString question = QStringLiteral("Delete record?");
    if (m_confirm)
        return m_confirm(question);
    return QMessageBox::question(this, QString(), question, QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
}

void TDBNavigator::setDataSet(TDataSet *dataSet) {
    if (m_dataSet)
        disconnect(m_dataSet, nullptr, this, nullptr);
    m_dataSet = dataSet;
    if (dataSet) {
        connect(dataSet, &TDataSet::stateChanged, this, &TDBNavigator::updateButtons);
        connect(dataSet, &TDataSet::scrolled, this, &TDBNavigator::updateButtons);
        connect(dataSet, &TDataSet::dataSetChanged, this, &TDBNavigator::updateButtons);
        connect(dataSet, &TDataSet::fieldChanged, this, &TDBNavigator::updateButtons);
        connect(dataSet, &QObject::destroyed, this, &TDBNavigator::updateButtons,
                Qt::QueuedConnection);
    }
    updateButtons();
}

// A button missing from the list is hidden. The hints are reapplied because the positions of the
// visible buttons shift.
void TDBNavigator::setVisibleButtons(const QList<NavigateBtn> &buttons) {
    for (int i = 0; i < kButtonCount; ++i)
        m_buttons[size_t(i)]->setVisible(buttons.contains(NavigateBtn(i)));
    applyHints();
}

void TDBNavigator::setHints(const QStringList &hints) {
    m_hints = hints;
    applyHints();
}

void TDBNavigator::applyHints() {
    for (int i = 0; i < kButtonCount; ++i) {
        const QString text = hint(NavigateBtn(i));
        m_buttons[size_t(i)]->setToolTip(text);
        m_buttons[size_t(i)]->setStatusTip(text);
    }
}

// A user hint is matched by the button's position among the visible buttons. With hints {"a","b"}
// and only Prior and Next visible, Next is position 1 and gets "b". A hidden button, or a position
// past the list, gets its default.
QString TDBNavigator::hint(NavigateBtn button) const {
    // isHidden, not isVisible: the order holds before the navigator is shown.
    if (!m_buttons[size_t(button)]->isHidden()) {
        int position = 0;
        for (int i = 0; i < button; ++i)
            if (!m_buttons[size_t(i)]->isHidden())
                ++position;
        if (position < m_hints.size())
            return m_hints[position];
    }
    return QString::fromLatin1(kDefaultHints[button]);
}

void TDBNavigator::setReadOnly(bool value) {
    m_readOnly = value;
    updateButtons();
}

void TDBNavigator::updateButtons() {
    TDataSet *ds = m_dataSet;
    const bool active = ds && ds->Active();
    const TDataSetState state = active ? ds->State() : TDataSetState::dsInactive;
    const bool editing = state == TDataSetState::dsEdit || state == TDataSetState::dsInsert;
    const bool browsing = state == TDataSetState::dsBrowse;
    const bool writable = !m_readOnly;
    // No moves while inserting or editing: the change must be posted or cancelled first. At the
    // first record Bof is true, so First and Prior are disabled.
    const bool canUp = active && !editing && !ds->Bof();
    const bool canDown = active && !editing && !ds->Eof();
    m_buttons[nbFirst]->setEnabled(canUp);
    m_buttons[nbPrior]->setEnabled(canUp);
    m_buttons[nbNext]->setEnabled(canDown);
    m_buttons[nbLast]->setEnabled(canDown);
    m_buttons[nbInsert]->setEnabled(writable && browsing);
    // Delete needs only an active, non-empty, writable dataset, whatever its state.
    m_buttons[nbDelete]->setEnabled(writable && active && !ds->IsEmpty());
    m_buttons[nbEdit]->setEnabled(writable && browsing);
    m_buttons[nbPost]->setEnabled(writable && editing);
    // Cancel ignores the read-only flag, so a pending edit can always be abandoned.
    m_buttons[nbCancel]->setEnabled(editing);
    m_buttons[nbRefresh]->setEnabled(active);
}

void TDBNavigator::btnClick(NavigateBtn button) {
    TDataSet *ds = m_dataSet;
    if (!ds || !ds->Active())
        return;
    // Read-only blocks the three writing buttons even when btnClick is reached directly. Post,
    // Cancel and the moves still go through.
    if (m_readOnly && (button == nbInsert || button == nbDelete || button == nbEdit))
        return;
    try {
        switch (button) {
        case nbFirst:
            ds->First();
            break;
        case nbPrior:
            ds->Prior();
            break;
        case nbNext:
            ds->Next();
            break;
        case nbLast:
            ds->Last();
            break;
        case nbInsert:
            ds->Insert();
            break;
        case nbDelete:
            // A declined question leaves the record in place.
            if (m_confirmDelete && !askDelete())
                break;
            ds->Delete();
            break;
        case nbEdit:
            ds->Edit();
            break;
        case nbPost:
            ds->Post();
            break;
        case nbCancel:
            ds->Cancel();
            break;
        case nbRefresh:
            ds->Refresh();
            break;
        }
    } catch (const Exception &e) {
        Q_EMIT errorOccurred(e.message());
    }
    // The buttons are refreshed after every click, including one whose dataset call threw, so they
    // match the dataset's new state.
    updateButtons();
}
