#include "app/MergeOutputs.h"

#include "app/EditorLines.h"

#include <utility>

namespace {

// A character the document turns into a paragraph or line break (or a
// frame mark): such a text does not read back as the lines it was set
// from, so it goes into the document at once.
bool HasBreak(const QStringList &lines) {
    for (const QString &line : lines)
        for (const QChar c : line)
            switch (c.unicode()) {
            case u'\n':
            case u'\r':
            case QChar::LineSeparator:
            case QChar::ParagraphSeparator:
            case 0xFDD0: // the beginning of a frame
            case 0xFDD1: // its end
                return true;
            default:
                break;
            }
    return false;
}

} // namespace

void TMergeLineEdit::setText(const QString &text) {
    if (isVisible()) {
        m_held.reset();
        QLineEdit::setText(text);
    } else {
        m_held = text;
    }
}

void TMergeLineEdit::showEvent(QShowEvent *event) {
    if (m_held)
        QLineEdit::setText(*std::exchange(m_held, std::nullopt));
    QLineEdit::showEvent(event);
}

QStringList TMergeMemo::lines() const {
    return m_held ? *m_held : MemoDocumentLines(this);
}

void TMergeMemo::setLines(const QStringList &lines) {
    if (isVisible() || HasBreak(lines)) {
        m_held.reset();
        writeDocument(lines);
    } else {
        // One empty line is an empty document, which has no lines.
        m_held = lines.size() == 1 && lines.front().isEmpty() ? QStringList() : lines;
    }
}

void TMergeMemo::writeDocument(const QStringList &lines) {
    SetMemoDocumentLines(this, lines);
}

void TMergeMemo::showEvent(QShowEvent *event) {
    if (m_held)
        writeDocument(*std::exchange(m_held, std::nullopt));
    QPlainTextEdit::showEvent(event);
}
