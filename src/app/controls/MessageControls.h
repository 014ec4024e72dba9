#pragma once

#include "app/DialogSeam.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTextEdit;

// The Message page: the template's subject, body and attachment path, and
// its file.
struct MessageControls {
    QLabel *EsLabel4 = nullptr;
    QGroupBox *GroupBox2 = nullptr;
    QPushButton *butMessageSave = nullptr;
    QPushButton *butMessageBrowse = nullptr;
    QLineEdit *txtMessageFile = nullptr;
    QLabel *Label1 = nullptr;
    QLineEdit *txtSubject = nullptr;
    QPushButton *butInsert = nullptr;
    QLabel *Label19 = nullptr;
    QTextEdit *txtMessage = nullptr;
    // What the body holds: "Plain text", "Markdown" or "HTML" (BodyFormat's
    // order); the template file keeps it in its third line.
    QLabel *lblFormat = nullptr;
    QComboBox *cboFormat = nullptr;
    QLabel *lblAttachment = nullptr;
    QLineEdit *txtAttachment = nullptr;
    QPushButton *butAttachFile = nullptr;
    QPushButton *butClear = nullptr;
    QCheckBox *chkWrap = nullptr;
    // The template dialogs, shared with the project file: their title,
    // filter entry and file name stay set between uses, as the handlers
    // leave them.
    FileDialogRequest PMG_Open;
    FileDialogRequest PMG_Save;
};
