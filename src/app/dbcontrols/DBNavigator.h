#pragma once

#include "maillist/DataSet.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <array>

class QToolButton;

// A row of buttons that move through and edit any open TDataSet: First,
// Prior, Next, Last, Insert, Delete, Edit, Post, Cancel and Refresh. The
// buttons enable themselves by the dataset's state and position.
//
// Hints: SetHints hands a list to the buttons by position in that full
// order, counting buttons that are hidden; buttons beyond the list keep the
// navigator's own hints ("First record" ... "Refresh data").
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
    // Ask "Delete record?" before deleting (default true).
    bool confirmDelete() const { return m_confirmDelete; }
    void setConfirmDelete(bool value) { m_confirmDelete = value; }

    QToolButton *button(NavigateBtn button) const { return m_buttons[size_t(button)]; }
    // What a click on the button does.
    void btnClick(NavigateBtn button);

Q_SIGNALS:
    // A dataset operation failed; the owner shows the message.
    void errorOccurred(const QString &message);

private:
    void updateButtons();

    QPointer<TDataSet> m_dataSet;
    std::array<QToolButton *, kButtonCount> m_buttons{};
    QStringList m_hints;
    bool m_confirmDelete = true;
};
