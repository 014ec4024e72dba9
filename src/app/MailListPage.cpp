// The "Mailing List" page: the choice of the list source (a database type,
// a file or data source, a table and an SQL filter), the grid and navigator
// over the open list, the merge-tag menu and the list counts in the status
// bar.
#include "app/Main.h"

#include "app/AppShell.h"
#include "app/DataSource.h"
#include "app/DialogSeam.h"
#include "app/ErrorGuard.h"
#include "app/controls/FrameControls.h"
#include "app/controls/MailListControls.h"
#include "app/dbcontrols/DBGrid.h"
#include "app/dbcontrols/DBNavigator.h"
#include "base/Exceptions.h"
#include "base/ProcessMessages.h"
#include "maillist/ListFormat.h"
#include "maillist/TextTable.h"
#include "maillist/database/DaoDatabase.h"
#include "maillist/database/DatabaseTypes.h"
#include "merge/MergeEngine.h"

#include <QAction>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QVBoxLayout>

namespace {

// The filter button's caption doubles as the filter state: butFilterClick compares the caption
// with kGo to tell whether a filter is applied.
const QString kGo = QStringLiteral("Go");
const QString kStop = QStringLiteral("Stop");
// Written to status panel 4 before each slow open, followed by ProcessMessages::run so the text
// paints before the open blocks.
const QString kLoadingTable = QStringLiteral("Status: Loading Database Table...");
// Compared with each tag built in Load_Tag_Menu to find the required address field.
const QString kEmailTag = QStringLiteral("<<EMAILID>>");
// Set only when panel 4 was left at its plain idle text after a table opened, so it never hides a
// warning.
const QString kReadOnlyStatus =
    QStringLiteral("Status: Read-only list (edits cannot be saved to this file type)");

// A bounds-checked lookup of a combo index in DatabaseTypes::all(). An index of -1 (nothing
// chosen, as buildMailListPage sets it) or one past the end gives nullptr, which callers treat as
// no type.
const TDatabaseType *typeAt(int index) {
    const auto &types = DatabaseTypes::all();
    return index >= 0 && index < int(types.size()) ? &types[size_t(index)] : nullptr;
}

// An editable combo box whose edit field is never lower than its line edit
// needs: some styles give the field less than the line edit asks for.
class EditableComboBox final : public QComboBox {
public:
    using QComboBox::QComboBox;
    QSize sizeHint() const override { return roomForEdit(QComboBox::sizeHint()); }
    QSize minimumSizeHint() const override { return roomForEdit(QComboBox::minimumSizeHint()); }

private:
    // Asks the style where it places the edit field inside a box of the given size. When the field
    // is shorter than the line edit's minimum height, the height grows by the shortfall: a
    // 20-pixel field for a line edit that needs 22 adds 2. A box without a line edit keeps its
    // size.
    QSize roomForEdit(QSize size) const {
        if (!lineEdit())
            return size;
        QStyleOptionComboBox option;
        initStyleOption(&option);
        option.rect = QRect(QPoint(), size);
        const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                    QStyle::SC_ComboBoxEditField, this);
        const int need = lineEdit()->minimumSizeHint().height();
        if (field.height() < need)
            size.rheight() += need - field.height();
        return size;
    }
};

QLabel *label(QWidget *parent, const char *name, const QString &text) {
    auto *l = new QLabel(text, parent);
    l->setObjectName(QLatin1StringView(name));
    return l;
}

} // namespace

