#include "app/Program.h"

#include "app/AboutBox.h"
#include "app/AppShell.h"
#include "app/Main.h"
#include "app/SendMailDialog.h"

#include <QApplication>

Program::Program(SettingsStore::Factory settings) {
    AppShell::setTitle(QString::fromLatin1(ApplicationTitle));
    AppShell::setShowHints(true);
    m_main = std::make_unique<TMain>();
    m_about = std::make_unique<TfrmAbout>(m_main.get(), std::move(settings));
    m_main->setAboutBox(m_about.get());
    m_sendMailDialog = std::make_unique<TSendMailDialog>();
    m_main->setSendMailDialog(m_sendMailDialog.get());
    // Qt has no application-wide hint pause: the hint filter applies it to
    // each widget that shows a tool tip.
    AppShell::setHintHidePause(HintHidePauseMs);
}

Program::~Program() {
    m_main->setAboutBox(nullptr);
    m_main->setSendMailDialog(nullptr);
}

int Program::run() {
    QApplication::setQuitOnLastWindowClosed(true);
    m_main->show();
    return QApplication::exec();
}
