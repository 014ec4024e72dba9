#include "Markdown.h"

#include <md4c-html.h>

namespace Markdown {

QString ToHtml(const QString &markdown) {
    const QByteArray utf8 = markdown.toUtf8();
    QByteArray html;
    html.reserve(utf8.size() + utf8.size() / 2);
    const auto collect = [](const MD_CHAR *text, MD_SIZE size, void *out) {
        static_cast<QByteArray *>(out)->append(text, qsizetype(size));
    };
    // md4c fails only when it runs out of memory; what it wrote is kept.
    md_html(utf8.constData(), MD_SIZE(utf8.size()), collect, &html, MD_DIALECT_GITHUB,
            MD_HTML_FLAG_SKIP_UTF8_BOM);
    return QString::fromUtf8(html);
}

} // namespace Markdown