// Builds the list tab: a heading, the grid of type, file, table and filter controls, the
// components that hold the data, then the data grid and navigator. The components are parented to
// the main window and the widgets to the page. It ends by connecting the signals, so every control
// connectMailListPage uses must exist by then.
void TMain::buildMailListPage() {
    QWidget *page = shtMailList;
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(4, 4, 4, 4);
    column->setSpacing(3);

    EsLabel5 = label(page, "EsLabel5", QStringLiteral("Mail Merge List"));
    QFont big = EsLabel5->font();
    big.setBold(true);
    EsLabel5->setFont(big);
    column->addWidget(EsLabel5);

    // Type, file and table in two columns, each label over its control.
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(1);
    Label28 = label(page, "Label28", QStringLiteral("Database Type"));
    cboDBType = new QComboBox(page);
    cboDBType->setObjectName(QStringLiteral("cboDBType"));
    cboDBType->setEditable(false);
    for (const TDatabaseType &type : DatabaseTypes::all())
        cboDBType->addItem(type.item);
    // Nothing is chosen at start, so the file button stays disabled until cboDBTypeChange enables
    // it.
    cboDBType->setCurrentIndex(-1);
    cboDBType->setToolTip(QStringLiteral("Type of the mailing list: a database or a text file"));
    butFormatOpen = new QPushButton(QStringLiteral("Database Name"), page);
    butFormatOpen->setObjectName(QStringLiteral("butFormatOpen"));
    butFormatOpen->setToolTip(QStringLiteral("Choose the mailing list's file or database"));
    butFormatOpen->setEnabled(false);
    dbMailListFile = new QLineEdit(page);
    dbMailListFile->setObjectName(QStringLiteral("dbMailListFile"));
    dbMailListFile->setReadOnly(true);
    // The file name box reads as a caption rather than an input: frameless, unfocusable and
    // painted in the button colour.
    dbMailListFile->setFrame(false);
    dbMailListFile->setFocusPolicy(Qt::NoFocus);
    QPalette face = dbMailListFile->palette();
    face.setColor(QPalette::Base, face.color(QPalette::Button));
    dbMailListFile->setPalette(face);
    auto *fileRow = new QHBoxLayout;
    fileRow->setSpacing(6);
    fileRow->addWidget(butFormatOpen);
    fileRow->addWidget(dbMailListFile, 1);
    // A text list's divider and encoding go on a line of their own, so the
    // page still fits a window 800 pixels wide.
    auto *formatRow = new QHBoxLayout;
    formatRow->setSpacing(6);
    buildTextFormatControls(formatRow, page);
    formatRow->addStretch(1);
    auto *fileLines = new QVBoxLayout;
    fileLines->setSpacing(1);
    fileLines->addLayout(fileRow);
    fileLines->addLayout(formatRow);
    // Row 0 holds the type label; row 1 holds the type box and, across columns 1 and 2, the file
    // row above the text-format row.
    grid->addWidget(Label28, 0, 0);
    grid->addWidget(cboDBType, 1, 0);
    grid->addLayout(fileLines, 1, 1, 1, 2);

    Label29 = label(page, "Label29", QStringLiteral("Table/Sheet Name"));
    cboTableName = new EditableComboBox(page);
    cboTableName->setObjectName(QStringLiteral("cboTableName"));
    cboTableName->setEditable(true);
    // A typed name is opened, not added to the list.
    cboTableName->setInsertPolicy(QComboBox::NoInsert);
    cboTableName->setToolTip(QStringLiteral("Table, query or sheet to use as the mailing list"));
    cboTableName->setEnabled(false);
    Label30 =
        label(page, "Label30", QStringLiteral("Database SQL Filter:   ex: ( NAME = 'Tavisham' )"));
    txtFilter = new QLineEdit(page);
    txtFilter->setObjectName(QStringLiteral("txtFilter"));
    txtFilter->setToolTip(QStringLiteral("SQL condition the records must meet"));
    butFilter = new QPushButton(kGo, page);
    butFilter->setObjectName(QStringLiteral("butFilter"));
    butFilter->setToolTip(QStringLiteral("Go: apply the filter; Stop: remove it"));
    grid->addWidget(Label29, 2, 0);
    grid->addWidget(Label30, 2, 1, 1, 2);
    grid->addWidget(cboTableName, 3, 0);
    grid->addWidget(txtFilter, 3, 1);
    grid->addWidget(butFilter, 3, 2);
    // Stretch factors 2 and 3 give the filter column more room than the table column.
    grid->setColumnStretch(0, 2);
    grid->setColumnStretch(1, 3);
    column->addLayout(grid);

    // The components behind the page. The double quote is the text list's
    // quote character: with the divider as quote too, an empty field
    // ("a,,b") would swallow the rest of the file.
    txtTable = new TTextTable(this);
    txtTable->setObjectName(QStringLiteral("txtTable"));
    // Comma by default; applyTextFormat replaces it with the chosen divider whenever a text list
    // is opened or reformatted.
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
    // There are two sources: DataSource over the database table and txtDataSource over the text
    // list. m_gridSource picks which one the grid shows, while the navigator always follows
    // DataSource (see updateDataControls).
    DataSource = new TDataSource(Table, this);
    DataSource->setObjectName(QStringLiteral("DataSource"));
    // Stays disabled until a table opens in cboTableNameChange.
    DataSource->SetEnabled(false);
    txtDataSource = new TDataSource(txtTable, this);
    txtDataSource->setObjectName(QStringLiteral("txtDataSource"));
    // Filled by Load_Tag_Menu and shown by Popup_Tag_Menu.
    mnuInsert = new QMenu(this);
    mnuInsert->setObjectName(QStringLiteral("mnuInsert"));

    DBGrid = new TDBGrid(page);
    DBGrid->setObjectName(QStringLiteral("DBGrid"));
    DBGrid->setConfirmDelete(true);
    // Deletion questions use this window as parent and an empty caption.
    DBGrid->setConfirm([this](const QString &q) { return Dialogs::confirm(q, {}, this); });
    column->addWidget(DBGrid, 1);

    auto *bottom = new QHBoxLayout;
    DBNavigator = new TDBNavigator(page);
    DBNavigator->setObjectName(QStringLiteral("DBNavigator"));
    using N = TDBNavigator;
    DBNavigator->setVisibleButtons({N::nbFirst, N::nbPrior, N::nbNext, N::nbLast, N::nbInsert,
                                    N::nbDelete, N::nbPost, N::nbCancel, N::nbRefresh});
    DBNavigator->setHints({QStringLiteral("Top of File"), QStringLiteral("Previous Record"),
                           QStringLiteral("Next Record"), QStringLiteral("End of File"),
                           QStringLiteral("Add New Record"), QStringLiteral("Delete Record"),
                           QStringLiteral("Accept Edit Changes"),
                           QStringLiteral("Cancel Edit Changes")});
    DBNavigator->setConfirmDelete(true);
    DBNavigator->setConfirm([this](const QString &q) { return Dialogs::confirm(q, {}, this); });
    Label20 = label(page, "Label20",
                    QStringLiteral("TIP: To enter a TAB in the above list, use <CTRL> <TAB>"));
    Label20->setStyleSheet(QStringLiteral("color: red;"));
    bottom->addWidget(DBNavigator);
    bottom->addStretch(1);
    column->addLayout(bottom);
    column->addWidget(Label20);

    // The grid starts on the database source; bindGrid moves it to the text source when a text
    // list is opened.
    m_gridSource = DataSource;
    // The grid and navigator state is set before any signal is connected.
    updateDataControls();
    connectMailListPage();
}

