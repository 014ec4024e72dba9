#pragma once

#include "app/DisplayThrottle.h"

#include <QString>
#include <QTextBrowser>

// The preview's rendered body for Markdown and HTML templates. It shows the
// merged HTML as a reader's mail program would, without what a mail
// program must never do on its own: no script (Qt's rich text has none),
// no link followed on a click, nothing fetched from the network. Images
// come only from local files, relative ones from the template's folder,
// as the send run embeds them.
//
// Like the plain preview (PreviewDisplay), it lays out a new text only as
// fast as anyone can see it (DisplayThrottle).
class HtmlPreview : public QTextBrowser {
    Q_OBJECT
public:
    explicit HtmlPreview(QWidget *parent = nullptr, int intervalMs = 50);

    void setMergedHtml(const QString &html, const QString &baseFolder);
    // The last HTML given, shown or not yet.
    const QString &mergedHtml() const { return m_html; }
    void flush();

    QVariant loadResource(int type, const QUrl &name) override;

private:
    QString m_html;
    QString m_baseFolder;
    DisplayThrottle *m_throttle; // a child: refreshes at most once an interval
};
