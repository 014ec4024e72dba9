#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QStringList>
#include <QTimer>

class QTextEdit;

// Puts merged lines into a text box that is only looked at, never read by
// the program (the preview's body display). Laying out a formatted box
// costs several milliseconds, far more than the merge, so the box follows
// the lines only as fast as anyone can see them: at once when it is shown
// and was not refreshed within the interval, otherwise when the interval
// ends, or when it is next shown. A send run that merges hundreds of
// records a second therefore refreshes it a few times a second, and a
// single move of the slider shows its record at once.
class PreviewDisplay : public QObject {
public:
    explicit PreviewDisplay(QTextEdit *box, int intervalMs = 50);

    void setLines(const QStringList &lines);
    // Shows the last lines now.
    void flush();
    bool pending() const { return m_pending; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QTextEdit *m_box;
    int m_intervalMs;
    QStringList m_lines;
    bool m_pending = false;
    QTimer m_timer;
    QElapsedTimer m_sinceShown;
};
