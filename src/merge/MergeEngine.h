#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The merge engine: puts a record's values into the message template.
//
// A field's merge tag is "<<", its display name and ">>", upper-cased in the
// ASCII letters only. Wherever a tag stands in the subject, the attachment
// path or a body line (in any ASCII letter case), the field's value takes
// its place. EMAILID, CC and BCC also give the message's addresses.

// One field of the current record, in list order.
struct MergeField {
    QString displayName;
    QString value; // the value as text

    bool operator==(const MergeField &) const = default;
};

// The working texts of one merge, loaded from the template by the caller,
// and the three address outputs.
struct MergeTexts {
    QString subject;
    QString attachment;
    QStringList body;
    QString to;
    QString cc;
    QString bcc;
};

// Upper-cases the ASCII letters a to z only; every other character stays.
QString AsciiUpperCase(const QString &text);

// "<<" + display name + ">>", ASCII upper-cased.
QString Merge_Tag(const QString &displayName);

// The value as merged: cut before its first carriage return.
QString Merge_Value(const QString &value);

// Replaces every occurrence of `tag` (expected in upper case) in `text`,
// compared ignoring ASCII letter case, by `value`, leftmost first. After
// each replacement the search starts again from the beginning, so an
// occurrence that the inserted value forms with its neighbours is replaced
// too. A value that holds the tag itself would make that rule loop for ever,
// so for such a value the search resumes after the inserted copy instead.
QString Replace_Field(const QString &text, const QString &tag, const QString &value);

// Tags with a default, "<<NAME|text>>": where the record's field NAME (any
// ASCII letter case) has a non-empty merged value the tag becomes "<<NAME>>",
// for the ordinary merge to replace; where the field is empty or absent it
// becomes the text after "|". The default runs to the first ">>" and holds
// no line break; the name holds no "<", ">" or "|". Text without "|" comes
// back unchanged.
QString Resolve_Defaults(const QString &text, const QList<MergeField> &fields);

// One text merged on its own, as the subject is: defaults, then every
// field's tag in list order.
QString Merge_Text(const QList<MergeField> &fields, const QString &text);

// Merges one record into `texts` in place: tags with a default are resolved
// first (Resolve_Defaults), then each field in list order
// replaces its tag in the subject, the attachment path and every body line
// (each line by itself), and the special fields set To, CC and BCC. An
// output whose field is missing keeps its previous value.
void Merge_Fields(const QList<MergeField> &fields, MergeTexts &texts);
