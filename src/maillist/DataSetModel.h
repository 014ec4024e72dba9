#pragma once

#include "DataSet.h"

#include <QAbstractTableModel>
#include <QPointer>

// Shows any open TDataSet in a QTableView: one column per field (titled by
// its display name), one row per visible record, plus the row of a record
// being inserted. The model is virtual: it reads a record from the dataset
// only when the view asks for one of its cells (GetRecordAt) and keeps just
// the last record read, so a list of a million rows scrolls without copies.
//
// Editing a cell moves the dataset to that record, puts it in edit state
// and sets the field; the change is posted when the dataset leaves the
// record (moving, Post, Close). The vertical header is the row indicator:
// the current record shows "▶" while browsing, "I" while edited and "*"
// while inserted.
class TDataSetModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TDataSetModel(QObject *parent = nullptr);

    void setDataSet(TDataSet *dataSet);
    TDataSet *dataSet() const { return m_dataSet; }

    // The record index (from 0) shown in a view row; -1 for the row of a
    // record being inserted.
    int recordOfRow(int row) const;
    // While held, moving the current record repaints no row indicator (a
    // view that is out of sight asks for none); released, the rows whose
    // mark changed meanwhile are repainted.
    void holdIndicator(bool held);

    // Makes the record shown in a view row the current one, posting (or
    // dropping, when unchanged) a pending edit first. Throws dataset errors.
    void moveToRow(int row);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;

Q_SIGNALS:
    // A dataset operation started from the view failed (the model shows
    // nothing itself).
    void errorOccurred(const QString &message);

private:
    void reset();
    void onStateChanged();
    void onDataSetChanged();
    void onFieldChanged();
    // Repaints the row indicator where it was and where it is now.
    void moveIndicator();
    int currentRowCount() const;

    QPointer<TDataSet> m_dataSet;
    int m_rows = 0;
    int m_cols = 0;
    TDataSetState m_lastState = TDataSetState::dsInactive;
    int m_insertRow = -1;
    int m_indicatorRow = -1; // the row the view last showed marked
    bool m_indicatorHeld = false;
    mutable int m_cachedRecord = -1;
    mutable TRecordBuffer m_cache;
};
