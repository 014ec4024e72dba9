/*
 * Checks a template and the open mailing list before a send run, in two steps. scan() reads the
 * template texts once for tags that no field fills. It then walks every record through
 * GetRecordAt, merging only To, CC, BCC and the attachment path, and notes bad addresses, repeated
 * recipients and missing attachment files by record number. report() cuts that scan to a range of
 * records and a number of samples, and PreflightProblem::text and PreflightReport::lines turn the
 * result into sentences. isAddress and unknownTags are the per-text tests scan relies on, and
 * inputFor builds scan's input from a template.
 */
#include "sendrun/Preflight.h"

#include "maillist/DataSet.h"
#include "maillist/StrGrid.h"
#include "merge/MergeEngine.h"
#include "sendrun/MergedRecord.h"

#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

#include <algorithm>

namespace {

// "records 2, 5, 9 and 12 more" / "record 4".
QString recordList(const QList<int> &records, int count) {
    // The word "record" or "records" follows `count`, not the list's size, because `records` holds
    // only the samples; the rest is given as a number.
    QStringList numbers;
    for (int r : records)
        numbers.append(QString::number(r));
    QString text = (count == 1 ? QStringLiteral("record ") : QStringLiteral("records ")) +
                   numbers.join(QStringLiteral(", "));
    if (count > records.size())
        text += QStringLiteral(" and %1 more").arg(count - records.size());
    return text;
}

// With examples {"<<A>>", "<<B>>"} and count 4 this gives "<<A>>, <<B>> and 2 more".
QString moreOf(const QStringList &examples, int count) {
    QString text = examples.join(QStringLiteral(", "));
    if (count > examples.size())
        text += QStringLiteral(" and %1 more").arg(count - examples.size());
    return text;
}

// Used only for a dot-string local part, where one blank or control character anywhere rejects the
// address.
bool isBlankOrControl(QChar c) {
    return c.isSpace() || c.category() == QChar::Other_Control;
}

// An address literal passes with anything between the brackets; only "[]" itself is refused.
bool isDomain(QStringView domain) {
    if (domain.isEmpty())
        return false;
    // An address literal: "[192.0.2.1]" or "[IPv6:...]" (RFC 5321 4.1.3).
    if (domain.startsWith(u'[') && domain.endsWith(u']'))
        return domain.size() > 2;
    // Each dot-separated label must be non-empty, so "a..b", ".a" and "a." fail. A label may not
    // begin or end with a hyphen. Letters, digits, hyphens and any non-ASCII character pass, while
    // "_" or a blank fails.
    for (QStringView label : domain.split(u'.')) {
        if (label.isEmpty() || label.startsWith(u'-') || label.endsWith(u'-'))
            return false;
        for (QChar c : label)
            if (!(c.isLetterOrNumber() || c == u'-' || c.unicode() > 0x7F))
                return false;
    }
    return true;
}

bool isLocalPart(QStringView local) {
    // The length is counted in UTF-16 units, with at most 256 allowed.
    if (local.isEmpty() || local.size() > 64 * 4)
        return false;
    // A quoted local part accepts anything between its quotes except control characters, so
    // blanks, "@" and punctuation pass there.
    if (local.size() >= 2 && local.startsWith(u'"') && local.endsWith(u'"')) {
        for (QChar c : local.mid(1, local.size() - 2))
            if (c.category() == QChar::Other_Control)
                return false;
        return true;
    }
    // A dot-string: atoms joined by single dots.
    if (local.startsWith(u'.') || local.endsWith(u'.') || local.contains(u".."))
        return false;
    // Together with the dot checks above, these characters and any blank or control character are
    // refused in an unquoted local part.
    static const QString specials = QStringLiteral("()<>[]:;@\\,\"");
    for (QChar c : local)
        if (isBlankOrControl(c) || specials.contains(c))
            return false;
    return true;
}

} // namespace

// The split is at the last "@", so a quoted local part may hold one: "\"a@b\"@example.org" gives
// the domain "example.org". at <= 0 covers both a missing "@" (-1) and an empty local part (0).
bool Preflight::isAddress(const QString &text) {
    const QString t = text.trimmed();
    const qsizetype at = t.lastIndexOf(u'@');
    if (at <= 0)
        return false;
    return isLocalPart(QStringView(t).left(at)) && isDomain(QStringView(t).mid(at + 1));
}

