// Real files from tests/data: encodings made by other programs,
// and the headers of real messages.
#include "base/Exceptions.h"
#include "mail/MailUtils.h"
#include "mail/coding/Base64.h"
#include "mail/coding/Charsets.h"
#include "mail/coding/QuotedPrintable.h"
#include "mail/coding/UUCode.h"
#include "mail/message/HeaderFields.h"

#include "utils/TestEnv.h"

#include <QDir>
#include <QDirIterator>

#include <gtest/gtest.h>

namespace {

// TestEnv::testDataDir is used first. The compile-time path is used only when that is empty and
// the macro is defined.
QString mimeDir() {
    QString root = TestEnv::testDataDir();
#ifdef POSMERAN_CODING_TESTDATA
    if (root.isEmpty())
        root = QStringLiteral(POSMERAN_CODING_TESTDATA);
#endif
    return root + QStringLiteral("/mime/mimekit");
}

// Reads a file by its path relative to the mimekit folder.
QByteArray sample(const char *path) {
    return TestEnv::readFile(mimeDir() + QLatin1Char('/') + QLatin1String(path));
}

TEST(SampleFiles, EncodingsOfOtherProgramsDecodeToTheOriginal) {
    const QByteArray photo = sample("encoders/photo.jpg");
    // An empty photo means the sample data was not found; the folder searched is printed.
    ASSERT_FALSE(photo.isEmpty()) << mimeDir().toStdString();

    const QByteArray b64 = sample("encoders/photo.b64");
    QByteArray fromB64;
    // The file uses LF line ends, so it is split on LF, and each line is decoded on its own and
    // appended.
    for (const QByteArray &line : b64.split('\n'))
        fromB64 += DecodeBase64Line(line);
    EXPECT_EQ(fromB64, photo);
    // The encoder writes CR LF line ends; after turning them into LF the output must match the
    // file byte for byte.
    EXPECT_EQ(EncodeBase64Lines(photo).replace("\r\n", "\n"), b64);

    const QByteArrayList uu = sample("encoders/photo.uu").split('\n');
    // The first line must be a begin line that names the file.
    ASSERT_TRUE(IsUUBeginLine(uu.first()));
    EXPECT_EQ(UUBeginFileName(uu.first()), QByteArray("photo.jpg"));
    QByteArray fromUU;
    // Data lines run from the line after the begin line up to "end"; if "end" is missing, the loop
    // stops at the last line.
    for (qsizetype i = 1; i < uu.size() && uu[i] != "end"; ++i)
        fromUU += DecodeUULine(uu[i]);
    EXPECT_EQ(fromUU, photo);

    const QByteArray text = sample("encoders/wikipedia.txt");
    QByteArrayList qp = sample("encoders/wikipedia.qp").split('\n');
    // The file ends with LF, so the split leaves an empty last element that would otherwise decode
    // as one more CR LF.
    qp.removeLast(); // after the final line end
    // DecodeLines ends each hard line with CR LF, so the LF sample is compared in that form.
    const QByteArray crlfText = QByteArray(text).replace("\n", "\r\n");
    EXPECT_EQ(TQuotedPrintable::DecodeLines(qp), crlfText);
    // Encoding in the default mode and decoding again must give the same CR LF form as the
    // reference encoding.
    EXPECT_EQ(TQuotedPrintable::DecodeLines(TQuotedPrintable::EncodeBytes(text)), crlfText);
}

// Splits on LF and drops one CR from each line. It stops at the first empty line, which ends the
// header. Continuation lines stay as separate entries, and a text with no empty line gives all its
// lines.
QByteArrayList headerBlock(const QByteArray &message) {
    QByteArrayList headers;
    for (QByteArray line : message.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty())
            break;
        headers.append(line);
    }
    return headers;
}

TEST(SampleFiles, HeadersOfRealMessages) {
    const QByteArrayList japanese = headerBlock(sample("messages/japanese.txt"));
    ASSERT_FALSE(japanese.isEmpty()) << mimeDir().toStdString();
    // The encoded-word subject must come back decoded as UTF-8 bytes.
    EXPECT_EQ(GetHeaderValue(japanese, "Subject"),
              QStringLiteral("日本語メールテスト (testing Japanese emails)").toUtf8());

    const QByteArrayList report = headerBlock(sample("messages/delivery-status.txt"));
    QByteArrayList to;
    // Addresses are appended to the caller's list, which starts empty here.
    GetHeaderAddresses(report, "To", to);
    EXPECT_TRUE(to.isEmpty()) << to.join('|').constData(); // an empty group and a comment
    // The boundary holds '=' and '/', so the value must be read in full from the parameter.
    EXPECT_EQ(GetParameter("boundary", GetHeaderValue(report, "Content-Type")),
              QByteArray("A41C7.838631588=_/mm1"));

    const QByteArrayList epilogue = headerBlock(sample("messages/epilogue.txt"));
    EXPECT_EQ(GetParameter("boundary", GetHeaderValue(epilogue, "Content-Type")),
              QByteArray("NutNews,-a-nntpmtsonsguinrcfas,-boundary"));

    const QByteArrayList flowed = headerBlock(sample("messages/issue1130.txt"));
    EXPECT_EQ(GetParameter("charset", GetHeaderValue(flowed, "Content-Type")),
              QByteArray("iso-8859-1"));

    // Every header of every sample reads as valid UTF-8, and every address
    // text parses or fails with the one known error.
    QDirIterator it(mimeDir() + QStringLiteral("/messages"), QDir::Files);
    // Every file in the messages folder, not only the ones named above.
    while (it.hasNext()) {
        const QByteArrayList headers = headerBlock(TestEnv::readFile(it.next()));
        for (const QByteArray &line : headers) {
            const qsizetype colon = line.indexOf(':');
            // Lines with no colon, with the colon first, or starting with a blank are skipped.
            // Only the first line of each header gives a name.
            if (colon <= 0 || line.startsWith(' ') || line.startsWith('\t'))
                continue;
            const QByteArray name = line.left(colon);
            EXPECT_TRUE(IsValidUtf8(GetHeaderValue(headers, name))) << name.constData();
            QByteArrayList addresses;
            GetHeaderAddresses(headers, name, addresses);
            for (const QByteArray &address : addresses) {
                QByteArray n;
                QByteArray a;
                try {
                    // Any Exception from ParseAddress is caught, so only another kind of exception
                    // or a crash fails the test here.
                    ParseAddress(address, n, a);
                } catch (const Exception &) {
                }
            }
        }
    }
}

} // namespace
