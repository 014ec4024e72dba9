/*
 * Keeps a guarded dataset pointer and an enabled flag; only real changes emit enabledChanged.
 */
#include "app/DataSource.h"

TDataSource::TDataSource(TDataSet *dataSet, QObject *parent)
    : QObject(parent), m_dataSet(dataSet) {}

void TDataSource::SetEnabled(bool value) {
    if (m_enabled == value)
        return;
    m_enabled = value;
    Q_EMIT enabledChanged();
}