QStringList Preflight::unknownTags(const QString &text, const QStringList &fieldTags) {
    // Without "<<" no tag can be written, so the scan is skipped.
    if (!text.contains(QLatin1StringView("<<")))
        return {};
    // Take the known tags out first (as the merge would find them, in any
    // ASCII letter case), leaving a mark that cannot form a tag with its
    // neighbours; what still looks like a tag is one no field fills. A name
    // with blanks at either end ("a << b >> c") is ordinary text.
    QString rest = text;
    for (const QString &tag : fieldTags)
        rest = Replace_Field(rest, tag, QStringLiteral("\x1f"));
    // The name may not contain "<", ">" or the mark, so a match never spans a removed tag. In
    // "<<A<<B>>" only "<<B>>" matches.
    static const QRegularExpression tagPattern(QStringLiteral("<<([^<>\\x1f]+)>>"));
    QStringList found;
    for (auto it = tagPattern.globalMatch(rest); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QString name = m.captured(1);
        if (name.front().isSpace() || name.back().isSpace())
            continue;
        // The whole tag is reported as written, brackets and letter case included.
        found.append(m.captured(0));
    }
    return found;
}

PreflightScan Preflight::scan(const PreflightInput &input) {
    PreflightScan out;
    out.listWarnings = input.listWarnings;

    QStringList fieldTags;
    TDataSet *list = input.list;
    // With a null or closed list there are no field tags and no records, so every tag in the
    // template is reported as unknown.
    const bool hasRecords = list && list->Active();
    if (hasRecords) {
        // A negative fieldCount takes all fields; otherwise it is clamped to the list, so 10 on a
        // 6-field list gives 6.
        const int n = input.fieldCount < 0 ? list->FieldCount()
                                           : std::clamp(input.fieldCount, 0, list->FieldCount());
        for (int i = 0; i < n; ++i) {
            fieldTags.append(Merge_Tag(list->Field(i)->DisplayName()));
        }
        out.recordCount = list->RecordCount();
    }

    // Tags are the template's: checked once, each reported once however
    // its letters are written, as the merge would compare them.
    QStringList seen;
    // The first spelling wins: "<<Name>>" in the subject and "<<NAME>>" in the body give one
    // entry, "<<Name>>".
    const auto addTags = [&](const QString &text) {
        for (const QString &tag : unknownTags(text, fieldTags)) {
            const QString upper = AsciiUpperCase(tag);
            if (!seen.contains(upper)) {
                seen.append(upper);
                out.unknownTags.append(tag);
            }
        }
    };
    // This order (subject, body lines, attachment) is the order of out.unknownTags.
    addTags(input.subject);
    for (const QString &line : input.body)
        addTags(line);
    addTags(input.attachment);

    // Per record only To, CC, BCC and the attachment path matter, so this
    // is Merge_Fields narrowed to them: each field in list order replaces
    // its tag in the path, and the special fields set the addresses. A value
    // is decoded only when its field is special or its tag is in the path
    // as it stands (Replace_Field changes nothing otherwise), which keeps a
    // long list quick.
    enum class Special { None, To, CC, BCC };
    struct UsedField {
        size_t valueIndex; // in the dataset's record buffer
        QString tag;
        Special special;
    };
    std::vector<UsedField> used;
    // One entry per field taking part, in list order, so later fields see the path that earlier
    // ones left.
    for (qsizetype i = 0; i < fieldTags.size(); ++i) {
        const QString &tag = fieldTags[i];
        // The special fields are recognised by their upper-cased tag only.
        const Special special = tag == QLatin1StringView("<<EMAILID>>") ? Special::To
                                : tag == QLatin1StringView("<<CC>>")    ? Special::CC
                                : tag == QLatin1StringView("<<BCC>>")   ? Special::BCC
                                                                        : Special::None;
        used.push_back({size_t(list->Field(int(i))->Index()), tag, special});
    }

    // Keyed by the merged path, so a path shared by many records reaches the file system or
    // input.fileExists only once.
    QHash<QString, bool> exists;
    const auto fileExists = [&](const QString &path) {
        auto it = exists.constFind(path);
        if (it == exists.constEnd())
            it = exists.insert(path, input.fileExists ? input.fileExists(path)
                                                      : QFileInfo(path).isFile());
        return *it;
    };

    // The tags are upper-case, so they are searched for in an upper-cased copy of the path; this
    // finds a tag in any letter case, as the merge does.
    const QString pathUpper = AsciiUpperCase(input.attachment);
    QHash<QString, int> lastWithTo;
    lastWithTo.reserve(out.recordCount);
    // Every entry starts at 0, so a record with an empty To, or one not reached, has no earlier
    // record.
    out.previousSameTo.assign(size_t(out.recordCount), 0);
    TRecordBuffer buffer;
    for (int index = 0; index < out.recordCount; ++index) {
        const int n = index + 1;
        // When a record cannot be read, checking stops; later records are reported for nothing.
        if (!list->GetRecordAt(index, buffer))
            break;
        // Every record starts from empty addresses, as the preview does.
        MergeTexts texts;
        texts.attachment = input.attachment;
        QString upper = pathUpper;
        for (const UsedField &f : used) {
            const bool inPath = upper.contains(f.tag);
            if (!inPath && f.special == Special::None)
                continue;
            // A field whose index lies past the record's values merges as an empty value.
            const QString value = Merge_Value(f.valueIndex < buffer.values.size()
                                                  ? TextFromBytes(buffer.values[f.valueIndex])
                                                  : QString());
            if (inPath) {
                texts.attachment = Replace_Field(texts.attachment, f.tag, value);
                // Recomputed after each replacement, so later fields test the path as it now
                // stands, including text an earlier value put in.
                upper = AsciiUpperCase(texts.attachment);
            }
            if (f.special == Special::To)
                texts.to = value;
            else if (f.special == Special::CC)
                texts.cc = value;
            else if (f.special == Special::BCC)
                texts.bcc = value;
        }

        // Records are visited in order, so badAddress stays ascending, as report's binary search
        // needs.
        if (!isAddress(texts.to))
            out.badAddress.push_back(n);
        // The key is trimmed and case-folded. An empty To is not a duplicate; it is already a bad
        // address.
        const QString key = texts.to.trimmed().toCaseFolded();
        if (!key.isEmpty()) {
            // A new key starts at 0. If records 3 and 7 share an address, previousSameTo[6]
            // becomes 3 and the key then holds 7.
            int &last = lastWithTo[key];
            out.previousSameTo[size_t(index)] = last;
            last = n;
        }
        // An empty merged path means no attachment. missingPaths grows with missingFile, so their
        // indices match.
        if (!texts.attachment.isEmpty() && !fileExists(texts.attachment)) {
            out.missingFile.push_back(n);
            out.missingPaths.append(texts.attachment);
        }
    }
    return out;
}

