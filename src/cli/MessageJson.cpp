/*
 * Converts mail messages between posmeran-cli's JSON form and TmsMessage. ReadMessageJsonFile
 * parses a file and hands the object to MessageFromJson, which clears the message and fills it
 * member by member. The helpers text, array, strings and object treat a missing or null member as
 * empty and raise EMessageError with the member's JSON path. MessageToJson goes the other way and
 * writes the fixed names that MessageFromJson accepts for encoding, charset and priority.
 */
#include "MessageJson.h"

#include "base/Exceptions.h"
#include "mail/MailExceptions.h"
#include "mail/message/Message.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

namespace {

// Every reading error goes through here, so each error names the JSON path of the member, for
// example Message member "to[2].address": a string is expected.
[[noreturn]] void badMember(const QString &member, const QString &what) {
    throw EMessageError(QStringLiteral("Message member \"%1\": %2").arg(member, what));
}

// Missing and null both give an empty string, so they cannot be told apart from "". The path is
// only for the error text and can differ from member, as with "sender.name".
QByteArray text(const QJsonObject &object, const QString &member, const QString &path) {
    const QJsonValue value = object.value(member);
    if (value.isUndefined() || value.isNull())
        return {};
    if (!value.isString())
        badMember(path, QStringLiteral("a string is expected"));
    return value.toString().toUtf8();
}

// A missing or null list reads as an empty array, so absent "to", "body" or "attachments" simply
// add nothing.
QJsonArray array(const QJsonObject &object, const QString &member) {
    const QJsonValue value = object.value(member);
    if (value.isUndefined() || value.isNull())
        return {};
    if (!value.isArray())
        badMember(member, QStringLiteral("an array is expected"));
    return value.toArray();
}

QJsonObject object(const QJsonValue &value, const QString &path) {
    if (!value.isObject())
        badMember(path, QStringLiteral("an object {\"name\", \"address\"} is expected"));
    return value.toObject();
}

// Each element is stored as UTF-8. The first element that is not a string is reported with its
// index, for example body[3].
QByteArrayList strings(const QJsonObject &json, const QString &member) {
    QByteArrayList result;
    const QJsonArray values = array(json, member);
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (!values[i].isString())
            badMember(QStringLiteral("%1[%2]").arg(member).arg(i),
                      QStringLiteral("a string is expected"));
        result.append(values[i].toString().toUtf8());
    }
    return result;
}

// Each entry must be an object. Its address and name are passed to AddAddress in that order, and a
// missing one counts as empty text. Errors name the entry, for example cc[1].name.
void readAddresses(const QJsonObject &json, const QString &member, TmsAddressList &list) {
    const QJsonArray values = array(json, member);
    for (qsizetype i = 0; i < values.size(); ++i) {
        const QString path = QStringLiteral("%1[%2]").arg(member).arg(i);
        const QJsonObject entry = object(values[i], path);
        list.AddAddress(text(entry, QStringLiteral("address"), path + QStringLiteral(".address")),
                        text(entry, QStringLiteral("name"), path + QStringLiteral(".name")));
    }
}

QJsonArray addressArray(const TmsAddressList &list) {
    QJsonArray result;
    for (qsizetype i = 0; i < list.Count(); ++i)
        result.append(
            QJsonObject{{QStringLiteral("name"), QString::fromUtf8(list.Items(i).Name())},
                        {QStringLiteral("address"), QString::fromUtf8(list.Items(i).Address())}});
    return result;
}

QJsonArray stringArray(const QByteArrayList &lines) {
    QJsonArray result;
    for (const QByteArray &line : lines)
        result.append(QString::fromUtf8(line));
    return result;
}

} // namespace

