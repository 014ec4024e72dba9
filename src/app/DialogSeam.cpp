/*
 * Sends every message box, file dialog, modal form, text prompt and link through one
 * DialogAnswerer. The Dialogs functions fill in the request kind and default caption, then call
 * answerer(). That is the installed answerer if one is set, otherwise the static SystemAnswerer.
 * SystemAnswerer shows the Qt dialogs, but on the offscreen platform it logs the request and
 * returns a cancel-like answer. The only shared state is the unowned g_answerer pointer, which
 * setAnswerer swaps and returns so that callers can restore the previous one.
 */
#include "app/DialogSeam.h"

#include <QDebug>
#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

namespace {

// Nobody can answer a dialog on the offscreen platform (the tests): rather
// than wait forever, the real dialogs then say what they were asked and
// answer as if cancelled, and no browser is started.
bool unattended() {
    // Checked on every request, so each dialog decides for itself whether it can wait for a
    // person.
    return QGuiApplication::platformName() == QLatin1StringView("offscreen");
}

void reportUnanswered(const char *what, const QString &detail) {
    // noquote keeps the caption and text free of added quote marks in the log.
    qWarning().noquote() << "Unanswered" << what << "(offscreen):" << detail;
}

// The real dialogs of the platform.
class SystemAnswerer final : public DialogAnswerer {
public:
    BoxAnswer messageBox(QWidget *parent, const BoxRequest &request) override {
        if (unattended()) {
            reportUnanswered("message box", request.caption + QStringLiteral(": ") + request.text);
            // Offscreen answers: Confirmation gives No, so confirm() is false; YesNoCancel gives
            // Cancel; every other kind gives Ok.
            switch (request.kind) {
            case BoxKind::Confirmation:
                return BoxAnswer::No;
            case BoxKind::YesNoCancel:
                return BoxAnswer::Cancel;
            default:
                return BoxAnswer::Ok;
            }
        }
        switch (request.kind) {
        case BoxKind::Error:
            QMessageBox::critical(parent, request.caption, request.text);
            return BoxAnswer::Ok;
        case BoxKind::Information:
            QMessageBox::information(parent, request.caption, request.text);
            return BoxAnswer::Ok;
        case BoxKind::Warning:
            QMessageBox::warning(parent, request.caption, request.text);
            return BoxAnswer::Ok;
        // Built by hand so that the Question icon can go with a lone OK button.
        case BoxKind::Notice: {
            QMessageBox box(QMessageBox::Question, request.caption, request.text, QMessageBox::Ok,
                            parent);
            box.exec();
            return BoxAnswer::Ok;
        }
        case BoxKind::YesNoCancel: {
            QMessageBox box(QMessageBox::Question, request.caption, request.text,
                            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, parent);
            // Yes is the default button, so pressing Enter answers Yes.
            box.setDefaultButton(QMessageBox::Yes);
            // Empty captions keep the standard button labels.
            if (!request.yesText.isEmpty())
                box.button(QMessageBox::Yes)->setText(request.yesText);
            if (!request.noText.isEmpty())
                box.button(QMessageBox::No)->setText(request.noText);
            // Any result other than Yes or No is treated as Cancel.
            switch (box.exec()) {
            case QMessageBox::Yes:
                return BoxAnswer::Yes;
            case QMessageBox::No:
                return BoxAnswer::No;
            default:
                return BoxAnswer::Cancel;
            }
        }
        case BoxKind::Confirmation:
            // Yes is the default button here too; any answer other than Yes becomes No.
            return QMessageBox::question(parent, request.caption, request.text,
                                         QMessageBox::Yes | QMessageBox::No,
                                         QMessageBox::Yes) == QMessageBox::Yes
                       ? BoxAnswer::Yes
                       : BoxAnswer::No;
        }
        // Reached only for a kind outside the enumerators.
        return BoxAnswer::Ok;
    }

    QStringList fileDialog(QWidget *parent, const FileDialogRequest &request) override {
        if (unattended()) {
            reportUnanswered("file dialog", request.caption);
            return {};
        }
        QString selected;
        // Picks the initially selected filter from the ";;" list; "Text (*.txt);;All (*)" with
        // filterIndex 1 gives "All (*)". A negative or too large index gives an empty string,
        // which leaves the choice to Qt.
        const auto filterAt = [&request] {
            const QStringList filters = request.filter.split(QStringLiteral(";;"));
            return request.filterIndex >= 0 && request.filterIndex < filters.size()
                       ? filters.at(request.filterIndex)
                       : QString();
        };
        selected = filterAt();
        // Every kind that yields one path wraps it in a one-item list, and yields an empty list
        // when the dialog returns an empty string.
        switch (request.kind) {
        case FileDialogKind::Open: {
            const QString f = QFileDialog::getOpenFileName(
                parent, request.caption, request.directory, request.filter, &selected);
            return f.isEmpty() ? QStringList() : QStringList{f};
        }
        case FileDialogKind::OpenMany:
            return QFileDialog::getOpenFileNames(parent, request.caption, request.directory,
                                                 request.filter, &selected);
        // With confirmOverwrite false, DontConfirmOverwrite skips the question about replacing an
        // existing file.
        case FileDialogKind::Save: {
            const QString f = QFileDialog::getSaveFileName(
                parent, request.caption, request.directory, request.filter, &selected,
                request.confirmOverwrite ? QFileDialog::Options()
                                         : QFileDialog::DontConfirmOverwrite);
            return f.isEmpty() ? QStringList() : QStringList{f};
        }
        // The directory dialog ignores the filter and the selected filter.
        case FileDialogKind::Directory: {
            const QString d =
                QFileDialog::getExistingDirectory(parent, request.caption, request.directory);
            return d.isEmpty() ? QStringList() : QStringList{d};
        }
        }
        return {};
    }

