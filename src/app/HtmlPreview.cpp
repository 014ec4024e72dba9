#include "app/HtmlPreview.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextDocument>
#include <QUrl>

namespace {

// An image larger than this is not shown: the preview must stay quick
// whatever a template points at.
constexpr qint64 MaxImageBytes = 16 * 1024 * 1024;

} // namespace

HtmlPreview::HtmlPreview(QWidget *parent, int intervalMs)
    : QTextBrowser(parent),
      m_throttle(new DisplayThrottle(this, intervalMs, [this] { setHtml(m_html); })) {
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setUndoRedoEnabled(false);
}

void HtmlPreview::setMergedHtml(const QString &html, const QString &baseFolder) {
    if (html == m_html && baseFolder == m_baseFolder && !m_throttle->pending())
        return;
    m_html = html;
    m_baseFolder = baseFolder;
    m_throttle->request();
}

void HtmlPreview::flush() {
    m_throttle->flush();
}

QVariant HtmlPreview::loadResource(int type, const QUrl &name) {
    // Images from local files only; style sheets and anything remote are
    // never loaded.
    if (type != QTextDocument::ImageResource)
        return {};
    QString path;
    if (name.isLocalFile())
        path = name.toLocalFile();
    else if (name.scheme().isEmpty())
        path = name.path();
    else
        return {};
    if (path.isEmpty())
        return {};
    if (QFileInfo(path).isRelative() && !m_baseFolder.isEmpty())
        path = QDir(m_baseFolder).filePath(path);
    QFile file(path);
    if (!QFileInfo(path).isFile() || file.size() > MaxImageBytes || !file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}
