#include "Readers.h"

#include "base/Exceptions.h"

namespace {
class AccessReader final : public TLegacyReader {
public:
    QStringList tableNames(const QString &) override {
        throw EDatabaseError(QStringLiteral("Access databases cannot be read yet"));
    }
    void readTable(const QString &, const QString &, TTableSink &) override {
        throw EDatabaseError(QStringLiteral("Access databases cannot be read yet"));
    }
};
} // namespace

std::unique_ptr<TLegacyReader> MakeAccessReader() {
    return std::make_unique<AccessReader>();
}
