#pragma once

// Shared pieces of the fuzz targets: a scratch folder, and the harness for
// a reader of list-source files, so that a new reader's target is one line.

#include "LegacyReader.h"
#include "base/Exceptions.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

namespace fuzz {

// One scratch folder for the whole run, removed at exit.
inline const QString &scratchDir() {
    static QTemporaryDir dir;
    static const QString path = dir.path();
    return path;
}

inline QString writeScratchFile(const QString &name, const uint8_t *data, size_t size) {
    const QString path = QDir(scratchDir()).filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        __builtin_trap(); // the harness itself is broken
    file.write(reinterpret_cast<const char *>(data), qint64(size));
    return path;
}

// Takes every row without keeping it: a reader must stay within bounds
// whatever the file declares.
class CountingSink final : public TTableSink {
public:
    void beginTable(const QString &, const std::vector<TColumn> &columns) override {
        m_columns = columns.size();
    }
    void addRow(const std::vector<QVariant> &values) override {
        if (values.size() != m_columns)
            __builtin_trap(); // one value per column, as the sink is promised
        for (const QVariant &v : values)
            m_chars += size_t(v.toString().size());
    }
    void endTable() override {}

private:
    size_t m_columns = 0;
    size_t m_chars = 0;
};

// Writes the input as `fileName` in a folder of its own and reads every
// table. Errors the reader reports (Exception) are expected; anything else
// (a crash, a sanitizer report, another exception) is a finding.
template <typename MakeReader>
int runLegacyReader(MakeReader make, const char *fileName, bool databaseIsFolder,
                    const uint8_t *data, size_t size) {
    const QString file = writeScratchFile(QString::fromLatin1(fileName), data, size);
    const QString database = databaseIsFolder ? scratchDir() : file;
    try {
        auto reader = make();
        for (const QString &table : reader->tableNames(database)) {
            CountingSink sink;
            reader->readTable(database, table, sink);
        }
    } catch (const Exception &) {
    }
    return 0;
}

} // namespace fuzz

// The whole target of a list-source reader.
#define POSMERAN_FUZZ_LEGACY_READER(make, fileName, databaseIsFolder)                              \
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {                      \
        return fuzz::runLegacyReader(make, fileName, databaseIsFolder, data, size);                \
    }
