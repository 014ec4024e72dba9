// The "Mailing List" page: the choice of the list source and the
// components behind it. Its controls and handlers come with the mailing
// list feature; until then it holds the type box and the components.
#include "app/Main.h"

#include "maillist/TextTable.h"
#include "maillist/database/DaoDatabase.h"
#include "maillist/database/DatabaseTypes.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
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

    cboDBType = new QComboBox(shtMailList);
    cboDBType->setObjectName(QStringLiteral("cboDBType"));
    for (const TDatabaseType &type : DatabaseTypes::all())
        cboDBType->addItem(type.item);
    cboDBType->setCurrentIndex(-1);
    column->addWidget(cboDBType);
    dbMailListFile = new QLineEdit(shtMailList);
    dbMailListFile->setObjectName(QStringLiteral("dbMailListFile"));
    dbMailListFile->setReadOnly(true);
    column->addWidget(dbMailListFile);
    column->addStretch(1);

    // The double quote is the text list's quote character: with the divider
    // as quote too, an empty field ("a,,b") would swallow the line.
    txtTable = new TTextTable(this);
    txtTable->setObjectName(QStringLiteral("txtTable"));
    txtTable->SetDivChar(',');
    txtTable->SetSepChar('"');
    txtTable->SetWinText(true);
    txtTable->SetKeepData(false);
    DAODatabase1 = new TDAODatabase(this);
    DAODatabase1->setObjectName(QStringLiteral("DAODatabase1"));
    DAODatabase1->SetUserName(QStringLiteral("admin"));
    Table = new TDAODataSet(this);
    Table->setObjectName(QStringLiteral("Table"));
    Table->SetOptions(TDAODataSet::dsSeeChanges | TDAODataSet::dsConsistent);
    mnuInsert = new QMenu(this);
    mnuInsert->setObjectName(QStringLiteral("mnuInsert"));
}

TDataSet *TMain::OpenList() const {
    if (cboDBType->currentText() == DatabaseTypes::all()[DatabaseTypes::TextIndex].item)
        return txtTable;
    return Table;
}
