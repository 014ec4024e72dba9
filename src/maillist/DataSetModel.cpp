/*
 * Adapts a TDataSet to a Qt table model. setDataSet connects the dataset's signals to handlers
 * that turn state, data and field changes into the narrowest model notification that still fits
 * the counts, and fall back to a full reset when the row or column count no longer matches. The
 * model keeps its own announced shape (m_rows, m_cols, m_insertRow), so views see a consistent
 * layout while the dataset is changing. data() reads one record at a time through GetRecordAt and
 * caches only the last one; the edited or inserted row comes from the active buffer instead. Edits
 * arrive through setData, which moves the dataset, enters edit state and writes the field,
 * reporting dataset errors through errorOccurred.
 */
#include "DataSetModel.h"

#include "StrGrid.h"

TDataSetModel::TDataSetModel(QObject *parent) : QAbstractTableModel(parent) {}

void TDataSetModel::setDataSet(TDataSet *dataSet) {
    // Drops every connection from the previous dataset to this model, so its signals no longer
    // reach these handlers.
    if (m_dataSet)
        disconnect(m_dataSet, nullptr, this, nullptr);
    m_dataSet = dataSet;
    if (dataSet) {
        connect(dataSet, &TDataSet::stateChanged, this, &TDataSetModel::onStateChanged);
        connect(dataSet, &TDataSet::dataSetChanged, this, &TDataSetModel::onDataSetChanged);
        connect(dataSet, &TDataSet::fieldChanged, this, &TDataSetModel::onFieldChanged);
        connect(dataSet, &TDataSet::scrolled, this, &TDataSetModel::moveIndicator);
        // QPointer clears m_dataSet when the dataset is destroyed; this empties the model so the
        // view stops asking for rows of a dataset that is gone.
        connect(dataSet, &QObject::destroyed, this, [this] {
            beginResetModel();
            m_rows = m_cols = 0;
            m_cachedRecord = -1;
            endResetModel();
        });
    }
    // Also runs for a null dataset, leaving zero rows and columns.
    reset();
}

int TDataSetModel::currentRowCount() const {
    if (!m_dataSet || !m_dataSet->Active())
        return 0;
    // Example: 10 records in insert state give 11 rows, the extra one holding the new record.
    return m_dataSet->RecordCount() + (m_dataSet->State() == TDataSetState::dsInsert ? 1 : 0);
}

void TDataSetModel::reset() {
    beginResetModel();
    m_rows = currentRowCount();
    m_cols = m_dataSet && m_dataSet->Active() ? m_dataSet->FieldCount() : 0;
    m_lastState = m_dataSet ? m_dataSet->State() : TDataSetState::dsInactive;
    // Taken at reset time so that recordOfRow maps rows the same way the view was just told.
    m_insertRow = m_lastState == TDataSetState::dsInsert ? m_dataSet->ActiveRow() : -1;
    m_cachedRecord = -1;
    m_indicatorRow = m_dataSet && m_dataSet->Active() ? m_dataSet->ActiveRow() : -1;
    endResetModel();
}

void TDataSetModel::holdIndicator(bool held) {
    // Releasing repaints through moveIndicator, which compares the last marked row with the
    // current ActiveRow.
    if (held == m_indicatorHeld)
        return;
    m_indicatorHeld = held;
    if (!held)
        moveIndicator();
}

void TDataSetModel::moveIndicator() {
    if (m_indicatorHeld)
        return;
    // Only the rows whose mark changes: a view compares every row it is
    // told about, which for the whole list on every move would cost as
    // much as the list is long.
    const int old = m_indicatorRow;
    const int row = m_dataSet && m_dataSet->Active() ? m_dataSet->ActiveRow() : -1;
    // A row outside the announced m_rows counts as none, so no header signal names a row the view
    // does not have.
    m_indicatorRow = row >= 0 && row < m_rows ? row : -1;
    if (old >= 0 && old < m_rows && old != m_indicatorRow)
        Q_EMIT headerDataChanged(Qt::Vertical, old, old);
    if (m_indicatorRow >= 0)
        Q_EMIT headerDataChanged(Qt::Vertical, m_indicatorRow, m_indicatorRow);
}

