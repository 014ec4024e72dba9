#pragma once

#include "app/SettingsKeys.h"
#include "app/SettingsStore.h"

#include <QDialog>

class QLabel;
class TMain;

// The about box. Besides the product title and version it holds the
// settings store: Read_Registry_Set fills the main window's configuration
// controls from it, Write_Registry_Set stores them, every value each
// time, in the order of SettingsKeys::All.
class TfrmAbout : public QDialog {
    Q_OBJECT
public:
    explicit TfrmAbout(TMain *main, SettingsStore::Factory settings = {},
                       QWidget *parent = nullptr);

    // Sets the controls from the stored values, in table order, defaults
    // for missing values. Setting a control runs its change handler (port,
    // time-out, hints), which updates the SMTP client or the hints; the
    // stores those handlers ask for are skipped while the load runs, so a
    // load never writes over values it has not read yet. A handler that
    // fails (a stored port that is not an integer) shows its error box and
    // the load goes on with the next value; the control keeps the stored
    // text, so a later store writes back exactly what was read.
    void Read_Registry_Set();
    // Stores every value from the controls. Does nothing while a
    // load is running.
    void Write_Registry_Set();
    bool loading() const { return m_loading > 0; }

    // Shows the box modally; each showing loads the settings again.
    int ShowModal();

    SettingsStore &store() { return m_store; }

    QLabel *lblProductName = nullptr;
    QLabel *lblVersion = nullptr;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void setAccountControl(const SettingsKeys::Entry &entry);

    TMain *m_main;
    SettingsStore m_store;
    int m_loading = 0;
};
