#pragma once

// What the window commands (merge, project, run) need beyond the window: a
// settings store that never writes the user's own, and a check that the
// files a project names were really opened.

#include "app/SettingsStore.h"

#include <QString>

class QTemporaryDir;
class TMain;

// A settings store on a copy of the user's own settings in `dir`: the
// window reads what the user configured, and whatever it stores (the port a
// project sets, the settings a close writes) stays in the copy.
SettingsStore::Factory copyOfUserSettings(const QTemporaryDir &dir);

// After a project was opened in `m`: throws, naming the file or table and
// why, when the project names a list, a table or a template that the window
// could not open. A database table the project names but the open left
// closed is opened as choosing it in the table box would.
void checkProjectOpened(TMain &m, const QString &projectFile);