    // Offscreen it returns Rejected and logs the dialog's objectName, so giving forms an object
    // name makes the log readable.
    int showModal(QDialog &dialog) override {
        if (unattended()) {
            reportUnanswered("form", dialog.objectName());
            return QDialog::Rejected;
        }
        return dialog.exec();
    }

    bool openUrl(const QUrl &url) override {
        if (unattended()) {
            reportUnanswered("link", url.toString());
            return false;
        }
        return QDesktopServices::openUrl(url);
    }

    // accepted is dereferenced without a check, so it must not be null; Dialogs::textInput always
    // passes a local.
    QString textInput(QWidget *parent, const TextInputRequest &request, bool *accepted) override {
        if (unattended()) {
            reportUnanswered("text input", request.caption);
            *accepted = false;
            return {};
        }
        return QInputDialog::getText(parent, request.caption, request.label, QLineEdit::Normal,
                                     request.text, accepted);
    }
};

// The real answerer lives for the whole program; g_answerer stays null until a test installs one.
SystemAnswerer g_system;
DialogAnswerer *g_answerer = nullptr;

// An empty caption is replaced by the kind's default caption.
BoxAnswer box(BoxKind kind, const QString &text, const QString &caption,
              const QString &defaultCaption, QWidget *parent) {
    return Dialogs::answerer().messageBox(
        parent, BoxRequest{kind, caption.isEmpty() ? defaultCaption : caption, text});
}

// Turns the list from a one-path dialog into a string that is empty on cancel.
QString single(const QStringList &paths) {
    return paths.isEmpty() ? QString() : paths.first();
}

} // namespace

namespace Dialogs {

// Ownership stays with the caller. Nested installs must be undone in reverse order, which
// ScopedDialogAnswerer does by restoring the returned pointer.
DialogAnswerer *setAnswerer(DialogAnswerer *answerer) {
    DialogAnswerer *previous = g_answerer;
    g_answerer = answerer;
    return previous;
}

DialogAnswerer &answerer() {
    return g_answerer ? *g_answerer : g_system;
}

void error(const QString &text, const QString &caption, QWidget *parent) {
    box(BoxKind::Error, text, caption, ErrorCaption, parent);
}

void information(const QString &text, const QString &caption, QWidget *parent) {
    box(BoxKind::Information, text, caption, InformationCaption, parent);
}

// True only for Yes, so an offscreen or scripted No or Cancel means "not confirmed".
bool confirm(const QString &text, const QString &caption, QWidget *parent) {
    return box(BoxKind::Confirmation, text, caption, ConfirmationCaption, parent) == BoxAnswer::Yes;
}

void warning(const QString &text, const QString &caption, QWidget *parent) {
    box(BoxKind::Warning, text, caption, WarningCaption, parent);
}

void notice(const QString &text, const QString &caption, QWidget *parent) {
    // Uses the confirmation caption by default, matching its Question icon.
    box(BoxKind::Notice, text, caption, ConfirmationCaption, parent);
}

BoxAnswer askYesNoCancel(const QString &text, const QString &caption, QWidget *parent) {
    return box(BoxKind::YesNoCancel, text, caption, ConfirmationCaption, parent);
}

// Fills the request directly because box() has no place for the button captions.
BoxAnswer askChoice(const QString &text, const QString &yesText, const QString &noText,
                    const QString &caption, QWidget *parent) {
    BoxRequest request{BoxKind::YesNoCancel, caption.isEmpty() ? ConfirmationCaption : caption,
                       text};
    request.yesText = yesText;
    request.noText = noText;
    return answerer().messageBox(parent, request);
}

// *text is left untouched when the prompt is cancelled.
bool textInput(const TextInputRequest &request, QString *text, QWidget *parent) {
    bool accepted = false;
    const QString typed = answerer().textInput(parent, request, &accepted);
    if (accepted)
        *text = typed;
    return accepted;
}

QString openFileName(const FileDialogRequest &request, QWidget *parent) {
    // The copy overrides kind, so the kind the caller set is ignored; the same holds for the three
    // functions below.
    FileDialogRequest r = request;
    r.kind = FileDialogKind::Open;
    return single(answerer().fileDialog(parent, r));
}

QStringList openFileNames(const FileDialogRequest &request, QWidget *parent) {
    FileDialogRequest r = request;
    r.kind = FileDialogKind::OpenMany;
    return answerer().fileDialog(parent, r);
}

QString saveFileName(const FileDialogRequest &request, QWidget *parent) {
    FileDialogRequest r = request;
    r.kind = FileDialogKind::Save;
    return single(answerer().fileDialog(parent, r));
}

QString directory(const FileDialogRequest &request, QWidget *parent) {
    FileDialogRequest r = request;
    r.kind = FileDialogKind::Directory;
    return single(answerer().fileDialog(parent, r));
}

int showModal(QDialog &dialog) {
    return answerer().showModal(dialog);
}

bool openUrl(const QUrl &url) {
    return answerer().openUrl(url);
}

} // namespace Dialogs
