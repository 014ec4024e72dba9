// posmeran-cli list FILE [--div C|auto] [--quote C|none] [--oem]
//                        [--encoding utf-8|windows-1252] [--filter EXPR]
// posmeran-cli list PATH --type T --table NAME [--filter SQL]
// Reads a text mailing list through TTextTable, or a database table through
// TDAODataSet (PATH as chosen in the open dialog, the type's database-name
// rule applied), and prints its visible records as one JSON object:
// {"fields": [...], "rows": [[...], ...]}. "--div auto" guesses the divider
// and the encoding from the file's first lines, as the window does; an
// --encoding given as well wins. Why a text list was not read whole is one
// "Warning: ..." line each on stderr.
#include "Commands.h"

#include "base/Exceptions.h"
#include "maillist/ListFormat.h"
#include "maillist/StrGrid.h"
#include "maillist/TextTable.h"
#include "maillist/database/DaoDatabase.h"
#include "maillist/database/DatabaseTypes.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <cstdio>
#include <optional>

namespace {

[[noreturn]] void usage(const QString &message) {
    throw Exception(message);
}

// One byte from an option value: a single ASCII character, or the escapes
// "tab" and "\t" for the tab.
char optionChar(const QString &option, const QString &value) {
    if (value == QLatin1String("tab") || value == QLatin1String("\\t"))
        return '\t';
    const QByteArray bytes = value.toLatin1();
    if (value.size() != 1 || bytes.size() != 1 || static_cast<unsigned char>(bytes[0]) >= 0x80)
        usage(QStringLiteral("%1 takes one ASCII character, not '%2'").arg(option, value));
    return bytes[0];
}

// A cell as a JSON string (RFC 8259 section 7), its text as TextFromBytes
// reads it.
void appendJsonString(QByteArray &out, const QByteArray &value) {
    out += '"';
    if (!value.isEmpty()) {
        const QByteArray utf8 = TextFromBytes(value).toUtf8();
        for (const char ch : utf8) {
            const auto c = static_cast<unsigned char>(ch);
            if (c == '"' || c == '\\') {
                out += '\\';
                out += ch;
            } else if (c < 0x20) {
                static const char hex[] = "0123456789abcdef";
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 15];
            } else {
                out += ch;
            }
        }
    }
    out += '"';
}

// Row by row to the output: the whole list as one JSON document in memory
// would cost many times the list itself.
void printList(TDataSet &table) {
    QJsonArray fields;
    for (int f = 0; f < table.FieldCount(); ++f)
        fields.append(table.Field(f)->FieldName());
    auto write = [](const QByteArray &bytes) {
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    };
    QByteArray head = QJsonDocument(fields).toJson(QJsonDocument::Compact);
    write("{\"fields\":" + head + ",\"rows\":[");
    TRecordBuffer record;
    QByteArray line;
    for (int r = 0; r < table.RecordCount(); ++r) {
        table.GetRecordAt(r, record);
        line.clear();
        line += r > 0 ? ",[" : "[";
        for (size_t c = 0; c < record.values.size(); ++c) {
            if (c > 0)
                line += ',';
            appendJsonString(line, record.values[c]);
        }
        line += ']';
        write(line);
    }
    write("]}\n");
}

void listDatabase(const QString &path, const QString &type, const QString &tableName,
                  const QString &filter, bool hasFilter) {
    const int index = DatabaseTypes::indexOf(type);
    if (index < 0)
        usage(QStringLiteral("'%1' is not a database type").arg(type));
    TDAODataSet table;
    table.SetDatabaseName(DatabaseTypes::databaseName(DatabaseTypes::all()[size_t(index)], path));
    table.SetDatabaseConnect(type == QLatin1String("Access;") ? QString() : type);
    table.SetTableName(tableName);
    if (hasFilter) {
        table.SetFilter(filter);
        table.SetFiltered(true);
    }
    table.Open();
    printList(table);
    table.Close();
}

} // namespace

