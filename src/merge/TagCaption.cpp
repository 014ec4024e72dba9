/*
 * Turns merge tags into menu captions and back by doubling or undoubling each ampersand.
 */
#include "TagCaption.h"

namespace TagCaption {

QString MenuText(const QString &tag) {
    QString text = tag;
    return text.replace(u'&', QLatin1String("&&"));
}

QString TagOf(const QString &menuText) {
    QString tag = menuText;
    return tag.replace(QLatin1String("&&"), QLatin1String("&"));
}

} // namespace TagCaption
