// The "Message" page: the template's subject, body and attachment path,
// saving and opening the template file, the merge tags of the menu and
// the tracking of unsaved changes.
#include "app/Main.h"

#include "app/EditorLines.h"
#include "app/ErrorGuard.h"
#include "app/controls/FrameControls.h"
#include "app/controls/MessageControls.h"
#include "app/controls/WorkControls.h"
#include "merge/BodyFormat.h"
#include "merge/MergeEngine.h"
#include "merge/TagCaption.h"
#include "merge/TemplateFile.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace {

// Builds a named push button; a null hint leaves it with no tool tip.
QPushButton *button(QWidget *parent, const char *name, const char *caption,
                    const char *hint = nullptr) {
    auto *b = new QPushButton(QLatin1StringView(caption), parent);
    b->setObjectName(QLatin1StringView(name));
    if (hint)
        b->setToolTip(QLatin1StringView(hint));
    return b;
}

QLabel *label(QWidget *parent, const char *name, const char *caption) {
    auto *l = new QLabel(QLatin1StringView(caption), parent);
    l->setObjectName(QLatin1StringView(name));
    return l;
}

// Builds a named, empty line edit with an optional tool tip.
QLineEdit *edit(QWidget *parent, const char *name, const char *hint = nullptr) {
    auto *e = new QLineEdit(parent);
    e->setObjectName(QLatin1StringView(name));
    // A subject or path is never cut at the edit's default 32767.
    e->setMaxLength(std::numeric_limits<int>::max());
    if (hint)
        e->setToolTip(QLatin1StringView(hint));
    return e;
}

// The filter entries of the template dialogs, from 1.
constexpr int FilterMessage = 1;
// In pmgFilter's order, entry 1 is "Posmeran Message (*.pmg)" and entry 4 is "Generic Text Files
// (*.txt)". Callers subtract 1 because the dialogs' filterIndex counts from 0.
constexpr int FilterText = 4;

} // namespace

// The entries are separated by ";;", and their order must agree with FilterMessage and FilterText.
QString TMain::pmgFilter() {
    return QStringLiteral("Posmeran Message (*.pmg);;Posmeran List (*.pml);;"
                          "Posmeran Project (*.pmj);;Generic Text Files (*.txt);;All Files (*)");
}