void TDataSetModel::onStateChanged() {
    const TDataSetState state = m_dataSet->State();
    const int rows = currentRowCount();
    const int cols = m_dataSet->Active() ? m_dataSet->FieldCount() : 0;
    // Any state change (edit, post, cancel) may alter the record held under the cached index.
    m_cachedRecord = -1;
    // A different column count means a different set of fields; only a full reset fits.
    if (cols != m_cols) {
        reset();
        return;
    }
    // Example: 5 rows, Insert at active row 2: row 2 is inserted (6 rows), the mark on the old
    // current record shifts from 2 to 3, and moveIndicator then repaints rows 3 and 2.
    if (state == TDataSetState::dsInsert && rows == m_rows + 1) {
        // The record being inserted gets a row of its own.
        const int at = m_dataSet->ActiveRow();
        beginInsertRows({}, at, at);
        m_rows = rows;
        m_insertRow = at;
        endInsertRows();
        if (m_indicatorRow >= at)
            ++m_indicatorRow;
        moveIndicator();
    } else if (m_lastState == TDataSetState::dsInsert && rows == m_rows - 1 && m_insertRow >= 0) {
        // An insert was cancelled: its row goes again.
        beginRemoveRows({}, m_insertRow, m_insertRow);
        // The indicator is adjusted between begin and end so it matches the smaller layout; a mark
        // on the removed row is dropped rather than repainted.
        if (m_indicatorRow > m_insertRow)
            --m_indicatorRow;
        else if (m_indicatorRow == m_insertRow)
            m_indicatorRow = -1;
        m_rows = rows;
        m_insertRow = -1;
        endRemoveRows();
        moveIndicator();
    } else if (rows != m_rows) {
        // Any other change of count (such as a deletion) gets a full reset.
        reset();
    } else {
        // The mark of the current row follows its state.
        moveIndicator();
    }
    // Remembered so the next call can recognise that an insert state has ended.
    m_lastState = state;
    // Outside insert state rows map one-to-one to records again.
    if (state != TDataSetState::dsInsert)
        m_insertRow = -1;
}

void TDataSetModel::onDataSetChanged() {
    m_cachedRecord = -1;
    const int cols = m_dataSet && m_dataSet->Active() ? m_dataSet->FieldCount() : 0;
    if (currentRowCount() != m_rows || cols != m_cols) {
        reset();
        return;
    }
    // Same shape: the values may have changed anywhere, the rows stay.
    if (m_rows > 0 && m_cols > 0)
        Q_EMIT dataChanged(index(0, 0), index(m_rows - 1, m_cols - 1));
    // The header is refreshed too, because the current row may have moved with the changed data.
    if (m_rows > 0)
        Q_EMIT headerDataChanged(Qt::Vertical, 0, m_rows - 1);
    m_indicatorRow = m_dataSet && m_dataSet->Active() ? m_dataSet->ActiveRow() : -1;
}

void TDataSetModel::onFieldChanged() {
    // A field change touches only the active record, so just its row is signalled.
    const int row = m_dataSet->ActiveRow();
    if (row >= 0 && row < m_rows && m_cols > 0)
        Q_EMIT dataChanged(index(row, 0), index(row, m_cols - 1));
}

int TDataSetModel::recordOfRow(int row) const {
    // The model's own idea of the insert row: while the dataset changes
    // state, views must see the layout the model last announced.
    if (m_insertRow >= 0) {
        // Example: insert row 2: row 2 gives -1, row 3 gives record 2, row 1 stays record 1.
        if (row == m_insertRow)
            return -1;
        return row > m_insertRow ? row - 1 : row;
    }
    return row;
}

int TDataSetModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : m_rows;
}

