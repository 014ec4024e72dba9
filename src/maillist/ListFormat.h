#pragma once

#include <QByteArray>
#include <QString>

// The divider and the encoding of a delimited text list, guessed from its
// first lines, so that a list exported with semicolons (where the decimal
// mark is a comma), tabs or pipes, or in a Windows code page, opens as its
// columns and letters.
enum class ListEncoding {
    Utf8,        // a UTF-8 byte-order mark, or bytes that are valid UTF-8
    Windows1252, // anything else
};

struct ListFormat {
    char divider = ',';
    ListEncoding encoding = ListEncoding::Utf8;
};

// The dividers tried, in the order that settles a tie.
inline constexpr char kListDividers[] = {',', ';', '\t', '|'};

// Guesses from the first bytes of a file (a sample cut anywhere). Each
// divider splits the sample into records with RFC 4180 quoting (a double
// quote opens a field, "" inside it is one quote, quoted fields may run over
// line ends), so a quoted value holding another divider does not count for
// it. The divider whose records most often have as many fields as the
// header (at least two) wins; then the one with more fields; then the
// order above. A sample no divider splits gives the comma.
ListFormat DetectListFormat(const QByteArray &sample);
// The same over the first 64 KiB of a file; a file that cannot be read
// gives the defaults.
ListFormat DetectListFormatOfFile(const QString &fileName);

// "utf-8" / "windows-1252", as shown and as the command line takes them.
QString ListEncodingName(ListEncoding encoding);
