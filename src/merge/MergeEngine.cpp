#include "MergeEngine.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

QChar AsciiUpper(QChar c) {
    return c >= u'a' && c <= u'z' ? QChar(c.unicode() - ('a' - 'A')) : c;
}

} // namespace

QString AsciiUpperCase(const QString &text) {
    QString result = text;
    for (QChar &c : result)
        c = AsciiUpper(c);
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

// Where `text` first holds `upperTag` in any ASCII letter case; -1 if nowhere.
qsizetype IndexOfIgnoringAsciiCase(QStringView text, QStringView upperTag) {
    const QChar first = upperTag.front();
    const bool letter = first >= u'A' && first <= u'Z';
    const qsizetype last = text.size() - upperTag.size();
    for (qsizetype at = 0; at <= last; ++at) {
        if (!letter) {
            // Tags begin with "<<": jump from one candidate to the next.
            at = text.indexOf(first, at);
            if (at < 0 || at > last)
                return -1;
        } else if (AsciiUpper(text[at]) != first) {
            continue;
        }
        qsizetype i = 1;
        while (i < upperTag.size() && AsciiUpper(text[at + i]) == upperTag[i])
            ++i;
        if (i == upperTag.size())
            return at;
    }
    return -1;
}

QString Reversed(const QString &text) {
    QString reversed = text;
    std::reverse(reversed.begin(), reversed.end());
    return reversed;
}

} // namespace

// Values that cannot form the tag with their neighbours (nearly all) are
// put in by one forward pass. For the others the text is scanned once from
// the left: `out` holds what lies before the scan point and holds no whole
// tag; `pending` holds the rest in reverse, so that putting a value back in
// front of the scan point is an append. Each step finds the leftmost
// occurrence still to come: one that starts in the last characters of `out`
// and ends in `pending`, or else the first one wholly in `pending`. This
// replaces occurrences in the same order as searching again from the start
// after every replacement, without moving the rest of the text each time.
QString Replace_Field(const QString &text, const QString &tag, const QString &value) {
    // Most lines hold no tag: find that out without an upper-cased copy.
    const qsizetype first = tag.isEmpty() ? -1 : IndexOfIgnoringAsciiCase(text, tag);
    if (first < 0)
        return text;
    const qsizetype tagSize = tag.size();
    // The usual value can never form the tag with its neighbours: it holds
    // neither the tag's first nor its last character, so a tag overlapping
    // it would have to hold all of it between them. Then the next tag is
    // always the next one of the text itself, after the one replaced.
    const auto holds = [&value](QChar upperChar) {
        return IndexOfIgnoringAsciiCase(value, QStringView(&upperChar, 1)) >= 0;
    };
    const bool mayFormTag =
        holds(tag.front()) || holds(tag.back()) ||
        (tagSize >= 2 && value.size() <= tagSize - 2 &&
         QStringView(tag).sliced(1, tagSize - 2).contains(AsciiUpperCase(value)));
    if (!mayFormTag) {
        QString out;
        out.reserve(text.size() + value.size());
        qsizetype from = 0;
        for (qsizetype at = first; at >= 0;) {
            out += QStringView(text).sliced(from, at - from);
            out += value;
            from = at + tagSize;
            const qsizetype next = IndexOfIgnoringAsciiCase(QStringView(text).sliced(from), tag);
            at = next < 0 ? -1 : from + next;
        }
        out += QStringView(text).sliced(from);
        return out;
    }
    const QString upper = AsciiUpperCase(text);
    const QString upperValue = AsciiUpperCase(value);
    const QString reversedTag = Reversed(tag);
    const QString reversedValue = Reversed(value);
    const QString reversedUpperValue = Reversed(upperValue);
    const bool selfContaining = upperValue.contains(tag);
    // Some values that do not hold the tag still form it again and again
    // with their neighbours, growing the text without end. Past this size
    // such a value is treated like a self-containing one.
    const qsizetype growthLimit = 64 * (text.size() + value.size()) + (1 << 20);

    QString out = text.left(first);
    QString outUpper = upper.left(first);
    QString pending = Reversed(text.sliced(first));
    QString pendingUpper = Reversed(upper.sliced(first));
    qsizetype barrier = 0; // no tag may start before this point of `out`
    while (!pending.isEmpty()) {
        qsizetype start = -1; // of the next occurrence, counted from the start of `out`
        const qsizetype from = qMax(barrier, out.size() - tagSize + 1);
        if (from < out.size()) {
            // Fewer than tagSize characters of `pending`: whatever the
            // window holds starts in `out`.
            const qsizetype ahead = qMin(pending.size(), tagSize - 1);
            const QString window = outUpper.sliced(from) + Reversed(pendingUpper.last(ahead));
            const qsizetype at = window.indexOf(tag);
            if (at >= 0)
                start = from + at;
        }
        if (start < 0) {
            const qsizetype j = pendingUpper.lastIndexOf(reversedTag);
            if (j < 0) {
                out.append(Reversed(pending));
                return out;
            }
            start = out.size() + pending.size() - j - tagSize;
        }
        // Move the text up to the occurrence's end over, then drop the tag.
        const qsizetype move = start + tagSize - out.size();
        out.append(Reversed(pending.last(move)));
        outUpper.append(Reversed(pendingUpper.last(move)));
        pending.chop(move);
        pendingUpper.chop(move);
        out.truncate(start);
        outUpper.truncate(start);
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

QString Resolve_Defaults(const QString &text, const QList<MergeField> &fields) {
    if (!text.contains(u'|'))
        return text;
    static const QRegularExpression tagWithDefault(
        QStringLiteral("<<([^<>|\\r\\n]*)\\|([^\\r\\n]*?)>>"));
    QString out;
    qsizetype from = 0;
    for (auto it = tagWithDefault.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(text).sliced(from, m.capturedStart() - from);
        from = m.capturedEnd();
        const QString name = m.captured(1);
        const QString tag = Merge_Tag(name);
        // The first field of that tag is the one whose value the merge puts in.
        const auto field = std::find_if(fields.cbegin(), fields.cend(), [&](const MergeField &f) {
            return Merge_Tag(f.displayName) == tag;
        });
        if (field != fields.cend() && !Merge_Value(field->value).isEmpty())
            out += QStringLiteral("<<") + name + QStringLiteral(">>");
        else
            out += m.capturedView(2);
    }
    out += QStringView(text).sliced(from);
    return out;
}

QString Merge_Text(const QList<MergeField> &fields, const QString &text) {
    QString out = Resolve_Defaults(text, fields);
    for (const MergeField &field : fields)
        out = Replace_Field(out, Merge_Tag(field.displayName), Merge_Value(field.value));
    return out;
}

void Merge_Fields(const QList<MergeField> &fields, MergeTexts &texts) {
    texts.subject = Resolve_Defaults(texts.subject, fields);
    texts.attachment = Resolve_Defaults(texts.attachment, fields);
    for (QString &line : texts.body)
        line = Resolve_Defaults(line, fields);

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
