/*
 * Picks the reader for a legacy connection string by its trimmed text, testing the exact strings
 * before the prefixes they share.
 */
#include "Readers.h"

// Order matters: "FoxPro DBC;" is kept out of the dBASE and FoxPro branch, and "Excel 12.0 Xml;"
// is tested before every other "Excel" string, all of which go to the .xls reader.
std::unique_ptr<TLegacyReader> MakeReaderFor(const QString &connect) {
    const QString c = connect.trimmed();
    if (c.isEmpty() || c == QLatin1String("Access;"))
        return MakeAccessReader();
    if (c.startsWith(QLatin1String("dBASE")) ||
        (c.startsWith(QLatin1String("FoxPro")) && c != QLatin1String("FoxPro DBC;")))
        return MakeDbfReader();
    if (c == QLatin1String("FoxPro DBC;"))
        return MakeFoxProDbcReader();
    if (c == QLatin1String("Excel 12.0 Xml;"))
        return MakeXlsxReader();
    if (c == QLatin1String("OpenDocument Spreadsheet;"))
        return MakeOdsReader();
    if (c.startsWith(QLatin1String("Excel")))
        return MakeExcelReader();
    if (c.startsWith(QLatin1String("Lotus"))) {
        // "Lotus WK4;": a folder opened as one version lists that version.
        QString version = c.mid(6);
        // Example: "Lotus WK4;" gives "WK4;" after the six characters of "Lotus ", then "WK4".
        version.remove(QLatin1Char(';'));
        return MakeLotusReader(version.trimmed());
    }
    if (c.startsWith(QLatin1String("Paradox")))
        return MakeParadoxReader();
    return nullptr;
}
