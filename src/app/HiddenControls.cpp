// The auxiliary controls the user never sees, the sounds and the timer.
#include "app/Main.h"

#include "app/DataFiles.h"
#include "app/controls/WorkControls.h"
#include "sendrun/SendTexts.h"

#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSoundEffect>
#include <QTimer>

namespace {

QPlainTextEdit *hiddenMemo(QWidget *parent, const char *name) {
    auto *m = new QPlainTextEdit(parent);
    m->setObjectName(QLatin1StringView(name));
    m->hide();
    return m;
}

// A wave player opened on a file of the working directory, else of the
// installed data folder. A missing file leaves the player without a source:
// playing it does nothing.
QSoundEffect *wavePlayer(QObject *parent, const char *name, const char *file) {
    auto *s = new QSoundEffect(parent);
    s->setObjectName(QLatin1StringView(name));
    const QString path = DataFiles::find(QLatin1StringView(file));
    if (QFile::exists(path))
        s->setSource(QUrl::fromLocalFile(path));
    return s;
}

} // namespace

void TMain::buildHiddenControls() {
    txtProject = hiddenMemo(this, "txtProject");
    txtAdvertise = hiddenMemo(this, "txtAdvertise");
    // Appended to every body while "Advertise Posmeran" is checked.
    txtAdvertise->setPlainText(SendTexts::advertisement().join(u'\n'));
    txtInternet = hiddenMemo(this, "txtInternet");
    txtCurrentVersion = new QLineEdit(this);
    txtCurrentVersion->setObjectName(QStringLiteral("txtCurrentVersion"));
    txtCurrentVersion->hide();
    // Where the update check fetches the version file; empty: no check.
    txtUpdateURL = new QLineEdit(this);
    txtUpdateURL->setObjectName(QStringLiteral("txtUpdateURL"));
    txtUpdateURL->hide();

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);

    sndError = wavePlayer(this, "sndError", "error.wav");
    sndDone = wavePlayer(this, "sndDone", "done.wav");
    sndChange = wavePlayer(this, "sndChange", "rec_chg.wav");
}
