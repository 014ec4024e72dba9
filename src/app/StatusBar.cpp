// The progress bar under the pages and the five-panel status bar.
#include "app/Main.h"

#include "app/ElidedLabel.h"
#include "app/controls/FrameControls.h"

#include <QLabel>
#include <QProgressBar>
#include <QStatusBar>

void TMain::buildStatusBar() {
    ProgressBar = new QProgressBar(this);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);
    ProgressBar->setTextVisible(false);
    ProgressBar->setFixedHeight(14);

    StatusBarDB = new QStatusBar(this);
    StatusBarDB->setObjectName(QStringLiteral("StatusBarDB"));
    StatusBarDB->setSizeGripEnabled(false);
    setStatusBar(StatusBarDB);

    struct Panel {
        const char *text;
        int width;
    };
    const Panel panels[5] = {
        {"Total:", 92}, {"Active:", 94}, {"Reserved", 3}, {"Fields: ", 55}, {"Status:", 200}};
    for (int i = 0; i < 5; ++i) {
        // The status panel takes what the others leave and never asks for
        // more: a long status ends in "…" with the whole text as its tooltip.
        QLabel *l = i == 4 ? new ElidedLabel(StatusBarDB) : new QLabel(StatusBarDB);
        l->setText(QLatin1StringView(panels[i].text));
        l->setObjectName(QStringLiteral("StatusBarDBPanel%1").arg(i));
        l->setProperty("designWidth", panels[i].width);
        l->setFixedWidth(panels[i].width);
        l->setFrameShape(QFrame::Panel);
        l->setFrameShadow(QFrame::Sunken);
        // The last panel takes what the window leaves over.
        StatusBarDB->addWidget(l, i == 4 ? 1 : 0);
        statusPanels[i] = l;
    }
    statusPanels[4]->setMaximumWidth(QWIDGETSIZE_MAX);
    fitStatusPanels();
}

void TMain::fitStatusPanels() {
    // Each panel has its design width, or more where the font needs more
    // room for its first text. The reserved panel is 3 pixels wide by
    // design and shows nothing.
    for (int i = 0; i < int(statusPanels.size()); ++i) {
        QLabel *l = statusPanels[i];
        const int design = l->property("designWidth").toInt();
        const int need = i == 2 ? design : qMax(design, l->sizeHint().width());
        if (i == 4)
            l->setMinimumWidth(need);
        else
            l->setFixedWidth(need);
    }
}

void TMain::setStatusPanel(int index, const QString &text) {
    if (index == 4)
        static_cast<ElidedLabel *>(statusPanels[4])->setWholeText(text);
    else if (index >= 0 && index < int(statusPanels.size()))
        statusPanels[index]->setText(text);
}

QString TMain::statusPanel(int index) const {
    return index >= 0 && index < int(statusPanels.size()) ? statusPanels[index]->text() : QString();
}
