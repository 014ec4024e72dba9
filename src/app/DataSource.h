#pragma once

#include "maillist/DataSet.h"

#include <QObject>
#include <QPointer>

// Which dataset the data-aware controls bound to it show, and whether they
// show it at all: while disabled, the grid and the navigator show nothing.
class TDataSource : public QObject {
    Q_OBJECT
public:
    explicit TDataSource(TDataSet *dataSet, QObject *parent = nullptr);

    TDataSet *DataSet() const { return m_dataSet; }
    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool value);
    // The dataset the bound controls show: none while disabled.
    TDataSet *shownDataSet() const { return m_enabled ? m_dataSet.data() : nullptr; }

Q_SIGNALS:
    void enabledChanged();

private:
    QPointer<TDataSet> m_dataSet;
    bool m_enabled = true;
};
