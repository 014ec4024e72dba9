// The cost of one record's Markdown message: a template of about 5 KB
// (headings, paragraphs, lists, links, 40 merge tags, two of them with a
// default) with two local images, merged with a record of 10 fields,
// rendered, given its plain twin and built into a message with the images
// in multipart/related, then encoded as the SMTP client would. Target: at
// most 2 ms per record on one core.
//
//   bench_merge_markdown [RECORDS]   (default 10000)
#include "compose/RichMessage.h"
#include "mail/message/Message.h"
#include "mail/message/MessageEncoder.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

int main(int argc, char *argv[]) {
    const int records = argc > 1 ? std::atoi(argv[1]) : 10000;
    QTemporaryDir dir;
    for (const char *name : {"logo.png", "sign.png"}) {
        QFile image(dir.filePath(QLatin1String(name)));
        if (!image.open(QIODevice::WriteOnly))
            return 1;
        image.write(QByteArray(6000, 'i')); // a small logo's size
    }
    RichTemplate t;
    t.format = BodyFormat::Markdown;
    t.subject = QStringLiteral("News for <<FIELD1>>");
    t.body << QStringLiteral("![logo](logo.png)") << QString()
           << QStringLiteral("# Hello <<FIELD0|friend>>") << QString();
    for (int p = 0; t.body.join(u'\n').size() < 5000; ++p) {
        t.body << QStringLiteral("## Part %1 for <<FIELD%2>>").arg(p).arg(p % 10) << QString()
               << QStringLiteral("Dear **<<FIELD%1>>**, this paragraph tells about *our* offer "
                                 "number %2 and [its page](https://example.com/o/%2?r=<<FIELD3>>).")
                      .arg(p % 10)
                      .arg(p)
               << QString() << QStringLiteral("- first point of part %1").arg(p)
               << QStringLiteral("- second point, for <<FIELD%1>>").arg((p + 4) % 10) << QString();
    }
    t.body << QStringLiteral("Regards, <<FIELD9|the team>>") << QStringLiteral("![sign](sign.png)");
    t.attachments = QString();
    t.unsubscribe = QStringLiteral("<https://example.com/leave/<<FIELD3>>>");

    QList<MergeField> fields;
    for (int f = 0; f < 10; ++f)
        fields.append({QStringLiteral("Field%1").arg(f), QStringLiteral("value & <%1>").arg(f)});

    QElapsedTimer clock;
    clock.start();
    qsizetype checksum = 0;
    for (int r = 0; r < records; ++r) {
        fields[3].value = QString::number(r);
        TmsMessage message;
        message.Sender().setAddress("from@example.com");
        message.Recipients().AddAddress("to@example.com", {});
        const BuildReport report = Fill_Message(message, Merge_Rich(t, fields), dir.path());
        if (!report.missingImages.isEmpty())
            return 1;
        checksum += EncodeMessage(message).size();
    }
    const double millis = double(clock.nsecsElapsed()) / 1e6 / records;
    std::printf("Markdown message of %lld bytes with two images, merged, built and encoded: "
                "%.3f ms per record (%d records, checksum %lld)\n",
                static_cast<long long>(t.body.join(u'\n').size()), millis, records,
                static_cast<long long>(checksum));
    return 0;
}
