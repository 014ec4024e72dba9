// Every message case in cases/*.json is encoded by posmeran-cli; Python's
// email package and GMime must both read back the sender, every recipient,
// the decoded subject, the body text and every attachment's bytes, and
// posmeran-cli decode must give back the same message.
#include "MessageTestUtil.h"
#include "utils/TestEnv.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Directory of the case files, set at build time; attachment paths in the cases are relative to
// it.
const QString kCasesDir = QStringLiteral(MESSAGE_CASES_DIR);

// Sorted by name, so test order and names stay the same across runs. completeBaseName removes only
// ".json", so dots earlier in a name stay.
std::vector<std::string> caseNames() {
    std::vector<std::string> names;
    const QStringList files =
        QDir(kCasesDir).entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
    for (const QString &file : files)
        names.push_back(QFileInfo(file).completeBaseName().toStdString());
    return names;
}

// EXPECT, not ASSERT: on bad JSON the caller gets an empty object and its checks then fail. The
// first 500 bytes are printed.
QJsonObject parseJson(const QByteArray &text) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << text.left(500).toStdString();
    return document.object();
}

// Line ends made LF and trailing line ends dropped, so texts from parsers
// that differ only there compare equal.
QString normalised(QString text) {
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    while (text.endsWith(u'\n'))
        text.chop(1);
    return text;
}

// The byte form of normalised: CR LF becomes LF and trailing LFs are removed.
QByteArray normalisedBytes(QByteArray data) {
    data.replace("\r\n", "\n");
    while (data.endsWith('\n'))
        data.chop(1);
    return data;
}

// Keeps only name and address as strings. A missing key becomes an empty string, so parsers that
// leave out an empty name still compare equal; a value that is not an array gives an empty array.
QJsonArray mailboxes(const QJsonValue &value) {
    QJsonArray result;
    for (const QJsonValue &entry : value.toArray())
        result.append(
            QJsonObject{{QStringLiteral("name"), entry[QStringLiteral("name")].toString()},
                        {QStringLiteral("address"), entry[QStringLiteral("address")].toString()}});
    return result;
}

// What every reader must find. Attachments and their names are in the order the case lists them;
// for bcc only the addresses are kept, so the tests can check that none of them reaches the
// output.
struct Expected {
    QJsonObject sender;
    QJsonArray to, cc;
    QString subject;
    QStringList body;
    QStringList attachmentNames;
    QList<QByteArray> attachments;
    QStringList bccAddresses;
};

Expected expectedOf(const QJsonObject &input) {
    // The case's top-level keys describe what is encoded. Any key under "expect" replaces the
    // top-level one, so a case can state a read-back value that differs from its input.
    QJsonObject source = input;
    const QJsonObject expect = input[QStringLiteral("expect")].toObject();
    for (auto it = expect.begin(); it != expect.end(); ++it)
        source[it.key()] = it.value();
    Expected e;
    const QJsonObject sender = source[QStringLiteral("sender")].toObject();
    e.sender =
        QJsonObject{{QStringLiteral("name"), sender[QStringLiteral("name")].toString()},
                    {QStringLiteral("address"), sender[QStringLiteral("address")].toString()}};
    e.to = mailboxes(source[QStringLiteral("to")]);
    e.cc = mailboxes(source[QStringLiteral("cc")]);
    e.subject = source[QStringLiteral("subject")].toString();
    for (const QJsonValue &line : source[QStringLiteral("body")].toArray())
        e.body.append(line.toString());
    for (const QJsonValue &path : source[QStringLiteral("attachments")].toArray()) {
        // Only the file name is expected back, without the folders of the case path.
        e.attachmentNames.append(QFileInfo(path.toString()).fileName());
        e.attachments.append(TestEnv::readFile(QDir(kCasesDir).filePath(path.toString())));
    }
    for (const QJsonValue &entry : source[QStringLiteral("bcc")].toArray())
        e.bccAddresses.append(entry[QStringLiteral("address")].toString());
    return e;
}

