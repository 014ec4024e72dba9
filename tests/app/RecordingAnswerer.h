#pragma once

#include "app/DialogSeam.h"

#include <QCoreApplication>
#include <QDialog>
#include <QList>
#include <QUrl>

#include <deque>
#include <functional>

// Answers the window side's dialogs in tests: records every message box,
// file dialog, modal form and link, and returns scripted answers (No for a
// confirmation, Cancel for a three-way question, a cancelled file dialog and
// a cancelled text input when none is scripted).
class RecordingAnswerer : public DialogAnswerer {
public:
    QList<BoxRequest> boxes;
    QList<FileDialogRequest> fileDialogs;
    QList<QString> modalForms; // object names
    QList<QUrl> urls;
    QList<TextInputRequest> textInputs;
    // Scripted typed texts; none left means the input is cancelled.
    std::deque<QString> textAnswers;

    std::deque<BoxAnswer> boxAnswers;
    std::deque<QStringList> fileAnswers;
    // Runs while a modal form is "shown"; the form is shown and hidden
    // around it, so its show handlers run.
    std::function<int(QDialog &)> onModal;

    BoxAnswer messageBox(QWidget *, const BoxRequest &request) override {
        boxes.append(request);
        if (!boxAnswers.empty()) {
            const BoxAnswer a = boxAnswers.front();
            boxAnswers.pop_front();
            return a;
        }
        switch (request.kind) {
        case BoxKind::Confirmation:
            return BoxAnswer::No;
        case BoxKind::YesNoCancel:
            return BoxAnswer::Cancel;
        default:
            return BoxAnswer::Ok;
        }
    }

    QStringList fileDialog(QWidget *, const FileDialogRequest &request) override {
        fileDialogs.append(request);
        if (fileAnswers.empty())
            return {};
        QStringList a = fileAnswers.front();
        fileAnswers.pop_front();
        return a;
    }

    int showModal(QDialog &dialog) override {
        modalForms.append(dialog.objectName());
        dialog.show();
        QCoreApplication::processEvents();
        const int result = onModal ? onModal(dialog) : QDialog::Accepted;
        dialog.hide();
        return result;
    }

    bool openUrl(const QUrl &url) override {
        urls.append(url);
        return true;
    }

    QString textInput(QWidget *, const TextInputRequest &request, bool *accepted) override {
        textInputs.append(request);
        *accepted = !textAnswers.empty();
        if (!*accepted)
            return {};
        QString a = textAnswers.front();
        textAnswers.pop_front();
        return a;
    }

    QList<BoxRequest> boxesOf(BoxKind kind) const {
        QList<BoxRequest> out;
        for (const BoxRequest &b : boxes)
            if (b.kind == kind)
                out.append(b);
        return out;
    }
};
