/*
 * A label that paints its text on one line, cut to the width it is given and ending in an
 * ellipsis. An Ignored horizontal size policy, and a size hint equal to the minimum hint, keep a
 * long text from widening its layout. paintEvent draws the frame itself and elides the text inside
 * the margins.
 */
#include "app/ElidedLabel.h"

#include <QPainter>
#include <QStyle>

ElidedLabel::ElidedLabel(QWidget *parent) : QLabel(parent) {
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void ElidedLabel::setWholeText(const QString &text) {
    setText(text);
    setToolTip(text);
}

QSize ElidedLabel::sizeHint() const {
    return minimumSizeHint();
}

QSize ElidedLabel::minimumSizeHint() const {
    // The height of one line of text, empty or not; the width only what
    // was set aside.
    return {minimumWidth(), fontMetrics().height() + 2 * (frameWidth() + margin())};
}

void ElidedLabel::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    drawFrame(&painter);
    const QRect room = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, room.width());
    style()->drawItemText(&painter, room, int(alignment()), palette(), isEnabled(), shown,
                          foregroundRole());
}