class LayoutCase : public ::testing::TestWithParam<std::string> {
protected:
    // gtest builds a new fixture for each test, so every test of a case runs the encoder again and
    // writes its own message.eml into a new temporary folder.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        const QString name = QString::fromStdString(GetParam());
        const QString jsonPath = QDir(kCasesDir).filePath(name + QStringLiteral(".json"));
        input = parseJson(TestEnv::readFile(jsonPath));
        expected = expectedOf(input);
        const auto result = TestEnv::run(MessageTest::cli(), {QStringLiteral("encode"), jsonPath},
                                         {}, 60000, kCasesDir);
        // A failed ASSERT in SetUp skips the test body, so no reader runs on missing output.
        ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
        encoded = result.out;
        emlPath = dir.filePath(QStringLiteral("message.eml"));
        ASSERT_TRUE(TestEnv::writeFile(emlPath, encoded));
    }

    // What an independent parser read, against what the case holds.
    // `textLineEnds`: the parser hands text parts back with local line ends
    // (Python's email does, as RFC 2046 4.1.1 lets a receiver), so CR LF in
    // a text attachment compares as LF.
    void checkParsed(const QJsonObject &parsed, const char *parser, bool textLineEnds = false) {
        SCOPED_TRACE(parser);
        EXPECT_EQ(parsed[QStringLiteral("sender")].toObject(), expected.sender);
        EXPECT_EQ(mailboxes(parsed[QStringLiteral("to")]), expected.to);
        EXPECT_EQ(mailboxes(parsed[QStringLiteral("cc")]), expected.cc);
        // Bcc recipients must never reach the written message, so no parser may find any.
        EXPECT_TRUE(parsed[QStringLiteral("bcc")].toArray().isEmpty());
        EXPECT_EQ(parsed[QStringLiteral("subject")].toString(), expected.subject);
        // A case without body lines must give no body part at all, not an empty one.
        if (expected.body.isEmpty()) {
            EXPECT_TRUE(parsed[QStringLiteral("body")].isNull());
        } else {
            EXPECT_EQ(normalised(parsed[QStringLiteral("body")].toString()),
                      normalised(expected.body.join(u'\n')));
        }
        const QJsonArray attachments = parsed[QStringLiteral("attachments")].toArray();
        // ASSERT, because the loop below indexes the expected lists by the parsed position.
        ASSERT_EQ(attachments.size(), expected.attachments.size());
        for (qsizetype i = 0; i < attachments.size(); ++i) {
            SCOPED_TRACE(expected.attachmentNames[i].toStdString());
            const QJsonObject item = attachments[i].toObject();
            const QByteArray data =
                QByteArray::fromBase64(item[QStringLiteral("data")].toString().toLatin1());
            // A forwarded message is re-serialised by the parsers.
            const QString type = item[QStringLiteral("contentType")].toString();
            // A forwarded message comes back re-serialised, so it is compared with line ends as LF
            // and trailing ends removed.
            if (type == u"message/rfc822") {
                EXPECT_EQ(normalisedBytes(data), normalisedBytes(expected.attachments[i]));
            } else if (textLineEnds && type.startsWith(u"text/")) {
                EXPECT_EQ(data, QByteArray(expected.attachments[i]).replace("\r\n", "\n"));
            } else {
                EXPECT_EQ(data, expected.attachments[i]);
            }
            // The file name is checked only when the parser reports one.
            if (!item[QStringLiteral("filename")].isNull()) {
                EXPECT_EQ(item[QStringLiteral("filename")].toString(), expected.attachmentNames[i]);
            }
        }
    }

    QTemporaryDir dir;
    QJsonObject input;
    Expected expected;
    QByteArray encoded;
    QString emlPath;
};

