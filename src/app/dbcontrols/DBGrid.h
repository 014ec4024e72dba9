#pragma once

#include "maillist/DataSetModel.h"

#include <QTableView>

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
    bool confirmDelete() const { return m_confirmDelete; }
    void setConfirmDelete(bool value) { m_confirmDelete = value; }

Q_SIGNALS:
    void errorOccurred(const QString &message);

protected:
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void followDataSet();

    TDataSetModel *m_model;
    bool m_following = false;
    bool m_confirmDelete = true;
};
