#pragma once

// The dialogs of the window commands (merge, project, run), which drive the
// real main window offscreen.

#include "app/DialogSeam.h"
#include "base/Exceptions.h"

#include <QDialog>

#include <cstdio>
#include <deque>

// Answers the window's dialogs: file dialogs with the paths given on the
// command line, in order; questions with No or Cancel, so nothing is saved
// or changed behind the user's back. Error boxes are kept as the failure of
// the step that showed them; warnings are passed on to stderr unless the
// command keeps stderr for something else (then they are dropped).
class CliAnswerer : public DialogAnswerer {
public:
    explicit CliAnswerer(const char *command, bool reportNotes = true)
        : m_command(command), m_reportNotes(reportNotes) {}

    std::deque<QString> paths;
    QStringList errors;

    BoxAnswer messageBox(QWidget *, const BoxRequest &request) override {
        switch (request.kind) {
        case BoxKind::Error:
            errors.append(request.text);
            return BoxAnswer::Ok;
        case BoxKind::Confirmation:
            return BoxAnswer::No;
        case BoxKind::YesNoCancel:
            return BoxAnswer::Cancel;
        case BoxKind::Warning:
        case BoxKind::Information:
        case BoxKind::Notice:
            if (m_reportNotes)
                std::fprintf(stderr, "posmeran-cli %s: %s\n", m_command, qPrintable(request.text));
            return BoxAnswer::Ok;
        }
        return BoxAnswer::Ok;
    }
    QStringList fileDialog(QWidget *, const FileDialogRequest &) override {
        if (paths.empty())
            return {};
        const QString path = paths.front();
        paths.pop_front();
        return {path};
    }
    int showModal(QDialog &) override { return QDialog::Rejected; }
    bool openUrl(const QUrl &) override { return false; }
    QString textInput(QWidget *, const TextInputRequest &, bool *accepted) override {
        *accepted = false;
        return {};
    }

    // Throws the first error a step showed.
    void check() {
        if (!errors.isEmpty())
            throw Exception(errors.takeFirst());
    }

private:
    const char *m_command;
    bool m_reportNotes;
};