void TMain::connectMailListPage() {
    // activated fires only on a user's choice, not on setCurrentIndex from code, so filling or
    // resetting the boxes in code never reopens anything.
    connect(cboDBType, &QComboBox::activated, this, guarded([this] { cboDBTypeChange(); }));
    connect(butFormatOpen, &QPushButton::clicked, this, guarded([this] { butFormatOpenClick(); }));
    // A name chosen from the list opens its table at once; a typed name
    // only when the typing ends (Enter or the focus leaving), so partial
    // names are never tried.
    connect(cboTableName, &QComboBox::activated, this, guarded([this] { cboTableNameChange(); }));
    connect(cboTableName->lineEdit(), &QLineEdit::editingFinished, this,
            guarded([this] { tableNameEntered(); }));
    connect(butFilter, &QPushButton::clicked, this, guarded([this] { butFilterClick(); }));
    // A change of divider or encoding both go to textFormatChosen, which re-reads an open text
    // list.
    for (QComboBox *box : {cboDivider, cboEncoding})
        connect(box, &QComboBox::activated, this, guarded([this] { textFormatChosen(); }));
    // Enabling or disabling either source reapplies the grid and navigator state.
    for (TDataSource *source : {DataSource, txtDataSource})
        connect(source, &TDataSource::enabledChanged, this, [this] { updateDataControls(); });
    // Errors that the grid and navigator report by signal are shown in the standard error box,
    // captioned with the application's title.
    const auto showError = [this](const QString &message) {
        Dialogs::error(message, AppShell::title(), this);
    };
    connect(DBGrid, &TDBGrid::errorOccurred, this, showError);
    connect(DBNavigator, &TDBNavigator::errorOccurred, this, showError);
}

