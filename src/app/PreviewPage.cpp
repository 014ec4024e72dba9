// The "Mail Preview with Data" page. Its controls come with the merge
// preview feature; until then it shows its title only.
#include "app/Main.h"

#include <QLabel>
#include <QVBoxLayout>

void TMain::buildPreviewPage() {
    auto *column = new QVBoxLayout(shtPreview);
    column->setContentsMargins(4, 4, 4, 4);
    auto *title = new QLabel(QStringLiteral("Preview Merge"), shtPreview);
    title->setObjectName(QStringLiteral("lblPreviewTitle"));
    QFont big = title->font();
    big.setBold(true);
    title->setFont(big);
    column->addWidget(title);
    column->addStretch(1);
}
