#pragma once

class QPlainTextEdit;
class QPushButton;

// The Status page, filled by the send status. Plain-text memos: a line
// appended is laid out only when it comes into view.
struct StatusControls {
    QPlainTextEdit *ConnectStatus = nullptr;
    QPlainTextEdit *ConnectErrors = nullptr;
    QPushButton *butBuildLogs = nullptr;
};
