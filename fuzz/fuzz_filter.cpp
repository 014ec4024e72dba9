// The filter parser and its evaluation on a small list of three fields.
#include "FuzzSupport.h"
#include "maillist/TextTable.h"

#include <memory>

namespace {

TTextTable *openTable() {
    static std::unique_ptr<TTextTable> table = [] {
        const char list[] = "Name,Age,City\r\nAnn,31,Oslo\r\nBob,,Rome\r\n\"C,D\",7.5,\r\n";
        const QString path = fuzz::writeScratchFile(
            QStringLiteral("list.csv"), reinterpret_cast<const uint8_t *>(list), sizeof list - 1);
        auto t = std::make_unique<TTextTable>();
        t->SetDivChar(',');
        t->SetSepChar('"');
        t->SetFileName(path);
        t->Open();
        t->SetFilter(QStringLiteral("Age = Age"));
        t->SetFiltered(true);
        return t;
    }();
    return table.get();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    TTextTable *table = openTable();
    try {
        table->SetFilterText(
            QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size)));
    } catch (const Exception &) {
        // A filter error: the old filter stays.
    }
    return 0;
}
