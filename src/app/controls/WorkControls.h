#pragma once

#include "mail/message/Message.h"
#include "net/Smtp.h"

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QSoundEffect;
class QTimer;

// What the user never sees: the work buffers, the run's stop flag, the
// timer, the wave players, and the two mail components. Shared by every
// page.
struct WorkControls {
    // The one outgoing message, refilled for every record, and the SMTP
    // client that sends it; both live as long as the window. The client's
    // DefaultPort starts at the window's design value 26.
    TmsMessage msMessage;
    TmsSMTP *msSMTP = nullptr;

    QPlainTextEdit *txtSave = nullptr; // work buffer of the template file
    QPlainTextEdit *txtProject = nullptr;
    QPlainTextEdit *txtAdvertise = nullptr;
    QLineEdit *txtCurrentVersion = nullptr;
    QPlainTextEdit *txtInternet = nullptr;
    QLineEdit *txtUpdateURL = nullptr; // the "Update URL" setting
    QCheckBox *StopMail = nullptr;     // the run's stop flag
    QTimer *Timer1 = nullptr;
    QSoundEffect *sndError = nullptr;
    QSoundEffect *sndDone = nullptr;
    QSoundEffect *sndChange = nullptr;
};