// Fills shtMessage, so it runs after buildPages has created that page. It lays out the file group,
// the subject, body and attachment rows and two hidden helpers, prepares both file dialogs, and
// connects the page's handlers. Save starts disabled and is enabled again by any edit.
void TMain::buildMessagePage() {
    QWidget *page = shtMessage;
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(4, 2, 4, 4);
    column->setSpacing(3);

    // Title, then the file group: Save, Open and the template's path.
    EsLabel4 = label(page, "EsLabel4", "Mail Message");
    QFont big = EsLabel4->font();
    big.setBold(true);
    // The title is a quarter larger than the label's own font; an 8 point font becomes 10 points.
    big.setPointSizeF(big.pointSizeF() * 1.25);
    EsLabel4->setFont(big);
    GroupBox2 = new QGroupBox(QStringLiteral(" Mail Message with Data Fields "), page);
    GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
    auto *fileRow = new QHBoxLayout(GroupBox2);
    fileRow->setContentsMargins(4, 2, 4, 4);
    fileRow->setSpacing(4);
    butMessageSave = button(GroupBox2, "butMessageSave", "Save", "Save Mail Message");
    // The Save button's enabled state is the page's unsaved-changes flag, which
    // butMessageBrowseClick and FormClose both read.
    butMessageSave->setEnabled(false);
    butMessageBrowse = button(GroupBox2, "butMessageBrowse", "Open", "Open Mail Message");
    txtMessageFile = edit(GroupBox2, "txtMessageFile");
    txtMessageFile->setReadOnly(true);
    // The read-only path is painted in the button colour so it does not look editable.
    QPalette face = txtMessageFile->palette();
    face.setColor(QPalette::Base, face.color(QPalette::Button));
    txtMessageFile->setPalette(face);
    fileRow->addWidget(butMessageSave);
    fileRow->addWidget(butMessageBrowse);
    fileRow->addWidget(txtMessageFile, 1);
    auto *head = new QHBoxLayout;
    head->setSpacing(6);
    head->addWidget(EsLabel4);
    head->addWidget(GroupBox2, 1);
    column->addLayout(head);

    // Subject, body and attachment, each with its label.
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(3);
    Label1 = label(page, "Label1", "Subject:");
    txtSubject = edit(page, "txtSubject",
                      "Mail Merge Message Subject.  Note: Mail Merge fields can be added here "
                      "also.");
    butInsert = button(page, "butInsert", "Insert Field");
    grid->addWidget(Label1, 0, 0);
    grid->addWidget(txtSubject, 0, 1);
    grid->addWidget(butInsert, 0, 2);
    Label19 = label(page, "Label19", "Message:");
    // The body's format under its label: plain text is sent as typed,
    // Markdown and HTML go out as HTML with a plain-text twin.
    lblFormat = label(page, "lblFormat", "Format:");
    cboFormat = new QComboBox(page);
    cboFormat->setObjectName(QStringLiteral("cboFormat"));
    cboFormat->addItems(
        {QStringLiteral("Plain text"), QStringLiteral("Markdown"), QStringLiteral("HTML")});
    cboFormat->setToolTip(QStringLiteral("What the message body holds"));
    lblFormat->setBuddy(cboFormat);
    auto *bodyHead = new QVBoxLayout;
    bodyHead->setSpacing(2);
    bodyHead->addWidget(Label19);
    bodyHead->addSpacing(6);
    bodyHead->addWidget(lblFormat);
    bodyHead->addWidget(cboFormat);
    bodyHead->addStretch(1);
    grid->addLayout(bodyHead, 1, 0);

    txtMessage = new QTextEdit(page);
    txtMessage->setObjectName(QStringLiteral("txtMessage"));
    // Pasted rich text goes in as plain text, so the body never holds formatting that the template
    // lines could not store.
    txtMessage->setAcceptRichText(false);
    txtMessage->setLineWrapMode(QTextEdit::WidgetWidth);
    txtMessage->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    txtMessage->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    txtMessage->setMinimumHeight(60);
    grid->addWidget(txtMessage, 1, 1, 1, 2);
    grid->setRowStretch(1, 1);
    column->addLayout(grid, 1);

    auto *attachRow = new QHBoxLayout;
    attachRow->setSpacing(4);
    lblAttachment = label(page, "lblAttachment", "File Attachment:");
    txtAttachment = edit(page, "txtAttachment", "Attach One file to mail merge message");
    butAttachFile = button(page, "butAttachFile", "Attach", "Attach File to Message");
    butClear = button(page, "butClear", "Clear", "Clear Attach File");
    attachRow->addWidget(lblAttachment);
    attachRow->addWidget(txtAttachment, 1);
    attachRow->addWidget(butAttachFile);
    attachRow->addWidget(butClear);
    column->addLayout(attachRow);
    // Each button is at least as wide as its caption plus 16 pixels; a caption 40 pixels wide
    // gives a minimum of 56.
    for (QPushButton *b : {butMessageSave, butMessageBrowse, butInsert, butAttachFile, butClear})
        b->setMinimumWidth(b->fontMetrics().horizontalAdvance(b->text()) + 16);

    // Carries the body editor's word wrap; never visible.
    chkWrap = new QCheckBox(QStringLiteral("Word Wrap"), page);
    chkWrap->setObjectName(QStringLiteral("chkWrap"));
    // It starts checked, which matches the WidgetWidth wrap set on txtMessage above.
    chkWrap->setChecked(true);
    chkWrap->hide();
    // Work buffer of the template file; never visible.
    txtSave = new QPlainTextEdit(page);
    txtSave->setObjectName(QStringLiteral("txtSave"));
    txtSave->setLineWrapMode(QPlainTextEdit::NoWrap);
    txtSave->hide();

    // The open dialog allows several files: attaching uses all of them, while opening a template
    // uses only the first.
    PMG_Open.kind = FileDialogKind::OpenMany;
    PMG_Open.filter = pmgFilter();
    PMG_Save.kind = FileDialogKind::Save;
    PMG_Save.filter = pmgFilter();
    PMG_Save.confirmOverwrite = true;

    connect(butMessageSave, &QPushButton::clicked, this,
            guarded([this] { butMessageSaveClick(); }));
    connect(butMessageBrowse, &QPushButton::clicked, this,
            guarded([this] { butMessageBrowseClick(); }));
    // Any edit of the subject or body enables Save. Filling these fields from code also fires
    // these signals.
    connect(txtSubject, &QLineEdit::textChanged, this, guarded([this] { txtSubjectChange(); }));
    connect(txtMessage, &QTextEdit::textChanged, this, guarded([this] { txtMessageChange(); }));
    connect(butInsert, &QPushButton::clicked, this, guarded([this] { butInsertClick(); }));
    connect(butAttachFile, &QPushButton::clicked, this, guarded([this] { butAttachFileClick(); }));
    connect(butClear, &QPushButton::clicked, this, guarded([this] { butClearClick(); }));
    connect(chkWrap, &QCheckBox::toggled, this, guarded([this] { chkWrapClick(); }));
    connect(cboFormat, &QComboBox::currentIndexChanged, this,
            guarded([this] { cboFormatChange(); }));

    // The merge-tag menu opens on a right click over the three texts.
    for (QWidget *w : {static_cast<QWidget *>(txtSubject), static_cast<QWidget *>(txtMessage),
                       static_cast<QWidget *>(txtAttachment)}) {
        // A custom policy replaces the widget's standard context menu; Popup_Tag_Menu receives the
        // click point in screen coordinates.
        w->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(w, &QWidget::customContextMenuRequested, this,
                [this, w](const QPoint &pos) { Popup_Tag_Menu(w->mapToGlobal(pos)); });
    }
}

