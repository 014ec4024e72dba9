#pragma once

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// The send confirmation dialog. It has no behaviour of its own: the send run
// fills its controls before showing it and reads them after OK. Created once
// at program start, so its controls keep their states between runs.
class TSendMailDialog : public QDialog {
    Q_OBJECT
public:
    explicit TSendMailDialog(QWidget *parent = nullptr);

    // Centres the dialog on the screen it will open on.
    void centreOnScreen();

    QLineEdit *txtMailServerName = nullptr;
    QPlainTextEdit *memoFromAddress = nullptr;
    QCheckBox *chkReturnReciept = nullptr;
    QCheckBox *chkAutoShutdown = nullptr;
    QLineEdit *txtMailStart = nullptr;
    QLineEdit *txtMailEnd = nullptr;
    QPushButton *butDialogOK = nullptr;
    QCheckBox *chkTest = nullptr;
    QPushButton *butDialogCancel = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
};
