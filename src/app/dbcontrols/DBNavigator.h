#pragma once

#include "maillist/DataSet.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <array>
#include <functional>

class QToolButton;

// A row of buttons that move through and edit any open TDataSet: First,
// Prior, Next, Last, Insert, Delete, Edit, Post, Cancel and Refresh. The
// buttons enable themselves by the dataset's state and position.
//
// Hints: setHints hands a list to the visible buttons, in order; hidden
// buttons and buttons beyond the list keep the navigator's own hints
// ("First record" ... "Refresh data"). Handing them out by position in the
// full order would give a hidden button's hint to the next visible one (Post
// saying "Cancel Edit Changes" when Edit is hidden).
class TDBNavigator : public QWidget {
    Q_OBJECT
public:
    enum NavigateBtn {
        nbFirst,
        nbPrior,
        nbNext,
        nbLast,
        nbInsert,
        nbDelete,
        nbEdit,
        nbPost,
        nbCancel,
        nbRefresh
    };
    static constexpr int kButtonCount = 10;

    explicit TDBNavigator(QWidget *parent = nullptr);

    void setDataSet(TDataSet *dataSet);
    TDataSet *dataSet() const { return m_dataSet; }

    // By default every button but Edit is shown (editing starts in the grid).
    void setVisibleButtons(const QList<NavigateBtn> &buttons);
    void setHints(const QStringList &hints);
    QString hint(NavigateBtn button) const;
    // A read-only navigator moves but never inserts, deletes or edits.
    bool readOnly() const { return m_readOnly; }
    void setReadOnly(bool value);
    // Ask "Delete record?" before deleting (default true).
    bool confirmDelete() const { return m_confirmDelete; }
    void setConfirmDelete(bool value) { m_confirmDelete = value; }
    // Asks the question; true to go ahead. By default a Yes/No box; the
    // window routes it through its dialog seam.
    using Confirm = std::function<bool(const QString &question)>;
    void setConfirm(Confirm confirm) { m_confirm = std::move(confirm); }

    QToolButton *button(NavigateBtn button) const { return m_buttons[size_t(button)]; }
    // What a click on the button does.
    void btnClick(NavigateBtn button);

Q_SIGNALS:
    // A dataset operation failed; the owner shows the message.
    void errorOccurred(const QString &message);

private:
    bool askDelete();
    void updateButtons();
    void applyHints();

    QPointer<TDataSet> m_dataSet;
    std::array<QToolButton *, kButtonCount> m_buttons{};
    QStringList m_hints;
    bool m_confirmDelete = true;
    Confirm m_confirm;
    bool m_readOnly = false;
};
