#include "app/EditorLines.h"

#include "app/MergeOutputs.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

namespace {

constexpr QChar kLineSeparator = QChar::LineSeparator; // Shift+Enter

bool IsEmpty(const QTextDocument *doc) {
    return doc->blockCount() == 1 && doc->firstBlock().length() <= 1;
}

// One paragraph's text, split at its forced line breaks.
void AppendParagraph(QStringList &lines, const QString &text) {
    if (!text.contains(kLineSeparator)) {
        lines.append(text);
        return;
    }
    for (const QStringView part : QStringView(text).split(kLineSeparator))
        lines.append(part.toString());
}

} // namespace

QStringList EditorLines(const QTextEdit *editor) {
    // The paragraphs, never the displayed lines: where the editor wraps
    // depends on the window's width, font and scale, and the message must
    // not (a break sent there would cut words and links in two).
    const QTextDocument *doc = editor->document();
    QStringList lines;
    if (IsEmpty(doc))
        return lines;
    lines.reserve(doc->blockCount());
    for (QTextBlock b = doc->firstBlock(); b.isValid(); b = b.next())
        AppendParagraph(lines, b.text());
    return lines;
}

QStringList MemoLines(const QPlainTextEdit *memo) {
    if (const auto *merge = qobject_cast<const TMergeMemo *>(memo))
        return merge->lines();
    return MemoDocumentLines(memo);
}

QStringList MemoDocumentLines(const QPlainTextEdit *memo) {
    const QTextDocument *doc = memo->document();
    QStringList lines;
    if (IsEmpty(doc))
        return lines;
    lines.reserve(doc->blockCount());
    for (QTextBlock b = doc->firstBlock(); b.isValid(); b = b.next())
        AppendParagraph(lines, b.text());
    return lines;
}

namespace {

// Replaces the lines that differ, in one edit; false when the number of
// lines differs (the caller then sets the whole text).
bool ReplaceChangedLines(QTextDocument *doc, const QStringList &lines) {
    if (doc->blockCount() != lines.size() || lines.isEmpty())
        return false;
    // A line holding a break of its own would become several paragraphs.
    for (const QString &line : lines)
        for (const QChar c : line)
            if (c == u'\n' || c == u'\r' || c == kLineSeparator || c == QChar::ParagraphSeparator)
                return false;
    QTextCursor cursor(doc);
    bool editing = false;
    qsizetype i = 0;
    for (QTextBlock b = doc->firstBlock(); b.isValid(); b = b.next(), ++i) {
        const QString &line = lines[i];
        if (b.text() == line)
            continue;
        if (!editing) {
            cursor.beginEditBlock();
            editing = true;
        }
        cursor.setPosition(b.position());
        cursor.setPosition(b.position() + b.length() - 1, QTextCursor::KeepAnchor);
        cursor.insertText(line);
    }
    if (editing)
        cursor.endEditBlock();
    return true;
}

} // namespace

void SetMemoLines(QPlainTextEdit *memo, const QStringList &lines) {
    if (auto *merge = qobject_cast<TMergeMemo *>(memo))
        merge->setLines(lines);
    else
        SetMemoDocumentLines(memo, lines);
}

void SetMemoDocumentLines(QPlainTextEdit *memo, const QStringList &lines) {
    if (memo->isUndoRedoEnabled() || !ReplaceChangedLines(memo->document(), lines))
        memo->setPlainText(lines.join(u'\n'));
}

void SetEditorLines(QTextEdit *editor, const QStringList &lines) {
    if (editor->isUndoRedoEnabled() || !ReplaceChangedLines(editor->document(), lines))
        editor->setPlainText(lines.join(u'\n'));
}
