// Hands our codings to Python's own (base64, quopri, binascii, email) and
// decodes what Python encodes: both directions must give the bytes back.
#include "mail/MailUtils.h"
#include "mail/coding/Base64.h"
#include "mail/coding/EncodedWords.h"
#include "mail/coding/QuotedPrintable.h"
#include "mail/coding/UUCode.h"
#include "mail/message/HeaderFields.h"

#include "utils/TestEnv.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The script decodes each case's "ours" with Python's own library for its kind and compares the
// result with "data"; both arrive base64-wrapped because a JSON string cannot carry arbitrary
// bytes. Any exception becomes its repr, so a bad case lands in "fails" instead of stopping the
// run. For mailbox and header cases the expected JSON is loaded and dumped again, so Qt's compact
// JSON and Python's spaced output compare as equal text. It then encodes seeded data and strings
// itself and returns them as "reverse" cases for the C++ side to decode.
const char kScript[] = R"PY(
import base64, binascii, email, json, quopri, sys
from email import policy
from email.header import Header, decode_header, make_header

cases = json.load(open(sys.argv[1]))
fails = []
for c in cases:
    kind = c['kind']
    ours = base64.b64decode(c['ours'])
    want = base64.b64decode(c['data'])
    try:
        if kind == 'base64':
            got = base64.b64decode(ours.replace(b'\r\n', b''), validate=True)
        elif kind == 'qp':
            got = quopri.decodestring(ours)
        elif kind == 'uu':
            got = b''.join(binascii.a2b_uu(l) for l in ours.split(b'\r\n') if l)
        elif kind == 'words':
            got = str(make_header(decode_header(ours.decode('ascii')))).encode('utf-8')
        elif kind == 'mailbox':
            msg = email.message_from_bytes(b'To: ' + ours + b'\r\n\r\n', policy=policy.default)
            addrs = msg['To'].addresses
            got = json.dumps([[a.display_name, a.addr_spec] for a in addrs]).encode('utf-8')
            want = json.dumps(json.loads(want)).encode('utf-8')
        elif kind == 'header':
            msg = email.message_from_bytes(ours + b'\r\n\r\nbody\r\n', policy=policy.default)
            got = json.dumps([msg.keys(), str(msg['Subject']), msg.get_content()]).encode('utf-8')
            want = json.dumps(json.loads(want)).encode('utf-8')
        else:
            raise ValueError(kind)
    except Exception as e:
        got = repr(e).encode('utf-8')
    if got != want:
        fails.append({'name': c['name'], 'got': got.decode('utf-8', 'replace')[:300]})

# The other direction: Python encodes, we decode.
import random
rnd = random.Random(11)
reverse = []
for n in (0, 1, 2, 3, 44, 45, 46, 57, 1000, 4099):
    data = bytes(rnd.randrange(256) for _ in range(n))
    reverse.append({'kind': 'base64', 'data': data, 'enc': base64.encodebytes(data)})
    uu = b''.join(binascii.b2a_uu(data[i:i + 45]) for i in range(0, len(data), 45))
    reverse.append({'kind': 'uu', 'data': data, 'enc': uu})
    text = bytes(rnd.choice(b'ab =.\t\xe9\xff') for _ in range(n))
    text = b'\r\n'.join(text[i:i + rnd.randrange(1, 120)] for i in range(0, len(text), 90))
    text += b'\r\n'
    reverse.append({'kind': 'qp', 'data': text, 'enc': quopri.encodestring(text)})
for s in ('Caf\u00e9 au lait', '\u041f\u0440\u0438\u0432\u0435\u0442 ' * 12, 'x_y =?', '\u20ac'):
    for cs in ('utf-8', 'iso-8859-1'):
        try:
            enc = Header(s, cs).encode().encode('ascii')
        except UnicodeEncodeError:
            continue
        reverse.append({'kind': 'words', 'data': s.encode('utf-8'), 'enc': enc})
for r in reverse:
    r['data'] = base64.b64encode(r['data']).decode()
    r['enc'] = base64.b64encode(r['enc']).decode()
json.dump({'fails': fails, 'reverse': reverse}, open(sys.argv[2], 'w'))
)PY";

// A fixed seed gives the same bytes on every run. With an empty pool each byte is any of the 256
// values, otherwise each byte is drawn from the pool; a size of 0 gives an empty array.
QByteArray randomBytes(qsizetype n, quint32 seed, const QByteArray &pool = {}) {
    QRandomGenerator gen(seed);
    QByteArray out(n, Qt::Uninitialized);
    for (char &c : out)
        c = pool.isEmpty() ? char(gen.bounded(256)) : pool[gen.bounded(int(pool.size()))];
    return out;
}