// The range is clamped to 1..recordCount; a range left empty reports only the tags and the
// warnings.
PreflightReport Preflight::report(const PreflightScan &scan, int first, int last, int samples) {
    PreflightReport out;
    first = std::max(first, 1);
    last = std::min(last, scan.recordCount);

    // Unknown tags belong to the template, not to records, so they are reported whatever the
    // range.
    if (!scan.unknownTags.isEmpty())
        out.problems.append({PreflightKind::UnknownTag,
                             int(scan.unknownTags.size()),
                             {},
                             scan.unknownTags.mid(0, samples)});

    // The entries of a sorted record list inside the range.
    const auto inRange = [&](const std::vector<int> &records, PreflightKind kind,
                             const QStringList *paths) {
        if (last < first)
            return;
        // Both bounds rely on the list being ascending. With {2, 5, 9, 40} and range 3..20, from
        // points at 5 and to at 40, giving a count of 2.
        const auto from = std::lower_bound(records.begin(), records.end(), first);
        const auto to = std::upper_bound(from, records.end(), last);
        if (from == to)
            return;
        PreflightProblem p{kind, int(to - from), {}, {}};
        for (auto it = from; it != to && p.records.size() < samples; ++it) {
            p.records.append(*it);
            if (paths)
                p.examples.append(paths->at(it - records.begin()));
        }
        out.problems.append(p);
    };
    inRange(scan.badAddress, PreflightKind::BadAddress, nullptr);

    PreflightProblem dup{PreflightKind::DuplicateRecipient, 0, {}, {}};
    for (int n = first; n <= last; ++n) {
        // A record counts only when its previous same-To record is inside the range. If records 3
        // and 7 share an address, the range 5..10 does not count 7, but the range 1..10 does.
        if (scan.previousSameTo[size_t(n - 1)] >= first) {
            ++dup.count;
            if (dup.records.size() < samples)
                dup.records.append(n);
        }
    }
    if (dup.count > 0)
        out.problems.append(dup);

    inRange(scan.missingFile, PreflightKind::MissingAttachment, &scan.missingPaths);

    // Like the tags, the list's warnings are not tied to records and are reported whatever the
    // range.
    if (!scan.listWarnings.isEmpty())
        out.problems.append({PreflightKind::ListEndedEarly,
                             int(scan.listWarnings.size()),
                             {},
                             scan.listWarnings.mid(0, samples)});
    return out;
}

