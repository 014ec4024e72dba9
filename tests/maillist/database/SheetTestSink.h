#pragma once

#include "maillist/database/LegacyReader.h"

#include <QStringList>
#include <QVariant>

#include <vector>

// Keeps what a reader hands over, to compare with what the file holds.
class TSheetTestSink : public TTableSink {
public:
    QString table;
    QStringList fields;
    std::vector<std::vector<QVariant>> rows;
    int begun = 0, ended = 0;

    void beginTable(const QString &name, const std::vector<TColumn> &columns) override {
        ++begun;
        table = name;
        fields.clear();
        for (const TColumn &c : columns)
            fields << c.name;
    }
    void addRow(const std::vector<QVariant> &values) override { rows.push_back(values); }
    void endTable() override { ++ended; }
};
