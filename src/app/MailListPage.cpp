// The "Mailing List" page. Its list source controls come with the mailing
// list feature; until then it shows its title only.
#include "app/Main.h"

#include <QLabel>
#include <QVBoxLayout>

void TMain::buildMailListPage() {
    auto *column = new QVBoxLayout(shtMailList);
    column->setContentsMargins(4, 4, 4, 4);
    auto *title = new QLabel(QStringLiteral("Mail Merge List"), shtMailList);
    title->setObjectName(QStringLiteral("EsLabel5"));
    QFont big = title->font();
    big.setBold(true);
    title->setFont(big);
    column->addWidget(title);
    column->addStretch(1);
}