TEST_P(LayoutCase, HeaderBlockIsSound) {
    // The header ends at the first empty line. A position above 0 also means the header is not
    // empty.
    const qsizetype end = encoded.indexOf("\r\n\r\n");
    ASSERT_GT(end, 0);
    // Split on LF, each line but the last must still end in CR. The last one lost its CR LF when
    // the header was cut at the empty line.
    const QByteArrayList header = encoded.left(end).split('\n');
    int dates = 0;
    int ids = 0;
    for (qsizetype i = 0; i < header.size(); ++i) {
        QByteArray line = header[i];
        ASSERT_TRUE(line.endsWith('\r') || i + 1 == header.size()) << line.toStdString();
        line.chop(line.endsWith('\r') ? 1 : 0);
        EXPECT_FALSE(line.contains('\r')) << line.toStdString();
        EXPECT_FALSE(line.toLower().startsWith("bcc:")) << line.toStdString();
        for (char c : line)
            EXPECT_LT(quint8(c), 0x80) << "8-bit byte in header line " << line.toStdString();
        // RFC 5322 limits a line to 998 characters, not counting CR LF.
        EXPECT_LE(line.size(), 998);
        const bool continuation = line.startsWith(' ') || line.startsWith('\t');
        // Each line either continues the previous field by starting with a blank, or holds a name
        // before a colon.
        EXPECT_TRUE(continuation || line.indexOf(':') > 0) << line.toStdString();
        dates += line.startsWith("Date: ");
        ids += line.startsWith("Message-ID: <");
    }
    EXPECT_EQ(dates, 1);
    EXPECT_EQ(ids, 1);
    for (const QString &bcc : expected.bccAddresses)
        EXPECT_FALSE(encoded.contains(bcc.toUtf8()));
    // The text is CR LF throughout and ends with a line end.
    EXPECT_TRUE(encoded.endsWith("\r\n"));
    // Every LF must be part of a CR LF; an LF on its own would make the LF count higher.
    EXPECT_EQ(encoded.count('\n'), encoded.count("\r\n"));
}

TEST_P(LayoutCase, PythonEmailReadsItBack) {
    const auto result =
        TestEnv::run(TestEnv::pythonPath(), {QStringLiteral(MESSAGE_PARSE_EMAIL), emlPath});
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    const QJsonObject parsed = parseJson(result.out);
    // The parser's defect list must be empty, so a message that Python reads only by repairing it
    // still fails.
    EXPECT_TRUE(parsed[QStringLiteral("defects")].toArray().isEmpty())
        << QJsonDocument(parsed[QStringLiteral("defects")].toArray()).toJson().toStdString();
    // Python returns text parts with LF line ends, so text attachments are compared that way.
    checkParsed(parsed, "python email", true);
}

TEST_P(LayoutCase, GMimeReadsItBack) {
    const auto result = TestEnv::run(QStringLiteral(MESSAGE_GMIME_CHECK), {emlPath});
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    checkParsed(parseJson(result.out), "gmime");
}

// The message is read back by the program that wrote it; its attachments are written to a folder
// and then compared with the case files.
TEST_P(LayoutCase, DecodeGivesBackTheMessage) {
    const QString attachmentDir = dir.filePath(QStringLiteral("attachments"));
    const auto result =
        TestEnv::run(MessageTest::cli(), {QStringLiteral("decode"), emlPath,
                                          QStringLiteral("--attachments"), attachmentDir});
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    const QJsonObject decoded = parseJson(result.out);
    EXPECT_EQ(decoded[QStringLiteral("sender")].toObject(), expected.sender);
    EXPECT_EQ(mailboxes(decoded[QStringLiteral("to")]), expected.to);
    EXPECT_EQ(mailboxes(decoded[QStringLiteral("cc")]), expected.cc);
    EXPECT_EQ(decoded[QStringLiteral("subject")].toString(), expected.subject);
    QStringList body;
    for (const QJsonValue &line : decoded[QStringLiteral("body")].toArray())
        body.append(line.toString());
    // Unlike checkParsed, the body lines must match one by one, including empty lines and line
    // ends.
    EXPECT_EQ(body, expected.body);
    const QJsonArray names = decoded[QStringLiteral("attachments")].toArray();
    ASSERT_EQ(names.size(), expected.attachments.size());
    for (qsizetype i = 0; i < names.size(); ++i)
        EXPECT_EQ(TestEnv::readFile(QDir(attachmentDir).filePath(names[i].toString())),
                  expected.attachments[i])
            << expected.attachmentNames[i].toStdString();
    // A case without an "encoding" key expects "MIME".
    EXPECT_EQ(decoded[QStringLiteral("encoding")].toString(),
              input[QStringLiteral("encoding")].toString(QStringLiteral("MIME")));
}

// gtest names may hold only letters, digits and '_', so every other byte of a case's file name
// becomes '_'.
INSTANTIATE_TEST_SUITE_P(Cases, LayoutCase, ::testing::ValuesIn(caseNames()), [](const auto &info) {
    std::string name = info.param;
    for (char &c : name)
        if (!isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
});

} // namespace