// Decides by the type box's text. The text-file entry at DatabaseTypes::TextIndex means the text
// table; any other text, including none chosen, means the database table.
TDataSet *TMain::OpenList() const {
    if (cboDBType->currentText() == DatabaseTypes::all()[DatabaseTypes::TextIndex].item)
        return txtTable;
    return Table;
}

// Records which source the grid shows and reapplies the read-only state at once.
void TMain::bindGrid(TDataSource *source) {
    m_gridSource = source;
    updateDataControls();
}

// Puts the grid and the navigator on what their data sources show. A table
// read from a legacy file cannot be written back, so its grid and navigator
// do not offer edits that would be lost.
void TMain::updateDataControls() {
    // Read-only counts only while the table is open; a closed table never makes the controls
    // read-only.
    const bool tableReadOnly = Table->Active() && Table->ReadOnly();
    TDataSet *shown = m_gridSource ? m_gridSource->shownDataSet() : nullptr;
    // The grid is read-only only when it shows the database table, so a text list stays editable
    // even if a read-only table is also open.
    const bool gridReadOnly = shown == Table && tableReadOnly;
    // Compared first, so a repeated call, as each enabledChanged makes, leaves an unchanged grid
    // alone.
    if (DBGrid->dataSet() != shown)
        DBGrid->setDataSet(shown);
    DBGrid->setReadOnly(gridReadOnly);
    DBGrid->setToolTip(
        gridReadOnly ? QStringLiteral("Read-only list: edits cannot be saved to this file type")
                     : QString());
    // The navigator always follows DataSource and the table's read-only state, whichever source
    // the grid shows.
    TDataSet *navigated = DataSource->shownDataSet();
    if (DBNavigator->dataSet() != navigated)
        DBNavigator->setDataSet(navigated);
    DBNavigator->setReadOnly(tableReadOnly);
}

// Closes both lists and clears the counts first, so no list of the old type stays open under the
// new one. When a type is chosen, it resets the file and table boxes. It then shows either the
// table and filter controls (databases) or the divider and encoding controls (text).
void TMain::cboDBTypeChange() {
    DataSource->SetEnabled(false);
    Table->Close();
    txtTable->Close();
    txtDataSource->SetEnabled(false);
    Clear_List_Counts();

    const TDatabaseType *type = typeAt(cboDBType->currentIndex());
    if (!type)
        return;
    butFormatOpen->setText(type->buttonCaption);
    // One entry, matched by its exact item text, gets no connect string here. Every other type's
    // item text is set as the table's connect string.
    const bool access = type->item == QLatin1StringView("Access;");
    if (!access)
        Table->SetDatabaseConnect(type->item);

    butFormatOpen->setEnabled(true);
    cboTableName->clear();
    cboTableName->clearEditText();
    // Cleared so that the next name entered or chosen is never taken for a table already open (see
    // tableNameEntered).
    m_lastTableName.clear();
    dbMailListFile->clear();
    // With no file name, textFormatChosen only stores a new format and reads nothing.
    txtTable->SetFileName(QString());

    // Every rule other than Text counts as a database and shows the table and filter controls.
    const bool database = type->nameRule != TDatabaseType::NameRule::Text;
    for (QWidget *w : {static_cast<QWidget *>(cboTableName), static_cast<QWidget *>(txtFilter),
                       static_cast<QWidget *>(butFilter)}) {
        w->setEnabled(database);
        w->setVisible(database);
    }
    Label29->setVisible(database);
    Label30->setVisible(database);
    showTextFormatControls(!database);
}

