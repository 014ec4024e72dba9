/*
 * Each call of the reader that MakeParadoxReader returns throws EDatabaseError saying Paradox
 * tables cannot be read yet, whether it lists tables or reads one; the reader holds no state.
 */
#include "Readers.h"

#include "base/Exceptions.h"

namespace {
class ParadoxReader final : public TLegacyReader {
public:
    QStringList tableNames(const QString &) override {
        throw EDatabaseError(QStringLiteral("Paradox tables cannot be read yet"));
    }
    void readTable(const QString &, const QString &, TTableSink &) override {
        throw EDatabaseError(QStringLiteral("Paradox tables cannot be read yet"));
    }
};
} // namespace

std::unique_ptr<TLegacyReader> MakeParadoxReader() {
    return std::make_unique<ParadoxReader>();
}