int TDataSetModel::columnCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : m_cols;
}

QVariant TDataSetModel::data(const QModelIndex &index, int role) const {
    if (!m_dataSet || !m_dataSet->Active() || !index.isValid() ||
        (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    const int column = index.column();
    const TDataSetState state = m_dataSet->State();
    // The active buffer holds values not yet posted, so the edited or inserted row shows them.
    const auto activeValue = [&]() -> QVariant {
        const auto &values = m_dataSet->ActiveBuffer().values;
        return size_t(column) < values.size() ? TextFromBytes(values[size_t(column)]) : QString();
    };
    const int record = recordOfRow(index.row());
    // The insert row outside insert state (before the model catches up) shows empty text.
    if (record < 0)
        return state == TDataSetState::dsInsert ? activeValue() : QVariant(QString());
    if (state == TDataSetState::dsEdit && index.row() == m_dataSet->ActiveRow())
        return activeValue();
    // A view asks for each column of a row in turn, so this one-record cache reads each row once;
    // m_cache is mutable because data() is const.
    if (record != m_cachedRecord) {
        // A failed read returns an invalid value and forgets the cache, so the next call reads
        // again.
        if (!m_dataSet->GetRecordAt(record, m_cache)) {
            m_cachedRecord = -1;
            return {};
        }
        m_cachedRecord = record;
    }
    return size_t(column) < m_cache.values.size() ? TextFromBytes(m_cache.values[size_t(column)])
                                                  : QString();
}

QVariant TDataSetModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole || !m_dataSet || !m_dataSet->Active())
        return {};
    if (orientation == Qt::Horizontal) {
        if (section < 0 || section >= m_dataSet->FieldCount())
            return {};
        return m_dataSet->Field(section)->DisplayName();
    }
    // Only the active row gets a mark; every other row has empty header text.
    if (section != m_dataSet->ActiveRow())
        return QString();
    switch (m_dataSet->State()) {
    case TDataSetState::dsEdit:
        return QStringLiteral("I");
    case TDataSetState::dsInsert:
        return QStringLiteral("*");
    default:
        return QStringLiteral("\u25B6");
    }
}

Qt::ItemFlags TDataSetModel::flags(const QModelIndex &index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Every valid cell is editable; setData decides whether the edit succeeds.
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable;
}

void TDataSetModel::moveToRow(int row) {
    TDataSet *ds = m_dataSet;
    // Nothing happens when the row is already current, so further edits to it keep the pending
    // edit.
    if (!ds || !ds->Active() || row == ds->ActiveRow())
        return;
    const bool wasInsert = ds->State() == TDataSetState::dsInsert;
    const int insertRow = ds->ActiveRow();
    const int rowsBefore = m_rows;
    // When this drops an unchanged insert, the inserted row goes away and m_rows is smaller
    // afterwards.
    ds->CheckBrowseMode();
    int record = row;
    // A cancelled empty insert took its row away again.
    if (wasInsert && m_rows < rowsBefore && record > insertRow)
        --record;
    // Example: insert at row 2, user picks row 5; the insert is dropped, row 5 now shows record 4,
    // so SetRecNo(5).
    ds->SetRecNo(record + 1);
}

bool TDataSetModel::setData(const QModelIndex &index, const QVariant &value, int role) {
    if (role != Qt::EditRole || !m_dataSet || !m_dataSet->Active() || !index.isValid())
        return false;
    try {
        // Moving first posts any pending edit on another row.
        moveToRow(index.row());
        // Only browse state needs Edit; in edit or insert state the dataset is already on this
        // row.
        if (m_dataSet->State() == TDataSetState::dsBrowse)
            m_dataSet->Edit();
        m_dataSet->Field(index.column())->SetAsString(value.toString());
        return true;
    } catch (const Exception &e) {
        // The failure is reported as a signal and the edit refused with false.
        Q_EMIT errorOccurred(e.message());
        return false;
    }
}
