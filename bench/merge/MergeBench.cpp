// The cost of merging one record: a template of a subject and 100 body
// lines, a third of them holding one merge tag, and a record of 10 fields.
// A send run merges every record before it sends it, so this adds to the
// time of every message.
//
//   bench_merge_record [RECORDS]   (default 20000)
#include "merge/MergeEngine.h"

#include <QElapsedTimer>

#include <cstdio>
#include <cstdlib>

int main(int argc, char *argv[]) {
    const int records = argc > 1 ? std::atoi(argv[1]) : 20000;
    QList<MergeField> fields;
    for (int f = 0; f < 10; ++f)
        fields.append({QStringLiteral("Field%1").arg(f), QStringLiteral("value number %1").arg(f)});
    MergeTexts letter;
    letter.subject = QStringLiteral("Hello <<FIELD1>>, about <<field2>>");
    for (int l = 0; l < 100; ++l) {
        QString line = QStringLiteral("Line %1 of the letter,").arg(l);
        if (l % 3 == 0)
            line += QStringLiteral(" dear <<FIELD%1>>, more words follow to the end").arg(l % 10);
        else
            line += QStringLiteral(" plain words only, no merge tag on this line at all");
        letter.body.append(line);
    }
    QElapsedTimer clock;
    clock.start();
    qsizetype checksum = 0;
    for (int r = 0; r < records; ++r) {
        MergeTexts texts = letter;
        Merge_Fields(fields, texts);
        checksum += texts.subject.size() + texts.body.front().size();
    }
    const double micros = double(clock.nsecsElapsed()) / 1e3 / records;
    std::printf("merge of one record (10 fields, subject and 100 lines, 36 tags): %.1f us "
                "(%d records, checksum %lld)\n",
                micros, records, static_cast<long long>(checksum));
    return 0;
}
