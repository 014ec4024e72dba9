#pragma once

#include <QDialog>

// The send confirmation dialog. A stand-in until the send run's dialog is
// built: the program start creates it in its place.
class TSendMailDialog : public QDialog {
    Q_OBJECT
public:
    explicit TSendMailDialog(QWidget *parent = nullptr) : QDialog(parent) {
        setObjectName(QStringLiteral("SendMailDialog"));
    }
};
