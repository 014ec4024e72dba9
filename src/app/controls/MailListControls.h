#pragma once

class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class TDAODatabase;
class TDAODataSet;
class TDataSource;
class TDBGrid;
class TDBNavigator;
class TTextTable;

// The Mailing List page: the list source, the table box, the filter, the
// grid and navigator, and the two list components. The open list is
// txtTable while cboDBType reads "Text;", the database table Table
// otherwise.
struct MailListControls {
    QLabel *EsLabel5 = nullptr;
    QLabel *Label28 = nullptr;
    QComboBox *cboDBType = nullptr;
    QPushButton *butFormatOpen = nullptr;
    QLineEdit *dbMailListFile = nullptr;
    QLabel *Label29 = nullptr;
    QComboBox *cboTableName = nullptr;
    QLabel *Label30 = nullptr;
    QLineEdit *txtFilter = nullptr;
    QPushButton *butFilter = nullptr;
    TDBGrid *DBGrid = nullptr;
    TDBNavigator *DBNavigator = nullptr;
    QLabel *Label20 = nullptr;
    TTextTable *txtTable = nullptr;
    TDAODatabase *DAODatabase1 = nullptr;
    TDAODataSet *Table = nullptr;
    TDataSource *DataSource = nullptr;    // Table's; the navigator's always
    TDataSource *txtDataSource = nullptr; // txtTable's
    QMenu *mnuInsert = nullptr;           // the merge-tag menu
    // The text list's divider and encoding, as guessed from the file or
    // chosen by the user.
    QLabel *lblDivider = nullptr;
    QComboBox *cboDivider = nullptr; // comma, semicolon, tab, pipe (the byte as item data)
    QLabel *lblEncoding = nullptr;
    QComboBox *cboEncoding = nullptr; // UTF-8, Windows-1252
};
