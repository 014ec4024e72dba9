#pragma once

#include "maillist/DataSetModel.h"

#include <QTableView>

#include <functional>

// A table view over any open TDataSet (through TDataSetModel): column
// titles, a row indicator in the vertical header, edit in place. The
// view's current row follows the dataset's current record and the other
// way round. Ctrl+Delete deletes the current record after asking; the Tab
// key does not move between cells.
class TDBGrid : public QTableView {
    Q_OBJECT
public:
    explicit TDBGrid(QWidget *parent = nullptr);

    void setDataSet(TDataSet *dataSet);
    TDataSet *dataSet() const { return m_model->dataSet(); }
    TDataSetModel *dataSetModel() const { return m_model; }
    // A read-only grid browses but never edits, inserts or deletes.
    bool readOnly() const { return m_readOnly; }
    void setReadOnly(bool value);
    bool confirmDelete() const { return m_confirmDelete; }
    void setConfirmDelete(bool value) { m_confirmDelete = value; }
    // Asks the question; true to go ahead. By default a Yes/No box; the
    // window routes it through its dialog seam.
    using Confirm = std::function<bool(const QString &question)>;
    void setConfirm(Confirm confirm) { m_confirm = std::move(confirm); }

Q_SIGNALS:
    void errorOccurred(const QString &message);

protected:
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    bool askDelete();
    void followDataSet();

    TDataSetModel *m_model;
    bool m_following = false;
    bool m_followPending = false;
    bool m_confirmDelete = true;
    Confirm m_confirm;
    bool m_readOnly = false;
};