QString PreflightProblem::text() const {
    switch (kind) {
    case PreflightKind::UnknownTag:
        return (count == 1 ? QStringLiteral("1 tag matches no field: ")
                           : QStringLiteral("%1 tags match no field: ").arg(count)) +
               moreOf(examples, count);
    case PreflightKind::BadAddress:
        return (count == 1 ? QStringLiteral("1 record has")
                           : QStringLiteral("%1 records have").arg(count)) +
               QStringLiteral(" an EMAILID that is empty or not an address: ") +
               recordList(records, count);
    case PreflightKind::DuplicateRecipient:
        return (count == 1 ? QStringLiteral("1 record repeats")
                           : QStringLiteral("%1 records repeat").arg(count)) +
               QStringLiteral(" the address of an earlier record: ") + recordList(records, count);
    // Only the first sample path is shown after the record numbers.
    case PreflightKind::MissingAttachment:
        return (count == 1 ? QStringLiteral("1 record names")
                           : QStringLiteral("%1 records name").arg(count)) +
               QStringLiteral(" an attachment that does not exist: ") + recordList(records, count) +
               (examples.isEmpty() ? QString()
                                   : QStringLiteral(" (") + examples.front() + QStringLiteral(")"));
    case PreflightKind::ListEndedEarly:
        // Warnings are whole causes, so they are joined with "; " rather than commas.
        return QStringLiteral("The list was not read to its end: ") +
               examples.join(QStringLiteral("; ")) +
               (count > examples.size()
                    ? QStringLiteral(" and %1 more").arg(count - examples.size())
                    : QString());
    }
    // Reached only for a kind outside PreflightKind.
    return {};
}

QStringList PreflightReport::lines() const {
    QStringList out;
    for (const PreflightProblem &p : problems)
        out.append(p.text());
    return out;
}

PreflightInput Preflight::inputFor(TDataSet *list, int fieldCount, const MessageTemplate &tmpl,
                                   const QStringList &listWarnings) {
    PreflightInput in;
    in.list = list;
    in.fieldCount = fieldCount;
    in.subject = tmpl.subject;
    in.body = tmpl.body;
    in.attachment = tmpl.attachment;
    in.listWarnings = listWarnings;
    // A box with several paths gets its own test: the merged text is split at ";", and every
    // non-empty trimmed part must be a file, so "a.pdf; ;b.pdf" checks two paths. A single path
    // keeps the default test of the whole merged text.
    if (in.attachment.contains(u';'))
        in.fileExists = [](const QString &merged) {
            for (const QString &part : merged.split(u';')) {
                const QString path = part.trimmed();
                if (!path.isEmpty() && !QFileInfo(path).isFile())
                    return false;
            }
            return true;
        };
    return in;
}

QString Preflight::missingImagesLine(const QStringList &missing) {
    if (missing.isEmpty())
        return {};
    // {"a.png", "b.png"} gives "2 images the message shows do not exist: a.png, b.png".
    return missing.size() == 1
               ? QStringLiteral("1 image the message shows does not exist: ") + missing.first()
               : QStringLiteral("%1 images the message shows do not exist: %2")
                     .arg(missing.size())
                     .arg(missing.join(QStringLiteral(", ")));
}