int runList(const QStringList &args) {
    try {
        QString fileName;
        QString filter;
        bool hasFilter = false;
        QString type;
        QString tableName;
        char div = ',';
        bool autoDiv = false;
        char quote = '"';
        bool winText = true;
        std::optional<ListEncoding> encoding;
        for (qsizetype i = 0; i < args.size(); ++i) {
            const QString &arg = args[i];
            auto value = [&]() -> QString {
                if (i + 1 >= args.size())
                    usage(QStringLiteral("%1 needs a value").arg(arg));
                return args[++i];
            };
            if (arg == QLatin1String("--div")) {
                const QString v = value();
                autoDiv = v == QLatin1String("auto");
                if (!autoDiv)
                    div = optionChar(arg, v);
            } else if (arg == QLatin1String("--encoding")) {
                const QString v = value().toLower();
                if (v == QLatin1String("utf-8"))
                    encoding = ListEncoding::Utf8;
                else if (v == QLatin1String("windows-1252"))
                    encoding = ListEncoding::Windows1252;
                else
                    usage(
                        QStringLiteral("--encoding takes utf-8 or windows-1252, not '%1'").arg(v));
            } else if (arg == QLatin1String("--quote")) {
                const QString v = value();
                quote = v == QLatin1String("none") ? '\0' : optionChar(arg, v);
            } else if (arg == QLatin1String("--oem")) {
                winText = false;
            } else if (arg == QLatin1String("--type")) {
                type = value();
            } else if (arg == QLatin1String("--table")) {
                tableName = value();
            } else if (arg == QLatin1String("--filter")) {
                filter = value();
                hasFilter = true;
            } else if (arg.startsWith(QLatin1String("--")) || !fileName.isEmpty()) {
                usage(QStringLiteral(
                    "usage: posmeran-cli list FILE [--div C|auto] [--quote C|none] "
                    "[--oem] [--encoding E] [--filter EXPR] | list PATH --type T --table NAME "
                    "[--filter SQL]"));
            } else {
                fileName = arg;
            }
        }
        if (fileName.isEmpty())
            usage(QStringLiteral(
                "usage: posmeran-cli list FILE [--div C|auto] [--quote C|none] "
                "[--oem] [--encoding E] [--filter EXPR] | list PATH --type T --table NAME "
                "[--filter SQL]"));
        if (!type.isEmpty() && type != QLatin1String("Text;")) {
            listDatabase(fileName, type, tableName, filter, hasFilter);
            return 0;
        }
        // Reading a list never fails on its own; a missing file would print
        // an empty list, which hides the mistake.
        if (!QFileInfo::exists(fileName))
            throw EFOpenError::forFile(fileName);

        if (autoDiv) {
            const ListFormat format = DetectListFormatOfFile(fileName);
            div = format.divider;
            if (!encoding)
                encoding = format.encoding;
        }
        TTextTable table;
        table.SetCodePage1252(encoding == ListEncoding::Windows1252);
        table.SetDivChar(div);
        table.SetSepChar(quote);
        table.SetWinText(winText);
        table.SetFileName(fileName);
        if (hasFilter) {
            table.SetFilter(filter);
            table.SetFiltered(true);
        }
        table.Open();
        // The records that were read are the output; a list that ended
        // early says why on stderr, and the status stays 0 (like the window,
        // which shows what it read and tells the user).
        for (const LoadWarning &w : table.LoadWarnings())
            if (w.cause == LoadWarning::Cause::Unreadable)
                throw Exception(QStringLiteral("%1: %2").arg(fileName, w.message()));
        for (const LoadWarning &w : table.LoadWarnings())
            std::fprintf(stderr, "Warning: %s\n", w.message().toUtf8().constData());
        printList(table);
        table.Close();
        return 0;
    } catch (const Exception &e) {
        std::fprintf(stderr, "%s\n", e.message().toUtf8().constData());
        return 1;
    }
}
