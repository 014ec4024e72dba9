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
#include <QHash>
#include <QJsonDocument>
#include <QSet>

#include <cstdio>

namespace {

// Longest file name most file systems take, in bytes (NAME_MAX).
constexpr qsizetype kMaxNameBytes = 255;
// An extension longer than this is part of the name rather than a type.
constexpr qsizetype kMaxExtensionBytes = 32;

// At most `bytes` bytes of the text's UTF-8, not cutting a character.
QString cutToBytes(const QString &text, qsizetype bytes) {
    const QByteArray utf8 = text.toUtf8();
    if (utf8.size() <= bytes)
        return text;
    qsizetype n = bytes;
    while (n > 0 && (static_cast<unsigned char>(utf8[n]) & 0xC0) == 0x80)
        --n;
    return QString::fromUtf8(utf8.left(n));
}

// Splits a name into stem and extension (with its dot): the complete
// suffix ("tar.gz") when short, else the last one, else none.
void splitName(const QString &name, QString &stem, QString &extension) {
    const QFileInfo info(name);
    for (const QString &suffix : {info.completeSuffix(), info.suffix()}) {
        if (!suffix.isEmpty() && suffix.size() < name.size() - 1 &&
            suffix.toUtf8().size() <= kMaxExtensionBytes) {
            stem = name.left(name.size() - suffix.size() - 1);
            extension = u'.' + suffix;
            return;
        }
    }
    stem = name;
    extension.clear();
}

// `stem` + `tag` + `extension`, the stem cut so the whole fits the file
// system's limit.
QString fitName(const QString &stem, const QString &tag, const QString &extension) {
    const qsizetype room = kMaxNameBytes - tag.toUtf8().size() - extension.toUtf8().size();
    return cutToBytes(stem, room).trimmed() + tag + extension;
}

// File names from a received message, made safe to create inside the target
// folder: only the last path component, no control characters, valid UTF-8
// (bytes that are not become U+FFFD), at most 255 bytes with the extension
// kept, never "." or "..", and unique among the files of this run. A second
// "a.txt" becomes "a-1.txt", a third "a-2.txt": the next number for each
// name is remembered, so many equal names cost no search from 1 each.
class FileNamer {
public:
    QString next(const QByteArray &received, qsizetype index) {
        QString name = QString::fromUtf8(received);
        name = name.mid(std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\')) + 1);
        QString clean;
        for (QChar c : std::as_const(name))
            if (c.unicode() >= 32 && c.unicode() != 127)
                clean += c;
        clean = clean.trimmed();
        if (clean.isEmpty() || clean == u"." || clean == u"..")
            clean = QStringLiteral("att.%1").arg(index);
        QString stem;
        QString extension;
        splitName(clean, stem, extension);
        QString candidate = fitName(stem, QString(), extension);
        if (m_used.contains(candidate)) {
            int &n = m_nextNumber[candidate];
            do
                candidate = fitName(stem, QStringLiteral("-%1").arg(++n), extension);
            while (m_used.contains(candidate));
        }
        m_used.insert(candidate);
        return candidate;
    }

private:
    QSet<QString> m_used;
    QHash<QString, int> m_nextNumber;
};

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
        // Every attachment is tried: one that cannot be saved is named on
        // stderr and the JSON of what was decoded is still printed.
        QStringList names;
        QStringList failures;
        FileNamer namer;
        for (qsizetype i = 0; i < message.Attachments().Count(); ++i) {
            const TmsAttItem &item = message.Attachments().Items(i);
            const QString name = namer.next(item.FileName(), i);
            QFile out(QDir(dir).filePath(name));
            if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                failures.append(QStringLiteral("Cannot create file %1: %2")
                                    .arg(out.fileName(), out.errorString()));
            } else if (out.write(item.Data()) != item.Data().size() || !out.flush()) {
                failures.append(QStringLiteral("Cannot write file %1: %2")
                                    .arg(out.fileName(), out.errorString()));
                out.close();
                out.remove();
            }
            names.append(name);
        }
        const QByteArray json = QJsonDocument(MessageToJson(message, names)).toJson();
        std::fwrite(json.constData(), 1, size_t(json.size()), stdout);
        for (const QString &failure : std::as_const(failures))
            std::fprintf(stderr, "posmeran-cli decode: %s\n", failure.toUtf8().constData());
        return failures.isEmpty() ? 0 : 1;
    } catch (const Exception &error) {
        std::fprintf(stderr, "posmeran-cli decode: %s\n", error.what());
        return 1;
    }
}