// Opening a list starts from nothing: both lists closed, counts and table names cleared, and the
// table box disabled until a database lists its tables.
void TMain::butFormatOpenClick() {
    DataSource->SetEnabled(false);
    Table->Close();
    txtTable->Close();
    txtDataSource->SetEnabled(false);
    Clear_List_Counts();
    cboTableName->clear();
    cboTableName->clearEditText();
    m_lastTableName.clear();
    cboTableName->setEnabled(false);

    const TDatabaseType *type = typeAt(cboDBType->currentIndex());
    // The dialog's index is the type's filterEntry minus one: filterEntry 3 gives 2. With no type,
    // the previous value stays.
    if (type)
        m_openFormatFilter = type->filterEntry - 1;
    const QString caption = QStringLiteral("Open Mailing List Database");

    // A data source is named, not picked from the disk.
    QString chosen;
    // A source is asked for by name; cancelling the input leaves chosen empty, so nothing opens.
    if (type && type->nameRule == TDatabaseType::NameRule::Source) {
        TextInputRequest ask;
        ask.caption = caption;
        ask.label = QStringLiteral("ODBC data source name or connection string:");
        ask.text = dbMailListFile->text();
        if (!Dialogs::textInput(ask, &chosen, this))
            chosen.clear();
    } else {
        FileDialogRequest ask;
        ask.kind = FileDialogKind::Open;
        ask.caption = caption;
        // The dialog starts at the current file's path, or at the working directory when none is
        // set.
        ask.directory =
            dbMailListFile->text().isEmpty() ? QStringLiteral(".") : dbMailListFile->text();
        ask.filter = DatabaseTypes::dialogFilter();
        ask.filterIndex = m_openFormatFilter;
        chosen = Dialogs::openFileName(ask, this);
    }

    // chosen is empty when the dialog or the input was cancelled; both lists then stay closed.
    if (!chosen.isEmpty()) {
        dbMailListFile->setText(chosen);
        // A missing type is handled as a database.
        if (!type || type->nameRule != TDatabaseType::NameRule::Text) {
            bindGrid(DataSource);
            // databaseName turns the chosen file or source into the name the database opens; that
            // name then replaces the box's text.
            const QString name = type ? DatabaseTypes::databaseName(*type, chosen) : chosen;
            DAODatabase1->Close();
            DAODatabase1->SetDatabaseName(name);
            dbMailListFile->setText(name);
            const bool access = type && type->item == QLatin1StringView("Access;");
            DAODatabase1->SetDatabaseConnect(access ? QString() : cboDBType->currentText());
            cboTableName->clear();
            // The database is opened only long enough to list its tables and queries. Its connect
            // string and name are then copied to Table, which opens by itself once a name is
            // chosen, and the database is closed again.
            DAODatabase1->Open();
            cboTableName->addItems(DAODatabase1->TableDefs());
            cboTableName->addItems(DAODatabase1->QueryDefs());
            // Filling the box chooses nothing.
            cboTableName->setCurrentIndex(-1);
            cboTableName->clearEditText();
            Table->SetDatabaseConnect(DAODatabase1->DatabaseConnect());
            Table->SetDatabaseName(DAODatabase1->DatabaseName());
            DAODatabase1->Close();
            cboTableName->setEnabled(true);
        } else {
            // Text list: the loading status is painted before the read, the grid moves to the text
            // source, and the divider and encoding are guessed from the file before it is read.
            setStatusPanel(4, kLoadingTable);
            ProcessMessages::run();
            bindGrid(txtDataSource);
            txtTable->SetFileName(chosen);
            useDetectedTextFormat(chosen);
            loadTextList();
        }
    }

    // The merge is enabled whenever the file box holds a name.
    if (!dbMailListFile->text().isEmpty())
        Enable_Merge();
}

