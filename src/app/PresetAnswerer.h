#pragma once

#include "app/DialogSeam.h"

#include <QFileInfo>

// Answers the dialogs that opening a project shows with what each is preset
// to: a file dialog with its preset file or folder when that exists, a text
// input with its preset text. Used when a project is opened without asking
// (named on the command line); every other dialog, and a preset that does
// not exist, goes to the answerer installed before, so the user still
// chooses what the project could not give.
class PresetAnswerer final : public DialogAnswerer {
public:
    PresetAnswerer() : m_next(Dialogs::answerer()) {}

    BoxAnswer messageBox(QWidget *parent, const BoxRequest &request) override {
        return m_next.messageBox(parent, request);
    }
    QStringList fileDialog(QWidget *parent, const FileDialogRequest &request) override {
        const bool opening =
            request.kind == FileDialogKind::Open || request.kind == FileDialogKind::OpenMany;
        if (opening && !request.directory.isEmpty() && QFileInfo::exists(request.directory))
            return {request.directory};
        return m_next.fileDialog(parent, request);
    }
    int showModal(QDialog &dialog) override { return m_next.showModal(dialog); }
    bool openUrl(const QUrl &url) override { return m_next.openUrl(url); }
    QString textInput(QWidget *parent, const TextInputRequest &request, bool *accepted) override {
        if (!request.text.isEmpty()) {
            *accepted = true;
            return request.text;
        }
        return m_next.textInput(parent, request, accepted);
    }

private:
    DialogAnswerer &m_next;
};
