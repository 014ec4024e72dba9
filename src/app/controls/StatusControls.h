#pragma once

class ElidedLabel;
class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

// The Status page, filled by the send status. Plain-text memos: a line
// appended is laid out only when it comes into view.
struct StatusControls {
    QPlainTextEdit *ConnectStatus = nullptr;
    QPlainTextEdit *ConnectErrors = nullptr;
    QPushButton *butBuildLogs = nullptr;
    // The outcome of each record of the run, what the run waits for, and
    // the records that did not certainly arrive, saved as a list.
    QLabel *txtDelivered = nullptr;
    QLabel *txtFailed = nullptr;
    QLabel *txtUnknown = nullptr;
    ElidedLabel *lblRunProgress = nullptr; // long waiting lines end in "…"
    QPushButton *butSaveFailed = nullptr;
    // "Show times": each new line begins with the time it came (a setting).
    QCheckBox *chkShowTimes = nullptr;
};