// The typing in the table box ended: open the typed name unless it is the
// one just opened (Enter on a listed name has already opened it).
void TMain::tableNameEntered() {
    // Comparing with the name last opened keeps the editingFinished that follows a chosen item, or
    // a second Enter, from reopening the same table.
    if (cboTableName->currentText() != m_lastTableName)
        cboTableNameChange();
}

// Reopens Table under the name in the box, with whatever filter is set on it. On success it
// enables the database source and refreshes the counts, the tag menu and the read-only status. On
// failure it resets the counts and lets the exception reach the guarded caller's error box.
void TMain::cboTableNameChange() {
    setStatusPanel(4, kLoadingTable);
    ProcessMessages::run();
    // Recorded before the open, so a name that fails is not tried again by tableNameEntered until
    // it changes.
    m_lastTableName = cboTableName->currentText();
    Table->Close();
    DataSource->SetEnabled(false);
    Table->SetTableName(m_lastTableName);
    try {
        Table->Open();
    } catch (const Exception &e) {
        // The counts shown are of no list now, unless a text list is the
        // one open (a project's filter step over a text list).
        if (OpenList() == Table)
            Clear_List_Counts();
        else
            setStatusPanel(4, QStringLiteral("Status:"));
        // Without an active, non-empty filter, the failure belongs to the table itself and is
        // rethrown unchanged.
        if (!Table->Filtered() || Table->Filter().isEmpty())
            throw;
        // A filter the database cannot run: the table unfiltered is not
        // what the user asked for, so nothing opens; the filter stays in
        // its box to be mended, and Go tries again.
        const QString filter = Table->Filter();
        // The filter text is kept for the message before it is dropped from the table.
        Table->SetFilter(QString());
        Table->SetFiltered(false);
        butFilter->setText(kGo);
        txtFilter->setEnabled(true);
        throw Exception(
            QStringLiteral("The filter \"%1\" cannot be used: %2").arg(filter, e.message()));
    }
    DataSource->SetEnabled(true);
    Show_List_Counts(Table);
    mnuInsert->clear();
    Load_Tag_Menu(Table);
    // Load_Tag_Menu leaves panel 4 at "Status: " only when it found the address field, so the
    // read-only note never replaces that warning.
    if (Table->ReadOnly() && statusPanel(4) == QLatin1StringView("Status: "))
        setStatusPanel(4, kReadOnlyStatus);
}

// Go applies the box's text as the filter and locks the box; Stop clears the box and the filter
// and unlocks it. In both cases the table is reopened at once through cboTableNameChange.
void TMain::butFilterClick() {
    if (butFilter->text() == kGo) {
        Table->SetFilter(txtFilter->text());
        Table->SetFiltered(true);
        butFilter->setText(kStop);
        txtFilter->setEnabled(false);
    } else {
        txtFilter->clear();
        Table->SetFilter(QString());
        Table->SetFiltered(false);
        butFilter->setText(kGo);
        txtFilter->setEnabled(true);
    }
    cboTableNameChange();
}