QStringList TMain::Message_Lines() const {
    return EditorLines(txtMessage);
}

QString TMain::Template_File() const {
    return txtMessageFile->text();
}

// Gathers the three texts of the template that the merge fills: subject, body lines and attachment
// path.
MergeTexts TMain::Template_Texts() const {
    MergeTexts texts;
    texts.subject = txtSubject->text();
    texts.body = Message_Lines();
    texts.attachment = txtAttachment->text();
    return texts;
}

// The index follows the order of the items added to cboFormat. Any other index, including -1 for
// an empty combo, gives Plain.
BodyFormat TMain::Template_Format() const {
    switch (cboFormat->currentIndex()) {
    case 1:
        return BodyFormat::Markdown;
    case 2:
        return BodyFormat::Html;
    default:
        return BodyFormat::Plain;
    }
}

// When no template file is set, the folder is empty rather than a path built from an empty name.
QString TMain::Template_Folder() const {
    const QString file = txtMessageFile->text();
    return file.isEmpty() ? QString() : QFileInfo(file).absolutePath();
}

// Another format is a change of the template: its file says it. The
// preview shows it from the next merge, as with any other change.
void TMain::cboFormatChange() {
    butMessageSave->setEnabled(true);
}

void TMain::chkWrapClick() {
    txtMessage->setLineWrapMode(chkWrap->isChecked() ? QTextEdit::WidgetWidth : QTextEdit::NoWrap);
}

void TMain::Set_Message_Wrap(bool on) {
    chkWrap->setChecked(on);
}

// Sets wrapping on the editor directly, without changing chkWrap.
void TMain::Wrap_Message_Editor() {
    txtMessage->setLineWrapMode(QTextEdit::WidgetWidth);
}

void TMain::butMessageSaveClick() {
    Save_Template();
}

// Builds the template lines, copies them into txtSave, asks for a file name and writes the file.
// It returns true only when a name was chosen and the write did not throw.
bool TMain::Save_Template() {
    PMG_Save.caption = QStringLiteral("Save Posmeran Message");
    // FilterMessage - 1 selects the *.pmg entry in the dialog's zero-based list.
    PMG_Save.filterIndex = FilterMessage - 1;
    PMG_Save.directory = txtMessageFile->text();
    const QStringList lines =
        TemplateFile::Lines(txtSubject->text(), Message_Lines(), Template_Format());
    SetMemoLines(txtSave, lines);

    QString chosen = Dialogs::saveFileName(PMG_Save, this);
    // The dialog's default extension: a name typed without one gets ".pmg".
    if (!chosen.isEmpty() && QFileInfo(chosen).suffix().isEmpty() &&
        !QFileInfo(chosen).fileName().endsWith(u'.'))
        chosen += QStringLiteral(".pmg");
    if (!chosen.isEmpty()) {
        // A failed write ends here: the file name and the Save button keep
        // their state.
        TemplateFile::Write(chosen, lines);
        // The chosen path becomes the dialog's next starting point and the path shown below.
        PMG_Save.directory = chosen;
    }
    txtMessageFile->setText(PMG_Save.directory);
    butMessageSave->setEnabled(false);
    return !chosen.isEmpty();
}

