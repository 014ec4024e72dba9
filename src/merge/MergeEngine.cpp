#include "MergeEngine.h"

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

QString Replace_Field(const QString &text, const QString &tag, const QString &value) {
    if (tag.isEmpty())
        return text;
    QString result = text;
    QString upper = AsciiUpperCase(result); // kept in step with result
    const QString upperValue = AsciiUpperCase(value);
    const bool selfContaining = upperValue.contains(tag);
    // Some values that do not hold the tag still form it again and again
    // with their neighbours, growing the text without end. Past this size
    // such a value is treated like a self-containing one.
    const qsizetype growthLimit = 64 * (text.size() + value.size()) + (1 << 20);

    qsizetype from = 0;
    for (;;) {
        const qsizetype pos = upper.indexOf(tag, from);
        if (pos < 0)
            return result;
        result.replace(pos, tag.size(), value);
        upper.replace(pos, tag.size(), upperValue);
        if (selfContaining || result.size() > growthLimit) {
            from = pos + value.size();
        } else {
            // Starting again from the beginning finds nothing before this
            // point: any earlier occurrence would lie wholly in the text
            // before `pos`, which held none.
            from = qMax<qsizetype>(0, pos - tag.size() + 1);
        }
    }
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
