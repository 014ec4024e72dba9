#pragma once

#include <QStringList>

class QPlainTextEdit;
class QTextEdit;

// The line lists of the text controls, as the template file, the merge and
// the send run see them.

// The body editor's lines. While its word wrap is on, a paragraph wider
// than the editor is several lines, one per displayed line in the editor's
// width and font (a line broken after a blank keeps the blank); with word
// wrap off, one line per paragraph. A forced line break (Shift+Enter) ends
// a line either way. An empty editor has no lines.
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
