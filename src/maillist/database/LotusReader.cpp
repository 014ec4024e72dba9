#include "LegacyReader.h"

#include "base/Exceptions.h"

namespace {

// Placeholder until the worksheet reader is built.
class LotusReader final : public TLegacyReader {
public:
    QStringList tableNames(const QString &) override {
        throw EDatabaseError(QStringLiteral("Lotus worksheets cannot be read yet"));
    }
    void readTable(const QString &, const QString &, TTableSink &) override {
        throw EDatabaseError(QStringLiteral("Lotus worksheets cannot be read yet"));
    }
};

} // namespace

std::unique_ptr<TLegacyReader> MakeLotusReader() {
    return std::make_unique<LotusReader>();
}
