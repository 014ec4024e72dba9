#include "MergeEngine.h"

#include <algorithm>

QString AsciiUpperCase(const QString &text) {
    QString result = text;
    for (QChar &c : result) {
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - ('a' - 'A'));
    }
    return result;
}

QString Merge_Tag(const QString &displayName) {
    return AsciiUpperCase(QStringLiteral("<<") + displayName + QStringLiteral(">>"));
}

QString Merge_Value(const QString &value) {
    const qsizetype cr = value.indexOf(u'\r');
    return cr < 0 ? value : value.left(cr);
}

namespace {

QString Reversed(const QString &text) {
    QString reversed = text;
    std::reverse(reversed.begin(), reversed.end());
    return reversed;
}

} // namespace

// The text is scanned once from the left: `out` holds what lies before the
// scan point and holds no whole tag; `pending` holds the rest in reverse, so
// that putting a value back in front of the scan point is an append. The
// first tag to end is the leftmost, so this finds occurrences in the same
// order as searching again from the start after every replacement, without
// moving the rest of the text each time.
QString Replace_Field(const QString &text, const QString &tag, const QString &value) {
    if (tag.isEmpty())
        return text;
    const QString upper = AsciiUpperCase(text);
    const qsizetype first = upper.indexOf(tag);
    if (first < 0)
        return text;
    const QString upperValue = AsciiUpperCase(value);
    const QString reversedValue = Reversed(value);
    const QString reversedUpperValue = Reversed(upperValue);
    const bool selfContaining = upperValue.contains(tag);
    // Some values that do not hold the tag still form it again and again
    // with their neighbours, growing the text without end. Past this size
    // such a value is treated like a self-containing one.
    const qsizetype growthLimit = 64 * (text.size() + value.size()) + (1 << 20);
    const QChar tagEnd = tag.back();

    QString out = text.left(first);
    QString outUpper = upper.left(first);
    QString pending = Reversed(text.sliced(first));
    QString pendingUpper = Reversed(upper.sliced(first));
    qsizetype barrier = 0; // no tag may start before this point of `out`
    while (!pending.isEmpty()) {
        out.append(pending.back());
        outUpper.append(pendingUpper.back());
        pending.chop(1);
        pendingUpper.chop(1);
        const qsizetype pos = out.size() - tag.size();
        if (outUpper.back() != tagEnd || pos < barrier || !outUpper.endsWith(tag))
            continue;
        out.truncate(pos);
        outUpper.truncate(pos);
        if (selfContaining || out.size() + value.size() + pending.size() > growthLimit) {
            // Go on after the inserted copy.
            out.append(value);
            outUpper.append(upperValue);
            barrier = out.size();
        } else {
            // Scan the inserted value again, as a search from the start
            // would: it may form the tag with what lies around it.
            pending.append(reversedValue);
            pendingUpper.append(reversedUpperValue);
            barrier = 0;
        }
    }
    return out;
}

void Merge_Fields(const QList<MergeField> &fields, MergeTexts &texts) {
    static const QString emailTag = QStringLiteral("<<EMAILID>>");
    static const QString ccTag = QStringLiteral("<<CC>>");
    static const QString bccTag = QStringLiteral("<<BCC>>");

    for (const MergeField &field : fields) {
        const QString tag = Merge_Tag(field.displayName);
        const QString value = Merge_Value(field.value);
        texts.subject = Replace_Field(texts.subject, tag, value);
        texts.attachment = Replace_Field(texts.attachment, tag, value);
        if (tag == emailTag)
            texts.to = value;
        else if (tag == ccTag)
            texts.cc = value;
        else if (tag == bccTag)
            texts.bcc = value;
        for (QString &line : texts.body)
            line = Replace_Field(line, tag, value);
    }
}
