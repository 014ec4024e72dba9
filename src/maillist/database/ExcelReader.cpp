#include "LegacyReader.h"

#include "base/Exceptions.h"

namespace {

// Placeholder until the workbook reader is built.
class ExcelReader final : public TLegacyReader {
public:
    QStringList tableNames(const QString &) override {
        throw EDatabaseError(QStringLiteral("Excel workbooks cannot be read yet"));
    }
    void readTable(const QString &, const QString &, TTableSink &) override {
        throw EDatabaseError(QStringLiteral("Excel workbooks cannot be read yet"));
    }
};

} // namespace

std::unique_ptr<TLegacyReader> MakeExcelReader() {
    return std::make_unique<ExcelReader>();
}
