/*
 * Draws pictures with QPainter onto transparent square pixmaps. toolIcon draws the same symbol
 * three times: in grey for Normal, and in its colour for Active and Selected.
 */
#include "app/Pictures.h"

#include <QFont>
#include <QPainter>

namespace {

QPixmap symbolPixmap(const QString &symbol, const QColor &colour, int size) {
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colour.lighter(175));
    // The tile is inset by one pixel with corners a fifth of the size. At size 40, that is a 38×38
    // tile with an 8 px radius.
    p.drawRoundedRect(QRectF(1, 1, size - 2, size - 2), size / 5.0, size / 5.0);
    QFont f;
    // Integer division: at size 40 the glyph is 26 px.
    f.setPixelSize(size * 2 / 3);
    f.setBold(true);
    p.setFont(f);
    p.setPen(colour.darker(130));
    p.drawText(QRect(0, 0, size, size), Qt::AlignCenter, symbol);
    return pm;
}

} // namespace

namespace Pictures {

QIcon toolIcon(const QString &symbol, const QColor &colour, int size) {
    QIcon icon;
    // qGray turns the colour into its brightness, so the normal picture keeps roughly the colour's
    // lightness.
    const int grey = qGray(colour.rgb());
    icon.addPixmap(symbolPixmap(symbol, QColor(grey, grey, grey), size), QIcon::Normal);
    icon.addPixmap(symbolPixmap(symbol, colour, size), QIcon::Active);
    icon.addPixmap(symbolPixmap(symbol, colour, size), QIcon::Selected);
    return icon;
}

QPixmap makerLogo(int size) {
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x1f, 0x4e, 0x8c), 2));
    p.setBrush(QColor(0xf2, 0xb1, 0x34));
    // The inset of 1.5 keeps the 2 px pen inside the pixmap. At size 30 the ring spans 0.5 to
    // 29.5.
    p.drawEllipse(QRectF(1.5, 1.5, size - 3, size - 3));
    QFont f;
    // At size 30 the letter is 18 px. It is drawn with the ring's pen colour.
    f.setPixelSize(size * 3 / 5);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRect(0, 0, size, size), Qt::AlignCenter, QStringLiteral("T"));
    return pm;
}

} // namespace Pictures
