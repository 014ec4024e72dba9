// posmeran-cli decode FILE [--attachments DIR]: reads an RFC 822 message
// through the decoder, writes its attachments into DIR (default: the current
// directory) and prints the message as JSON.
#include "Commands.h"
#include "MessageJson.h"

#include "base/Exceptions.h"
#include "mail/message/Message.h"
#include "mail/message/MessageDecoder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSet>

#include <cstdio>

namespace {

// A file name from a received message, made safe to create inside the
// target folder: only its last path component, no control characters, never
// "." or "..", and unique among the files of this run.
QString safeFileName(const QByteArray &received, qsizetype index, QSet<QString> &used) {
    QString name = QString::fromUtf8(received);
    name = name.mid(std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\')) + 1);
    QString clean;
    for (QChar c : std::as_const(name))
        if (c.unicode() >= 32 && c.unicode() != 127)
            clean += c;
    clean = clean.trimmed();
    if (clean.isEmpty() || clean == u"." || clean == u"..")
        clean = QStringLiteral("att.%1").arg(index);
    QString candidate = clean;
    for (int n = 1; used.contains(candidate); ++n) {
        const QFileInfo info(clean);
        const QString suffix = info.completeSuffix();
        candidate = suffix.isEmpty()
                        ? QStringLiteral("%1-%2").arg(clean).arg(n)
                        : QStringLiteral("%1-%2.%3").arg(info.baseName()).arg(n).arg(suffix);
    }
    used.insert(candidate);
    return candidate;
}

} // namespace

int runDecode(const QStringList &args) {
    QString file;
    QString dir = QDir::currentPath();
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == u"--attachments" && i + 1 < args.size())
            dir = args[++i];
        else if (file.isEmpty() && !args[i].startsWith(u"--"))
            file = args[i];
        else {
            file.clear();
            break;
        }
    }
    if (file.isEmpty()) {
        std::fputs("usage: posmeran-cli decode FILE [--attachments DIR]\n", stderr);
        return 1;
    }
    try {
        QFile in(file);
        if (!in.open(QIODevice::ReadOnly))
            throw EFOpenError::forFile(file);
        TmsMessage message;
        message.Clear();
        message.setContentType("text/plain");
        message.LoadFromStream(in);

        if (!QDir().mkpath(dir))
            throw EFCreateError::forFile(dir);
        QStringList names;
        QSet<QString> used;
        for (qsizetype i = 0; i < message.Attachments().Count(); ++i) {
            const TmsAttItem &item = message.Attachments().Items(i);
            const QString name = safeFileName(item.FileName(), i, used);
            QFile out(QDir(dir).filePath(name));
            if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
                throw EFCreateError::forFile(out.fileName());
            if (out.write(item.Data()) != item.Data().size())
                throw EFileError(QStringLiteral("Cannot write file %1").arg(out.fileName()));
            names.append(name);
        }
        const QByteArray json = QJsonDocument(MessageToJson(message, names)).toJson();
        std::fwrite(json.constData(), 1, size_t(json.size()), stdout);
        return 0;
    } catch (const Exception &error) {
        std::fprintf(stderr, "posmeran-cli decode: %s\n", error.what());
        return 1;
    }
}
