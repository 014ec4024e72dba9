#pragma once

class ClickLabel;
class QLineEdit;
class QPushButton;
class QTextEdit;

// The Help page: the links, the current-version button, the help text, and
// the two hidden boxes that remember the update check's dialog.
struct HelpControls {
    ClickLabel *Image7 = nullptr;
    ClickLabel *Label22 = nullptr;
    ClickLabel *Label24 = nullptr;
    QPushButton *butCurrentVersion = nullptr;
    QTextEdit *PlusMemo1 = nullptr;
    QTextEdit *txtHelpDoc = nullptr;
    QLineEdit *txtReadDialog = nullptr;
    QLineEdit *txtDialogLine = nullptr;
};
