#pragma once

#include <QDialog>

class QCheckBox;
class QDateTimeEdit;
class QLabel;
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

    // The problems the check before the run found for the range shown, one
    // line each; none hides the list. The send run sets them again whenever
    // the range changes.
    void setProblems(const QStringList &lines);
    const QStringList &problems() const { return m_problems; }

    QLineEdit *txtMailServerName = nullptr;
    QPlainTextEdit *memoFromAddress = nullptr;
    QCheckBox *chkReturnReciept = nullptr;
    QCheckBox *chkAutoShutdown = nullptr;
    QLineEdit *txtMailStart = nullptr;
    QLineEdit *txtMailEnd = nullptr;
    QPushButton *butDialogOK = nullptr;
    QCheckBox *chkTest = nullptr;
    // Off: the run starts at once; on: it waits for the date and time.
    QCheckBox *chkStartAt = nullptr;
    QDateTimeEdit *dtStartAt = nullptr;
    QPushButton *butDialogCancel = nullptr;
    QLabel *lblProblems = nullptr;
    QPlainTextEdit *txtProblems = nullptr;

protected:
    void showEvent(QShowEvent *event) override;

private:
    QStringList m_problems;
};
