#pragma once

#include <QStringList>

class QPlainTextEdit;
class QTextEdit;

// The line lists of the text controls, as the template file, the merge and
// the send run see them.

// The body editor's lines: one per paragraph, whatever the editor's word
// wrap, width or scale (a paragraph wider than the editor is still one
// line; the mail encoder breaks long lines for the wire). A forced line
// break (Shift+Enter) ends a line too. An empty editor has no lines.
QStringList EditorLines(const QTextEdit *editor);

// A plain memo's lines, one per paragraph (it does not wrap); an empty
// memo has none. A merge memo (TMergeMemo) gives the lines it holds.
QStringList MemoLines(const QPlainTextEdit *memo);

// Sets the lines of a memo or editor as plain text, never as markup. When
// the number of lines stays, only the lines that differ are replaced (one
// record's message differs from the last one in its merged lines only),
// which keeps the cost of a merge low.
void SetMemoLines(QPlainTextEdit *memo, const QStringList &lines);
void SetEditorLines(QTextEdit *editor, const QStringList &lines);

// The same for the memo's document itself, past what a merge memo holds.
QStringList MemoDocumentLines(const QPlainTextEdit *memo);
void SetMemoDocumentLines(QPlainTextEdit *memo, const QStringList &lines);
