#pragma once

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStringList>

#include <optional>

// The preview page's controls are where the merge writes each record and
// where the send run reads it back. In a run they change for every record
// while the page is out of sight, and laying out texts nobody sees would
// cost more than the merge itself. These controls therefore hold a text set
// while they are hidden and lay it out when they are shown; reading them
// always gives the last text set. The window reaches them through these
// types (text(), setText() and clear() hide the base class's own).

class TMergeLineEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TMergeLineEdit(QWidget *parent = nullptr) : QLineEdit(parent) {}

    QString text() const { return m_held ? *m_held : QLineEdit::text(); }
    void setText(const QString &text);
    void clear() { setText(QString()); }

protected:
    void showEvent(QShowEvent *event) override;

private:
    std::optional<QString> m_held;
};

// A plain memo of lines, one per paragraph (the merged message body).
class TMergeMemo : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit TMergeMemo(QWidget *parent = nullptr) : QPlainTextEdit(parent) {}

    // The lines as they read back from the document: an empty memo has
    // none.
    QStringList lines() const;
    void setLines(const QStringList &lines);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void writeDocument(const QStringList &lines);

    std::optional<QStringList> m_held;
};