// Both byte fields are base64-encoded, which keeps them ASCII and so fit for fromLatin1 and a JSON
// string; the script undoes this with b64decode.
QJsonObject makeCase(const QString &kind, const QString &name, const QByteArray &data,
                     const QByteArray &ours) {
    return QJsonObject{{QStringLiteral("kind"), kind},
                       {QStringLiteral("name"), name},
                       {QStringLiteral("data"), QString::fromLatin1(data.toBase64())},
                       {QStringLiteral("ours"), QString::fromLatin1(ours.toBase64())}};
}

// Cuts the data into 45-byte pieces, one uu line each ending in CRLF: 100 bytes give lines for 45,
// 45 and 10 bytes, and empty data gives no line at all, which the script reads back as nothing.
QByteArray uuLines(const QByteArray &data) {
    QByteArray out;
    for (qsizetype i = 0; i < data.size(); i += 45)
        out += EncodeUULine(data.mid(i, 45)) + "\r\n";
    return out;
}

TEST(CrossCheck, PythonReadsOurCodingsAndWeReadPythons) {
    QJsonArray cases;
    // The length is given explicitly so the zero byte and what follows it stay in the pool; CR,
    // LF, tab, '=' and 8-bit bytes all force quoted-printable escapes.
    const QByteArray textPool = QByteArray("abc xyz.=\t\r\n\xe9\xff\x00 ", 17);
    // Sizes 0 to 3 cover every base64 padding case, 56 to 58 straddle 57 bytes, which make exactly
    // 76 base64 characters, 45 * 7 fills seven whole uu lines, and 100000 gives many lines.
    for (const qsizetype size : {0, 1, 2, 3, 56, 57, 58, 45 * 7, 100000}) {
        const QString tag = QString::number(size);
        // The seed differs from the text's seed below, so binary data and text are different draws
        // for the same size.
        const QByteArray data = randomBytes(size, quint32(size) + 1);
        cases.append(makeCase(QStringLiteral("base64"), QStringLiteral("b64-") + tag, data,
                              EncodeBase64Lines(data)));
        cases.append(
            makeCase(QStringLiteral("uu"), QStringLiteral("uu-") + tag, data, uuLines(data)));
        const QByteArray text = randomBytes(size, quint32(size) + 2, textPool);
        QByteArray qp;
        // The script's byte comparison requires every CR and LF in the text, paired or not, to
        // come back from Python's decoder unchanged.
        TQuotedPrintable::EncodeBytesTo(text, qp, TQuotedPrintable::LineBreaks::Exact);
        cases.append(makeCase(QStringLiteral("qp"), QStringLiteral("qp-exact-") + tag, text, qp));
        // Binary data is carried exactly too.
        QByteArray qpBinary;
        TQuotedPrintable::EncodeBytesTo(data, qpBinary, TQuotedPrintable::LineBreaks::Exact);
        cases.append(
            makeCase(QStringLiteral("qp"), QStringLiteral("qp-binary-") + tag, data, qpBinary));
    }

    // Each text is encoded with three preferred charsets; where one cannot hold the text, Python
    // must still decode whatever charset the encoder chose. The fourth text looks like an encoded
    // word and must come back literally.
    const QByteArray texts[] = {
        "Caf\xc3\xa9 au lait",
        QByteArray("\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82 ").repeated(15).trimmed(),
        "Euro \xe2\x82\xac and \xc3\xa9",
        "=?UTF-8?Q?not_a_word?= said she",
        QByteArray("\xf0\x9f\x98\x80").repeated(30),
    };
    int i = 0;
    for (const QByteArray &text : texts) {
        for (const char *charset : {"US-ASCII", "ISO-8859-1", "UTF-8"}) {
            cases.append(makeCase(QStringLiteral("words"),
                                  QStringLiteral("words-%1-%2").arg(i).arg(QLatin1String(charset)),
                                  text, EncodeHeaderWords(text, charset)));
        }
        ++i;
    }

    // Names with a comma, quotes, parentheses, angle brackets or 8-bit bytes need quoting or
    // encoded words to survive Python's address parser; the empty name must give an empty display
    // name.
    const std::pair<QByteArray, QByteArray> mailboxes[] = {
        {"Lee, Ann", "ann@example.com"},
        {"J. R. \"Bob\" Dobbs", "bob@example.com"},
        {"J\xc3\xb6rg M\xc3\xbcller", "joerg@example.com"},
        {"\xd0\x98\xd0\xb2\xd0\xb0\xd0\xbd, (the) <boss>", "ivan@example.com"},
        {"", "plain@example.com"},
    };
    i = 0;
    for (const auto &[name, address] : mailboxes) {
        const QJsonArray expected{QJsonArray{QString::fromUtf8(name), QString::fromUtf8(address)}};
        cases.append(makeCase(QStringLiteral("mailbox"), QStringLiteral("mailbox-%1").arg(i++),
                              QJsonDocument(expected).toJson(QJsonDocument::Compact),
                              FormatMailbox(name, address, "ISO-8859-1")));
    }

    // A merged subject that tries to add a header or end the header block.
    const QByteArray subjects[] = {
        "Hi\r\nBcc: victim@example.com",
        "Hi\r\n\r\nforged body",
        QByteArray("Long subject with many words ").repeated(8).trimmed(),
        "H\xc3\xa9llo\nBcc: victim@example.com",
    };
    i = 0;
    for (const QByteArray &subject : subjects) {
        // Python must see exactly the headers Subject and To, the subject as HeaderSafeText gives
        // it and the body the script appends, so no line break inside the subject may add a header
        // or end the header block early.
        const QByteArray value = EncodeHeaderWords(subject, "UTF-8");
        const QByteArrayList lines = FoldHeaderLine("Subject: " + value);
        const QByteArray block = lines.join("\r\n") + "\r\nTo: <a@example.com>";
        const QJsonArray expected{QJsonArray{QStringLiteral("Subject"), QStringLiteral("To")},
                                  QString::fromUtf8(HeaderSafeText(subject)),
                                  QStringLiteral("body\r\n")};
        cases.append(makeCase(QStringLiteral("header"), QStringLiteral("header-%1").arg(i++),
                              QJsonDocument(expected).toJson(QJsonDocument::Compact), block));
    }

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString script = dir.filePath(QStringLiteral("check.py"));
    const QString input = dir.filePath(QStringLiteral("cases.json"));
    const QString output = dir.filePath(QStringLiteral("result.json"));
    ASSERT_TRUE(TestEnv::writeFile(script, kScript));
    ASSERT_TRUE(TestEnv::writeFile(input, QJsonDocument(cases).toJson()));
    // A non-zero exit means the script itself failed; disagreements leave the exit code alone and
    // come back in the result file.
    const auto run = TestEnv::run(TestEnv::pythonPath(), {script, input, output});
    ASSERT_EQ(run.exitCode, 0) << run.err.constData();
    const QJsonObject result = QJsonDocument::fromJson(TestEnv::readFile(output)).object();

    // ADD_FAILURE rather than an assertion, so every disagreeing case is listed, not only the
    // first.
    for (const QJsonValue &fail : result.value(QStringLiteral("fails")).toArray()) {
        ADD_FAILURE() << "Python disagrees on "
                      << fail[QStringLiteral("name")].toString().toStdString() << ": "
                      << fail[QStringLiteral("got")].toString().toStdString();
    }

    const QJsonArray reverse = result.value(QStringLiteral("reverse")).toArray();
    // The script writes 30 base64, uu and qp entries, so more than 30 shows that encoded-word
    // entries arrived too.
    EXPECT_GT(reverse.size(), 30);
    for (const QJsonValue &r : reverse) {
        const QString kind = r[QStringLiteral("kind")].toString();
        const QByteArray data =
            QByteArray::fromBase64(r[QStringLiteral("data")].toString().toLatin1());
        const QByteArray enc =
            QByteArray::fromBase64(r[QStringLiteral("enc")].toString().toLatin1());
        QByteArray got;
        if (kind == QLatin1String("base64")) {
            // Python ends each base64 line with a newline, so the split leaves a trailing empty
            // piece, and the expectation requires it to decode to nothing.
            for (const QByteArray &line : enc.split('\n'))
                got += DecodeBase64Line(line);
        } else if (kind == QLatin1String("uu")) {
            for (const QByteArray &line : enc.split('\n'))
                got += DecodeUULine(line);
        } else if (kind == QLatin1String("qp")) {
            // The final newline leaves an empty last piece, which is dropped before the lines go
            // to DecodeLines.
            QByteArrayList lines = enc.split('\n');
            if (lines.last().isEmpty())
                lines.removeLast();
            got = TQuotedPrintable::DecodeLines(lines);
        } else {
            got = DecodeHeaderWords(enc);
        }
        EXPECT_EQ(got, data) << kind.toStdString() << " of " << data.size()
                             << " bytes: " << enc.left(200).constData();
    }
}

} // namespace
