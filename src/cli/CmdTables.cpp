// posmeran-cli tables PATH --type T
// Lists the tables and saved queries of a database, PATH as chosen in the
// open dialog (the type's database-name rule applies), as
// {"tables": [...], "queries": [...]} in the database's order.
#include "Commands.h"

#include "base/Exceptions.h"
#include "maillist/database/DaoDatabase.h"
#include "maillist/database/DatabaseTypes.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cstdio>

int runTables(const QStringList &args) {
    try {
        QString path;
        QString type;
        for (qsizetype i = 0; i < args.size(); ++i) {
            if (args[i] == QLatin1String("--type") && i + 1 < args.size())
                type = args[++i];
            else if (!args[i].startsWith(QLatin1String("--")) && path.isEmpty())
                path = args[i];
            else
                throw Exception(QStringLiteral("usage: posmeran-cli tables PATH --type T"));
        }
        if (path.isEmpty() || type.isEmpty())
            throw Exception(QStringLiteral("usage: posmeran-cli tables PATH --type T"));
        const int index = DatabaseTypes::indexOf(type);
        if (index < 0 || index == DatabaseTypes::TextIndex)
            throw Exception(QStringLiteral("'%1' is not a database type").arg(type));
        TDAODatabase db;
        db.SetUserName(QStringLiteral("admin"));
        db.SetDatabaseName(DatabaseTypes::databaseName(DatabaseTypes::all()[size_t(index)], path));
        db.SetDatabaseConnect(type == QLatin1String("Access;") ? QString() : type);
        db.Open();
        // Written by hand: the tables come first, as documented.
        const QByteArray json = "{\"tables\":" +
                                QJsonDocument(QJsonArray::fromStringList(db.TableDefs()))
                                    .toJson(QJsonDocument::Compact) +
                                ",\"queries\":" +
                                QJsonDocument(QJsonArray::fromStringList(db.QueryDefs()))
                                    .toJson(QJsonDocument::Compact) +
                                "}";
        db.Close();
        std::fwrite(json.constData(), 1, size_t(json.size()), stdout);
        std::fputc('\n', stdout);
        return 0;
    } catch (const Exception &e) {
        std::fprintf(stderr, "%s\n", e.message().toUtf8().constData());
        return 1;
    }
}
