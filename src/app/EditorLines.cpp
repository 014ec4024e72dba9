#include "app/EditorLines.h"

#include <QAbstractTextDocumentLayout>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>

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
    const QTextDocument *doc = editor->document();
    QStringList lines;
    if (IsEmpty(doc))
        return lines;
    lines.reserve(doc->blockCount());
    if (editor->lineWrapMode() == QTextEdit::NoWrap) {
        for (QTextBlock b = doc->firstBlock(); b.isValid(); b = b.next())
            AppendParagraph(lines, b.text());
        return lines;
    }
    // The document is laid out lazily; asking for the last block's place
    // lays out everything up to it in the editor's current width.
    doc->documentLayout()->blockBoundingRect(doc->lastBlock());
    for (QTextBlock b = doc->firstBlock(); b.isValid(); b = b.next()) {
        const QString text = b.text();
        const QTextLayout *layout = b.layout();
        const int count = layout ? layout->lineCount() : 0;
        if (count <= 1) {
            AppendParagraph(lines, text);
            continue;
        }
        for (int i = 0; i < count; ++i) {
            const QTextLine line = layout->lineAt(i);
            QString part = text.mid(line.textStart(), line.textLength());
            // The layout keeps a forced break at the end of its line.
            if (part.endsWith(kLineSeparator))
                part.chop(1);
            lines.append(part);
        }
    }
    return lines;
}

QStringList MemoLines(const QPlainTextEdit *memo) {
    const QTextDocument *doc = memo->document();
    QStringList lines;
    if (IsEmpty(doc))
        return lines;
    lines.reserve(doc->blockCount());
    for (QTextBlock b = doc->firstBlock(); b.isValid(); b = b.next())
        AppendParagraph(lines, b.text());
    return lines;
}

void SetMemoLines(QPlainTextEdit *memo, const QStringList &lines) {
    memo->setPlainText(lines.join(u'\n'));
}

void SetEditorLines(QTextEdit *editor, const QStringList &lines) {
    editor->setPlainText(lines.join(u'\n'));
}
