#pragma once

#include <QString>

namespace Markdown {

// The HTML of a Markdown text (CommonMark with GitHub's tables,
// strikethrough, task lists and autolinks), rendered by md4c. HTML that the
// text itself holds passes through: it is the template's author who writes
// it. Merged values never reach this step unescaped (RichMessage.h).
QString ToHtml(const QString &markdown);

} // namespace Markdown
