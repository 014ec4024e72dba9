// posmeran-cli merge TEMPLATE.pmg LIST [--type T] [--table NAME]
//                    [--attachment PATH] [--record N] [--unsubscribe VALUE]
// Prints the merged message of one record as the main window computes it,
// run offscreen at its design size: the list is opened, the template opened
// with the Message page's Open, and the preview slider moved to N (default
// 0, the top of the list, which shows the first record). Output:
//   {"to", "cc", "bcc", "subject", "body": [lines], "attachment",
//    "format": "plain" | "markdown" | "html" (the template's third line),
//    "html": the merged HTML part (Markdown and HTML only),
//    "attachments": [the attachment box split at ";", each merged],
//    "headers": [extra header lines: List-Unsubscribe from --unsubscribe]}
#include "Commands.h"
#include "WindowAnswerer.h"

#include "app/DialogSeam.h"
#include "app/EditorLines.h"
#include "app/Main.h"
#include "app/Program.h"
#include "app/controls/MailListControls.h"
#include "app/controls/MessageControls.h"
#include "app/controls/PreviewControls.h"
#include "base/Exceptions.h"
#include "compose/RichMessage.h"
#include "maillist/DataSet.h"
#include "maillist/TextTable.h"
#include "maillist/database/DatabaseTypes.h"
#include "merge/TemplateFile.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QSignalBlocker>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <memory>

namespace {

const QString Usage =
    QStringLiteral("usage: posmeran-cli merge TEMPLATE.pmg LIST [--type T --table NAME] "
                   "[--attachment PATH] [--record N] [--unsubscribe VALUE]");

struct Options {
    QString templateFile;
    QString listFile;
    QString type = DatabaseTypes::all()[DatabaseTypes::TextIndex].item;
    QString table;
    QString attachment;
    bool hasAttachment = false;
    QString unsubscribe;
    int record = 0;
};

Options parse(const QStringList &args) {
    Options o;
    QStringList positional;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &arg = args[i];
        auto value = [&]() -> QString {
            if (i + 1 >= args.size())
                throw Exception(QStringLiteral("%1 needs a value").arg(arg));
            return args[++i];
        };
        if (arg == QLatin1String("--type")) {
            o.type = value();
        } else if (arg == QLatin1String("--table")) {
            o.table = value();
        } else if (arg == QLatin1String("--attachment")) {
            o.attachment = value();
            o.hasAttachment = true;
        } else if (arg == QLatin1String("--unsubscribe")) {
            o.unsubscribe = value();
        } else if (arg == QLatin1String("--record")) {
            const QString v = value();
            bool ok = false;
            o.record = v.toInt(&ok);
            if (!ok || o.record < 0)
                throw Exception(
                    QStringLiteral("--record takes a record number from 0 (the top), not '%1'")
                        .arg(v));
        } else if (arg.startsWith(QLatin1String("--"))) {
            throw Exception(Usage);
        } else {
            positional.append(arg);
        }
    }
    if (positional.size() != 2)
        throw Exception(Usage);
    o.templateFile = QFileInfo(positional[0]).absoluteFilePath();
    o.listFile = positional[1];
    if (DatabaseTypes::indexOf(o.type) < 0)
        throw Exception(QStringLiteral("unknown list type '%1'; one of: %2").arg(o.type, [] {
            QStringList items;
            for (const TDatabaseType &t : DatabaseTypes::all())
                items.append(t.item);
            return items.join(QStringLiteral(" "));
        }()));
    return o;
}

// Opens the list with the Mailing List page's own handlers.
void openList(TMain &m, CliAnswerer &answers, const Options &o) {
    const int index = DatabaseTypes::indexOf(o.type);
    {
        const QSignalBlocker quiet(m.cboDBType);
        m.cboDBType->setCurrentIndex(index);
    }
    m.cboDBTypeChange();
    answers.check();
    answers.paths.push_back(o.listFile);
    m.butFormatOpenClick();
    answers.check();
    if (index != DatabaseTypes::TextIndex) {
        if (o.table.isEmpty())
            throw Exception(QStringLiteral("--table is needed for a database list"));
        {
            const QSignalBlocker quiet(m.cboTableName);
            m.cboTableName->setCurrentText(o.table);
        }
        m.cboTableNameChange();
        answers.check();
    }
}

