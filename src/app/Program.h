#pragma once

#include "app/SettingsStore.h"

#include <memory>

class TMain;
class TfrmAbout;
class TSendMailDialog;

// The program start: sets the application title, creates the main window,
// the about box (which holds the settings store) and the send confirmation
// dialog in this order, and sets the hint hide pause. The forms live as long
// as this object. Needs a QApplication.
class Program {
public:
    static constexpr const char *ApplicationTitle = "Corrimet";
    static constexpr int HintHidePauseMs = 60000;

    explicit Program(SettingsStore::Factory settings = {});
    ~Program();

    TMain &main() { return *m_main; }
    TfrmAbout &about() { return *m_about; }
    TSendMailDialog &sendMailDialog() { return *m_sendMailDialog; }

    // Shows the main window and runs the message loop until it closes.
    int run();

private:
    std::unique_ptr<TMain> m_main;
    std::unique_ptr<TfrmAbout> m_about;
    std::unique_ptr<TSendMailDialog> m_sendMailDialog;
};
