#include "ListFormat.h"

#include <QFile>
#include <QStringDecoder>

#include <algorithm>
#include <vector>

namespace {

constexpr qsizetype kSampleSize = 64 * 1024;
constexpr int kSampleRecords = 50;

// Fields per record of the sample split by `div`; the last record is left
// out when the sample was cut inside it (no line end after it).
std::vector<int> fieldCounts(const QByteArray &sample, char div, bool cut) {
    std::vector<int> counts;
    const qsizetype n = sample.size();
    qsizetype p = 0;
    while (p < n && int(counts.size()) < kSampleRecords) {
        int fields = 1;
        bool atFieldStart = true;
        bool inQuoted = false;
        bool ended = false;
        for (; p < n; ++p) {
            const char c = sample[p];
            if (inQuoted) {
                if (c == '"') {
                    if (p + 1 < n && sample[p + 1] == '"')
                        ++p;
                    else
                        inQuoted = false;
                }
                continue;
            }
            if (c == '\r' || c == '\n') {
                p += (c == '\r' && p + 1 < n && sample[p + 1] == '\n') ? 2 : 1;
                ended = true;
                break;
            }
            if (c == div) {
                ++fields;
                atFieldStart = true;
                continue;
            }
            if (c == '"' && atFieldStart)
                inQuoted = true;
            atFieldStart = false;
        }
        if (!ended && cut)
            break; // cut by the sample's end
        counts.push_back(fields);
    }
    return counts;
}

} // namespace

ListFormat DetectListFormat(const QByteArray &sampleIn) {
    ListFormat format;
    QByteArray sample = sampleIn;
    // UTF-16 with its byte-order mark: the list is read as UTF-8.
    if (sample.startsWith("\xFF\xFE") || sample.startsWith("\xFE\xFF")) {
        QStringDecoder utf16(sample.startsWith("\xFF\xFE") ? QStringDecoder::Utf16LE
                                                           : QStringDecoder::Utf16BE);
        sample = "\xEF\xBB\xBF" + QString(utf16(QByteArrayView(sample).sliced(2))).toUtf8();
    }
    const bool bom = sample.startsWith("\xEF\xBB\xBF");
    if (bom)
        sample.remove(0, 3);

    if (!bom) {
        // Stateful: a sequence cut by the sample's end waits for bytes that
        // never come, and is not an error of the file.
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString text = decoder(sample);
        if (decoder.hasError())
            format.encoding = ListEncoding::Windows1252;
    }

    int bestMatching = 0;
    int bestFields = 0;
    for (const char div : kListDividers) {
        const std::vector<int> counts = fieldCounts(sample, div, sampleIn.size() >= kSampleSize);
        if (counts.empty() || counts[0] < 2)
            continue;
        const int matching = int(std::count(counts.begin(), counts.end(), counts[0]));
        if (matching > bestMatching || (matching == bestMatching && counts[0] > bestFields)) {
            bestMatching = matching;
            bestFields = counts[0];
            format.divider = div;
        }
    }
    return format;
}

ListFormat DetectListFormatOfFile(const QString &fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return DetectListFormat(file.read(kSampleSize));
}

QString ListEncodingName(ListEncoding encoding) {
    return encoding == ListEncoding::Windows1252 ? QStringLiteral("windows-1252")
                                                 : QStringLiteral("utf-8");
}