// Clear comes first, so members absent from the object end up empty or at their defaults rather
// than keeping an earlier message's values. A throw part way through leaves the members read so
// far in place.
void MessageFromJson(const QJsonObject &json, TmsMessage &message, const QString &baseDir) {
    message.Clear();
    const QJsonValue sender = json.value(QStringLiteral("sender"));
    if (!sender.isUndefined() && !sender.isNull()) {
        const QJsonObject entry = object(sender, QStringLiteral("sender"));
        message.Sender().setName(
            text(entry, QStringLiteral("name"), QStringLiteral("sender.name")));
        message.Sender().setAddress(
            text(entry, QStringLiteral("address"), QStringLiteral("sender.address")));
    }
    readAddresses(json, QStringLiteral("to"), message.Recipients());
    readAddresses(json, QStringLiteral("cc"), message.CC());
    readAddresses(json, QStringLiteral("bcc"), message.BCC());
    message.setSubject(text(json, QStringLiteral("subject"), QStringLiteral("subject")));
    message.setBody(strings(json, QStringLiteral("body")));
    message.setHeaders(strings(json, QStringLiteral("headers")));

    const QByteArray encoding = text(json, QStringLiteral("encoding"), QStringLiteral("encoding"));
    // The comparison ignores case: "uu" upper-cases to "UU" and selects meUU, while a missing or
    // empty encoding gives MIME.
    if (encoding.isEmpty() || encoding.toUpper() == "MIME")
        message.setEncoding(meMIME);
    else if (encoding.toUpper() == "UU")
        message.setEncoding(meUU);
    else
        badMember(QStringLiteral("encoding"), QStringLiteral("\"MIME\" or \"UU\" is expected"));

    // Upper-cased first, so "utf-8" matches "UTF-8"; a missing charset gives US-ASCII.
    const QByteArray charset =
        text(json, QStringLiteral("charset"), QStringLiteral("charset")).toUpper();
    if (charset.isEmpty() || charset == "US-ASCII")
        message.setCharSet(csUSASCII);
    else if (charset == "ISO-8859-1")
        message.setCharSet(csISO8859);
    else if (charset == "UTF-8")
        message.setCharSet(csUTF8);
    else if (charset == "ISO-2022-JP")
        message.setCharSet(csISO2022jp);
    else
        badMember(QStringLiteral("charset"),
                  QStringLiteral("\"US-ASCII\", \"ISO-8859-1\" or \"UTF-8\" is expected"));

    // Lower-cased first, so "High" selects ptHigh; a missing priority gives ptNormal.
    const QByteArray priority =
        text(json, QStringLiteral("priority"), QStringLiteral("priority")).toLower();
    if (priority.isEmpty() || priority == "normal")
        message.setPriority(ptNormal);
    else if (priority == "low")
        message.setPriority(ptLow);
    else if (priority == "high")
        message.setPriority(ptHigh);
    else
        badMember(QStringLiteral("priority"),
                  QStringLiteral("\"low\", \"normal\" or \"high\" is expected"));

    // Only a bool, null or a missing member passes. toBool(false) turns the last two into false.
    const QJsonValue receipt = json.value(QStringLiteral("returnReceipt"));
    if (!receipt.isUndefined() && !receipt.isNull() && !receipt.isBool())
        badMember(QStringLiteral("returnReceipt"), QStringLiteral("true or false is expected"));
    message.setReturnReceipt(receipt.toBool(false));

    const QByteArray contentType =
        text(json, QStringLiteral("contentType"), QStringLiteral("contentType"));
    // An empty or missing content type leaves whatever value Clear set.
    if (!contentType.isEmpty())
        message.setContentType(contentType);

    // Attachment paths are resolved against baseDir, or the current directory when it is empty.
    // With baseDir /tmp/m, "a.pdf" becomes /tmp/m/a.pdf, while an absolute path is kept as it is.
    // Files are added only after every other member has been read.
    const QDir base(baseDir.isEmpty() ? QDir::currentPath() : baseDir);
    for (const QByteArray &path : strings(json, QStringLiteral("attachments")))
        message.Attachments().AddFile(base.filePath(QString::fromUtf8(path)));
}

// The file is named in each error raised before MessageFromJson runs. An unopenable file throws
// EFOpenError. Malformed JSON throws EMessageError with Qt's error text and byte offset, and so
// does a document whose top level is an array.
void ReadMessageJsonFile(const QString &path, TmsMessage &message, const QString &baseDir) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw EFOpenError::forFile(path);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError)
        throw EMessageError(QStringLiteral("%1: not a JSON message (%2 at offset %3)")
                                .arg(path, error.errorString())
                                .arg(error.offset));
    if (!document.isObject())
        throw EMessageError(QStringLiteral("%1: a JSON object is expected").arg(path));
    MessageFromJson(document.object(), message, baseDir);
}

// Every value written here is one MessageFromJson accepts, and the members left out when empty
// read back as empty. Attachment names are written as given and are not checked against the
// message.
QJsonObject MessageToJson(TmsMessage &message, const QStringList &attachmentNames) {
    QJsonObject json;
    json.insert(
        QStringLiteral("sender"),
        QJsonObject{{QStringLiteral("name"), QString::fromUtf8(message.Sender().Name())},
                    {QStringLiteral("address"), QString::fromUtf8(message.Sender().Address())}});
    if (message.Recipients().Count() > 0)
        json.insert(QStringLiteral("to"), addressArray(message.Recipients()));
    if (message.CC().Count() > 0)
        json.insert(QStringLiteral("cc"), addressArray(message.CC()));
    if (message.BCC().Count() > 0)
        json.insert(QStringLiteral("bcc"), addressArray(message.BCC()));
    if (!message.Subject().isEmpty())
        json.insert(QStringLiteral("subject"), QString::fromUtf8(message.Subject()));
    json.insert(QStringLiteral("body"), stringArray(message.Body()));
    if (!attachmentNames.isEmpty())
        json.insert(QStringLiteral("attachments"), QJsonArray::fromStringList(attachmentNames));
    json.insert(QStringLiteral("encoding"),
                message.Encoding() == meUU ? QStringLiteral("UU") : QStringLiteral("MIME"));
    // Indexed by the numeric value of CharSet(), so these names must stay in that enum's order.
    // The same holds for priorities and Priority().
    static const char *const charsets[] = {"US-ASCII", "ISO-8859-1", "ISO-2022-JP", "UTF-8"};
    json.insert(QStringLiteral("charset"), QString::fromLatin1(charsets[message.CharSet()]));
    static const char *const priorities[] = {"low", "normal", "high"};
    json.insert(QStringLiteral("priority"), QString::fromLatin1(priorities[message.Priority()]));
    json.insert(QStringLiteral("returnReceipt"), message.ReturnReceipt());
    if (!message.Headers().isEmpty())
        json.insert(QStringLiteral("headers"), stringArray(message.Headers()));
    const QByteArray contentType = message.ContentType();
    if (!contentType.isEmpty())
        json.insert(QStringLiteral("contentType"), QString::fromUtf8(contentType));
    return json;
}