// Appends to mnuInsert without clearing it, so callers clear the menu first. It adds one action
// per field, captioned with the field's merge tag, and warns once when no tag equals kEmailTag.
void TMain::Load_Tag_Menu(TDataSet *list) {
    setStatusPanel(4, QStringLiteral("Status: Loading Field Names to Popup Menu..."));
    ProcessMessages::run();
    bool hasEmail = false;
    // One item per field, however many fields the list has.
    for (int i = 0; i < list->FieldCount(); ++i) {
        const QString tag = Merge_Tag(list->Field(i)->DisplayName());
        auto *item = new QAction(tag, mnuInsert);
        // The action is captured, so MyPopupHandler receives the chosen tag's action; the call
        // runs guarded.
        connect(item, &QAction::triggered, this, guarded([this, item] { MyPopupHandler(item); }));
        mnuInsert->addAction(item);
        hasEmail = hasEmail || tag == kEmailTag;
    }
    setStatusPanel(4, QStringLiteral("Status: "));
    if (!hasEmail) {
        Dialogs::warning(QStringLiteral("No Field in Database called: EMAILID"), {}, this);
        setStatusPanel(4, QStringLiteral("Status: WARNING ... No Field Name: EMAILID"));
    }
    ProcessMessages::run();
}

// Panels 0, 1, 3 and 4 return to their empty captions; panel 2 is not touched. MergeFieldCount
// goes back to 0.
void TMain::Clear_List_Counts() {
    setStatusPanel(0, QStringLiteral("Total:"));
    setStatusPanel(1, QStringLiteral("Active:"));
    setStatusPanel(3, QStringLiteral("Fields: "));
    setStatusPanel(4, QStringLiteral("Status:"));
    MergeFieldCount = 0;
}

void TMain::Show_List_Counts(TDataSet *list) {
    // For 250 records this gives "Total: 250", a progress bar from 0 to 250 set back to 0, and a
    // preview range of 250; Active restarts at 1.
    const int records = list->RecordCount();
    const int fields = list->FieldCount();
    setStatusPanel(0, QStringLiteral("Total: %1").arg(records));
    setStatusPanel(3, QStringLiteral("Fields: %1").arg(fields));
    MergeFieldCount = fields;
    setStatusPanel(1, QStringLiteral("Active: 1"));
    ProgressBar->setMaximum(records);
    ProgressBar->setValue(0);
    setPreviewRange(records);
}

QString TMain::Mail_List_File() const {
    return dbMailListFile->text();
}

// Does nothing until a list has loaded at least one field tag into the menu.
void TMain::Popup_Tag_Menu(QPoint globalPos) {
    if (mnuInsert && !mnuInsert->isEmpty())
        mnuInsert->popup(globalPos);
}

// ---------------------------------------------------------------- text format

namespace {

// Each divider is stored as int item data; useDetectedTextFormat finds it by value and
// applyTextFormat casts it back to char.
struct DividerChoice {
    char divider;
    const char *caption;
};
constexpr DividerChoice kDividerChoices[] = {
    {',', "Comma ,"}, {';', "Semicolon ;"}, {'\t', "Tab"}, {'|', "Pipe |"}};

} // namespace

// Builds the divider and encoding boxes into the given row, hidden until a text type is chosen.
void TMain::buildTextFormatControls(QHBoxLayout *row, QWidget *page) {
    lblDivider = label(page, "lblDivider", QStringLiteral("Divider"));
    cboDivider = new QComboBox(page);
    cboDivider->setObjectName(QStringLiteral("cboDivider"));
    for (const DividerChoice &c : kDividerChoices)
        cboDivider->addItem(QString::fromLatin1(c.caption), QVariant(int(c.divider)));
    cboDivider->setToolTip(
        QStringLiteral("Character between the fields of the text list (guessed from the file)"));
    lblEncoding = label(page, "lblEncoding", QStringLiteral("Encoding"));
    cboEncoding = new QComboBox(page);
    cboEncoding->setObjectName(QStringLiteral("cboEncoding"));
    cboEncoding->addItem(QStringLiteral("UTF-8"), QVariant(int(ListEncoding::Utf8)));
    cboEncoding->addItem(QStringLiteral("Windows-1252"), QVariant(int(ListEncoding::Windows1252)));
    cboEncoding->setToolTip(
        QStringLiteral("Character set of the text list (guessed from the file)"));
    // Wide enough for the longest choice whatever the layout asks of them.
    for (QComboBox *box : {cboDivider, cboEncoding}) {
        box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        // The minimum width is taken after all items are added, so it fits the longest caption.
        box->setMinimumWidth(box->minimumSizeHint().width());
    }
    lblDivider->setBuddy(cboDivider);
    lblEncoding->setBuddy(cboEncoding);
    row->addWidget(lblDivider);
    row->addWidget(cboDivider);
    row->addWidget(lblEncoding);
    row->addWidget(cboEncoding);
    showTextFormatControls(false);
}

