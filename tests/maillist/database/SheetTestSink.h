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
    void addRow(const std::vector<QVariant> &values) override {
        // Bytes may point into the reader's buffer: kept as copies.
        std::vector<QVariant> kept;
        for (const QVariant &v : values)
            kept.push_back(
                v.typeId() == QMetaType::QByteArray
                    ? QVariant(QByteArray(v.toByteArray().constData(), v.toByteArray().size()))
                    : v);
        rows.push_back(std::move(kept));
    }
    void endTable() override { ++ended; }
};
