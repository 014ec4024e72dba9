/*
 * A QTableView over a TDataSet, through a TDataSetModel the grid owns. A dataset scroll or a model
 * reset calls followDataSet, which moves the view's current cell with m_following set. That flag
 * stops currentChanged from sending the move back through moveToRow. A row the user picks goes the
 * other way, through currentChanged to moveToRow. While hidden, the grid holds the model's
 * indicator and only marks a follow as pending; it catches up when shown. Ctrl+Delete, Insert and
 * Escape act on the dataset directly, and dataset exceptions become errorOccurred signals.
 */
#include "DBGrid.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMessageBox>

TDBGrid::TDBGrid(QWidget *parent) : QTableView(parent), m_model(new TDataSetModel(this)) {
    setModel(m_model);
    setTabKeyNavigation(false);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Called here so that the flag and the edit triggers start out in step.
    setReadOnly(false);
    // Fixed row heights: the view never measures a million rows.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The row height is the font height plus 6. A 16-pixel font gives 22-pixel rows.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    connect(m_model, &TDataSetModel::errorOccurred, this, &TDBGrid::errorOccurred);
    // Queued, so the follow runs on a later pass of the event loop, after the reset and the view's
    // own handling of it.
    connect(m_model, &QAbstractItemModel::modelReset, this, &TDBGrid::followDataSet,
            Qt::QueuedConnection);
    m_model->holdIndicator(true); // until the grid is shown
}

bool TDBGrid::askDelete() {
    const QString question = QStringLiteral("Delete record?");
    if (m_confirm)
        return m_confirm(question);
    return QMessageBox::question(this, QString(), question, QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
}

void TDBGrid::setReadOnly(bool value) {
    m_readOnly = value;
    // Read-only removes every edit trigger. Otherwise a double click, the platform edit key or any
    // typed key opens the cell editor.
    setEditTriggers(value ? QAbstractItemView::NoEditTriggers
                          : QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                QAbstractItemView::AnyKeyPressed);
}

// Cuts every link from the old dataset to this grid first, so its scrolled signal no longer moves
// the view. The new dataset is then followed at once.
void TDBGrid::setDataSet(TDataSet *dataSet) {
    if (TDataSet *old = m_model->dataSet())
        disconnect(old, nullptr, this, nullptr);
    m_model->setDataSet(dataSet);
    if (dataSet)
        connect(dataSet, &TDataSet::scrolled, this, &TDBGrid::followDataSet);
    followDataSet();
}

void TDBGrid::followDataSet() {
    TDataSet *ds = m_model->dataSet();
    if (!ds || !ds->Active())
        return;
    // A hidden grid catches up when it is shown: a send run moves through
    // every record while the list page is out of sight.
    if (!isVisible()) {
        m_followPending = true;
        return;
    }
    m_followPending = false;
    const int row = ds->ActiveRow();
    // A record row the model has no row for, such as -1, leaves the view where it is.
    if (row < 0 || row >= m_model->rowCount())
        return;
    // Keeps the user's column when the row changes; column 0 when there is no current cell.
    const int column = currentIndex().isValid() ? currentIndex().column() : 0;
    if (currentIndex().row() == row)
        return;
    m_following = true;
    setCurrentIndex(m_model->index(row, column));
    m_following = false;
}

void TDBGrid::showEvent(QShowEvent *event) {
    QTableView::showEvent(event);
    m_model->holdIndicator(false);
    if (m_followPending)
        followDataSet();
}

void TDBGrid::hideEvent(QHideEvent *event) {
    m_model->holdIndicator(true);
    QTableView::hideEvent(event);
}

void TDBGrid::currentChanged(const QModelIndex &current, const QModelIndex &previous) {
    QTableView::currentChanged(current, previous);
    // Only a change of row moves the dataset; moving between columns of one row does not.
    if (m_following || !current.isValid() || current.row() == previous.row())
        return;
    try {
        m_model->moveToRow(current.row());
    } catch (const Exception &e) {
        Q_EMIT errorOccurred(e.message());
    }
}

void TDBGrid::keyPressEvent(QKeyEvent *event) {
    TDataSet *ds = m_model->dataSet();
    // The shortcuts apply only to an active, writable grid with no cell editor open. In any other
    // case every key goes to the view.
    if (ds && ds->Active() && !m_readOnly && state() != QAbstractItemView::EditingState) {
        try {
            if (event->key() == Qt::Key_Delete && (event->modifiers() & Qt::ControlModifier)) {
                // With confirmDelete off, the record goes without a question. A declined question
                // still ends the key's handling, with nothing deleted.
                if (!m_confirmDelete || askDelete())
                    ds->Delete();
                return;
            }
            if (event->key() == Qt::Key_Insert) {
                ds->Insert();
                return;
            }
            // Escape cancels only an insert or an edit. In browse state it falls through to the
            // view.
            if (event->key() == Qt::Key_Escape && ds->State() != TDataSetState::dsBrowse) {
                ds->Cancel();
                return;
            }
        } catch (const Exception &e) {
            Q_EMIT errorOccurred(e.message());
            return;
        }
    }
    QTableView::keyPressEvent(event);
}