void TMain::showTextFormatControls(bool shown) {
    for (QWidget *w : {static_cast<QWidget *>(lblDivider), static_cast<QWidget *>(cboDivider),
                       static_cast<QWidget *>(lblEncoding), static_cast<QWidget *>(cboEncoding)})
        w->setVisible(shown);
}

// The detected format selects the boxes' entries by their data. If a value has no entry, findData
// gives -1 and the box ends with no selection, so applyTextFormat falls back to a comma divider.
void TMain::useDetectedTextFormat(const QString &fileName) {
    const ListFormat format = DetectListFormatOfFile(fileName);
    cboDivider->setCurrentIndex(cboDivider->findData(QVariant(int(format.divider))));
    cboEncoding->setCurrentIndex(cboEncoding->findData(QVariant(int(format.encoding))));
    applyTextFormat();
}

// Only sets the text table's divider and code page; nothing is re-read here.
void TMain::applyTextFormat() {
    const QVariant divider = cboDivider->currentData();
    txtTable->SetDivChar(divider.isValid() ? char(divider.toInt()) : ',');
    txtTable->SetCodePage1252(cboEncoding->currentData().toInt() == int(ListEncoding::Windows1252));
}

// When no text list with a file is open, a new choice only updates the table's settings for the
// next open. Otherwise the list is closed and read again in the new format.
void TMain::textFormatChosen() {
    if (OpenList() != txtTable || txtTable->FileName().isEmpty()) {
        applyTextFormat();
        return;
    }
    setStatusPanel(4, kLoadingTable);
    ProcessMessages::run();
    // Edits are written back in the format they were read in, before the
    // new one applies.
    txtDataSource->SetEnabled(false);
    txtTable->Close();
    Clear_List_Counts();
    // Set again because Clear_List_Counts has just reset panel 4.
    setStatusPanel(4, kLoadingTable);
    applyTextFormat();
    loadTextList();
}

// Opens the text table; on failure it clears the counts and rethrows for the guarded caller. After
// a successful open, the source is enabled, the counts shown, the tag menu rebuilt and load
// warnings reported, in that order, so a warning ends in panel 4 over Load_Tag_Menu's status.
void TMain::loadTextList() {
    try {
        txtTable->Open();
    } catch (...) {
        Clear_List_Counts();
        throw;
    }
    txtDataSource->SetEnabled(true);
    Show_List_Counts(txtTable);
    mnuInsert->clear();
    Load_Tag_Menu(txtTable);
    reportListWarnings();
}

// A list that ended early would send to part of the recipients while the
// user believes it is all of them: say where and why, once, and keep it in
// the status bar.
void TMain::reportListWarnings() {
    const QStringList lines = txtTable->LoadWarningMessages();
    if (lines.isEmpty())
        return;
    // The dialog lists one warning per line; the status bar joins them with semicolons to keep to
    // one line.
    Dialogs::warning(QStringLiteral("The list was not read whole:\n%1").arg(lines.join(u'\n')), {},
                     this);
    setStatusPanel(4, QStringLiteral("Status: WARNING ... List not read whole: %1")
                          .arg(lines.join(QStringLiteral("; "))));
}