void TMain::butMessageBrowseClick() {
    // Unsaved changes are never thrown away without asking: save them,
    // discard them, or keep editing.
    if (butMessageSave->isEnabled()) {
        // Yes saves first and stops here if that save is cancelled; No discards the changes and
        // goes on; Cancel, or closing the box, keeps the current template.
        switch (Dialogs::askYesNoCancel(QStringLiteral("Save Changes to your Mail Message?"), {},
                                        this)) {
        case BoxAnswer::Yes:
            if (!Save_Template())
                return;
            break;
        case BoxAnswer::No:
            break;
        default:
            return;
        }
    }

    PMG_Open.caption = QStringLiteral("Open Posmeran Message");
    PMG_Open.filterIndex = FilterMessage - 1;
    PMG_Open.directory = txtMessageFile->text();
    // Only the first file chosen is opened.
    const QStringList chosen = Dialogs::openFileNames(PMG_Open, this);
    // Cancelled: the template stays as it is.
    if (chosen.isEmpty())
        return;
    const QString &fileName = chosen.first();
    PMG_Open.directory = fileName;
    // Read before anything is emptied: a file that cannot be read leaves
    // the template as it was. The file's own lines give the subject whole,
    // however wide the editor is.
    const TemplateFile::Contents contents = TemplateFile::Read(fileName);

    txtSave->clear();
    txtMessage->clear();
    txtSubject->clear();
    SetEditorLines(txtMessage, contents.body);
    txtSubject->setText(contents.subject);
    txtMessageFile->setText(fileName);
    // This is the inverse of Template_Format: Markdown maps to 1, HTML to 2 and anything else to
    // 0.
    cboFormat->setCurrentIndex(contents.format == BodyFormat::Markdown ? 1
                               : contents.format == BodyFormat::Html   ? 2
                                                                       : 0);

    // Merging is enabled only when both a mailing list and a template file are known.
    if (!Mail_List_File().isEmpty() && !txtMessageFile->text().isEmpty()) {
        setPreviewRange(2);
        Enable_Merge();
    }
    // Save is disabled last, because filling the subject and body above enabled it through their
    // change signals.
    butMessageSave->setEnabled(false);
}

void TMain::txtSubjectChange() {
    butMessageSave->setEnabled(true);
}

void TMain::txtMessageChange() {
    butMessageSave->setEnabled(true);
}

void TMain::butInsertClick() {
    Dialogs::information(
        QStringLiteral("To Insert Field Names from Database, you can\nRight Click over the Subject "
                       "Field or Message Box.\n\nTo Cut, Copy or Paste Data Into Subject or "
                       "Message areas:\nSelect the text that you wish to cut or copy and press "
                       "<ctrl-c> to Copy\nthen click where the text is to go and press <ctrl-v> "
                       "to Paste."),
        {}, this);
}

// A null action is ignored; TagCaption::TagOf turns the menu caption into the tag text that is
// inserted.
void TMain::MyPopupHandler(QAction *item) {
    if (!item)
        return;
    const QString tag = TagCaption::TagOf(item->text());
    // The tag goes to the control that has the focus, whichever one the
    // menu was opened on.
    if (txtSubject->hasFocus())
        txtSubject->insert(tag);
    else if (txtAttachment->hasFocus())
        txtAttachment->insert(tag);
    else
        txtMessage->insertPlainText(tag);
}

// Starts on the text-file filter with no starting folder, and accepts several files.
void TMain::butAttachFileClick() {
    PMG_Open.caption = QStringLiteral("Attach File(s) to Message");
    PMG_Open.filterIndex = FilterText - 1;
    PMG_Open.directory.clear();
    const QStringList chosen = Dialogs::openFileNames(PMG_Open, this);
    // Cancelled: the attachments stay as they are.
    if (chosen.isEmpty())
        return;
    PMG_Open.directory = chosen.first();
    QStringList paths = chosen;
    // Existing entries are split on ';' and each is trimmed before it is compared with a chosen
    // path.
    const QString held = txtAttachment->text().trimmed();
    if (!held.isEmpty()) {
        switch (Dialogs::askChoice(
            QStringLiteral("The message already has attachments:\n%1\n\nAdd the chosen files to "
                           "them, or replace them?")
                .arg(held),
            QStringLiteral("Add to the attachments"), QStringLiteral("Replace"),
            QStringLiteral("Attach"), this)) {
        // For example, with held "a.txt; b.txt" and chosen b.txt and c.txt, b.txt is dropped and
        // the result is "a.txt; b.txt;c.txt".
        case BoxAnswer::Yes: {
            // Each file once, after those already there.
            const QStringList there = held.split(u';');
            paths.removeIf([&there](const QString &path) {
                return std::any_of(there.cbegin(), there.cend(),
                                   [&path](const QString &t) { return t.trimmed() == path; });
            });
            paths.prepend(held);
            break;
        }
        // Replace: the chosen files alone become the attachments.
        case BoxAnswer::No:
            break;
        default:
            return;
        }
    }
    // The preview receives the same ';'-joined string that the field now holds.
    txtAttachment->setText(paths.join(u';'));
    Set_Preview_Attachment(txtAttachment->text());
}

// Empties both the attachment field and the preview's copy of it.
void TMain::butClearClick() {
    txtAttachment->clear();
    Set_Preview_Attachment(QString());
}