QJsonObject merge(const Options &o) {
    // A text list that cannot be read opens as an empty list, which would
    // hide a mistyped name.
    if (DatabaseTypes::indexOf(o.type) == DatabaseTypes::TextIndex &&
        !QFileInfo(o.listFile).isFile())
        throw EFOpenError::forFile(o.listFile);

    QTemporaryDir settingsDir;
    if (!settingsDir.isValid())
        throw Exception(QStringLiteral("Cannot create a temporary folder for the settings"));
    const QString ini = settingsDir.filePath(QStringLiteral("settings.ini"));
    CliAnswerer answers("merge");
    const ScopedDialogAnswerer scope(&answers);
    Program program([ini] { return std::make_unique<QSettings>(ini, QSettings::IniFormat); });
    TMain &m = program.main();
    // Shown at its design size, so the body editor wraps as on screen.
    m.show();
    QCoreApplication::processEvents();
    answers.check();

    openList(m, answers, o);
    TDataSet *list = m.OpenList();
    const int count = list && list->Active() ? list->RecordCount() : 0;
    if (o.record > count)
        throw Exception(
            QStringLiteral("--record %1: the list has %2 records").arg(o.record).arg(count));

    if (o.hasAttachment)
        m.txtAttachment->setText(o.attachment);
    answers.paths.push_back(o.templateFile);
    m.butMessageBrowseClick();
    answers.check();
    if (m.txtMessageFile->text() != o.templateFile)
        throw Exception(QStringLiteral("The template was not opened"));

    // The top merges when the template opens; any other record is merged
    // by moving the slider there, as the send run does.
    m.PreviewBar->setValue(o.record);
    answers.check();

    QJsonArray body;
    for (const QString &line : MemoLines(m.txtMPMessage))
        body.append(line);
    QJsonObject out;
    out.insert(QStringLiteral("to"), m.txtMPTO->text());
    out.insert(QStringLiteral("cc"), m.txtMPCC->text());
    out.insert(QStringLiteral("bcc"), m.txtMPBCC->text());
    out.insert(QStringLiteral("subject"), m.txtMPSubject->text());
    out.insert(QStringLiteral("body"), body);
    out.insert(QStringLiteral("attachment"), m.txtMPAttachment->text());

    // The record the window merged, field by field as its preview takes it.
    QList<MergeField> fields;
    if (list && list->Active() && !list->IsEmpty()) {
        const int n = std::clamp(m.MergeFieldCount, 0, list->FieldCount());
        for (int i = 0; i < n; ++i)
            fields.append({list->Field(i)->DisplayName(), list->Field(i)->AsString()});
    }
    // The body as the file holds it: paragraphs, not the editor's lines.
    const TemplateFile::Contents file = TemplateFile::Read(o.templateFile);
    static const char *const formatNames[] = {"plain", "markdown", "html"};
    out.insert(QStringLiteral("format"), QLatin1String(formatNames[static_cast<int>(file.format)]));
    if (file.format != BodyFormat::Plain)
        out.insert(QStringLiteral("html"), Merge_Html(file.body.join(u'\n'), file.format, fields));
    out.insert(QStringLiteral("attachments"),
               QJsonArray::fromStringList(Attachment_Paths(fields, m.txtAttachment->text())));
    QJsonArray headers;
    for (const QByteArray &line : Unsubscribe_Headers(Merge_Text(fields, o.unsubscribe)))
        headers.append(QString::fromUtf8(line));
    out.insert(QStringLiteral("headers"), headers);
    return out;
}

} // namespace

int runMerge(const QStringList &args) {
    try {
        const QJsonObject out = merge(parse(args));
        const QByteArray json = QJsonDocument(out).toJson(QJsonDocument::Indented);
        std::fwrite(json.constData(), 1, size_t(json.size()), stdout);
        return 0;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "posmeran-cli merge: %s\n", e.what());
        return 1;
    }
}
