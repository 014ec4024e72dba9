#pragma once

#include <QLabel>

// A one-line label whose text never widens the window: it asks for no
// more room than its minimum width, and a text longer than the room it has
// ends in "…". text() stays the whole text; setWholeText also puts it in
// the tooltip, so that the end cut off can still be read.
class ElidedLabel : public QLabel {
public:
    explicit ElidedLabel(QWidget *parent = nullptr);

    void setWholeText(const QString &text);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};
