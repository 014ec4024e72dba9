#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

class QDialog;
class QWidget;

// Every message box, file dialog, modal form and link navigation of the
// window side goes through Dialogs. The program runs with the real
// implementation; tests install an answerer that records each request and
// returns a scripted answer, so every handler runs offscreen without a
// person (and never opens a browser).

// Error, information and warning boxes have OK; a confirmation has Yes and
// No; a YesNoCancel question has Yes, No and Cancel; a notice has the
// confirmation's icon and title but only OK.
enum class BoxKind { Error, Information, Confirmation, Warning, YesNoCancel, Notice };
enum class BoxAnswer { Ok, Yes, No, Cancel };

struct BoxRequest {
    BoxKind kind = BoxKind::Error;
    QString caption;
    QString text;
    // YesNoCancel: the captions of the Yes and No buttons, when not "Yes"
    // and "No".
    QString yesText = {};
    QString noText = {};
};

enum class FileDialogKind { Open, OpenMany, Save, Directory };

struct FileDialogRequest {
    FileDialogKind kind = FileDialogKind::Open;
    QString caption;
    QString directory; // initial directory or file
    QString filter;    // Qt filter list: "Label (*.a *.b);;Label (*.c)"
    int filterIndex = 0;
    bool confirmOverwrite = true; // Save only
};

// A one-line text the user types (a connection string, a name).
struct TextInputRequest {
    QString caption;
    QString label;
    QString text; // initial text
};

class DialogAnswerer {
public:
    virtual ~DialogAnswerer() = default;
    virtual BoxAnswer messageBox(QWidget *parent, const BoxRequest &request) = 0;
    // The chosen paths; empty when cancelled. Open, Save and Directory
    // answer at most one path.
    virtual QStringList fileDialog(QWidget *parent, const FileDialogRequest &request) = 0;
    // Shows a form modally; returns its QDialog result code.
    virtual int showModal(QDialog &dialog) = 0;
    // Asks the system to open an address in the default browser.
    virtual bool openUrl(const QUrl &url) = 0;
    // The typed text; *accepted is false when the user cancelled.
    virtual QString textInput(QWidget *parent, const TextInputRequest &request, bool *accepted) = 0;
};

namespace Dialogs {

// Captions of the three kinds of box.
inline const QString ErrorCaption = QStringLiteral("Error");
inline const QString InformationCaption = QStringLiteral("Information");
inline const QString ConfirmationCaption = QStringLiteral("Confirm");
inline const QString WarningCaption = QStringLiteral("Warning");

// Installs an answerer (not owned); nullptr restores the real dialogs.
// Returns the previous one.
DialogAnswerer *setAnswerer(DialogAnswerer *answerer);
DialogAnswerer &answerer();

// Error box with OK. An empty caption means "Error".
void error(const QString &text, const QString &caption = {}, QWidget *parent = nullptr);
// Information box with OK.
void information(const QString &text, const QString &caption = {}, QWidget *parent = nullptr);
// Confirmation box with Yes and No; true for Yes.
bool confirm(const QString &text, const QString &caption = {}, QWidget *parent = nullptr);

// Warning box with OK.
void warning(const QString &text, const QString &caption = {}, QWidget *parent = nullptr);
// Confirmation-style box with OK only. An empty caption means "Confirm".
void notice(const QString &text, const QString &caption = {}, QWidget *parent = nullptr);
// Question with Yes, No and Cancel (closing the box is Cancel).
BoxAnswer askYesNoCancel(const QString &text, const QString &caption = {},
                         QWidget *parent = nullptr);
// The same question with the Yes and No buttons captioned by what they do.
BoxAnswer askChoice(const QString &text, const QString &yesText, const QString &noText,
                    const QString &caption = {}, QWidget *parent = nullptr);
// Asks for one line of text; false when cancelled.
bool textInput(const TextInputRequest &request, QString *text, QWidget *parent = nullptr);

// File dialogs; an empty result means the user cancelled.
QString openFileName(const FileDialogRequest &request, QWidget *parent = nullptr);
QStringList openFileNames(const FileDialogRequest &request, QWidget *parent = nullptr);
QString saveFileName(const FileDialogRequest &request, QWidget *parent = nullptr);
QString directory(const FileDialogRequest &request, QWidget *parent = nullptr);

int showModal(QDialog &dialog);
bool openUrl(const QUrl &url);

} // namespace Dialogs

// Installs an answerer for the life of a scope.
class ScopedDialogAnswerer {
public:
    explicit ScopedDialogAnswerer(DialogAnswerer *answerer)
        : m_previous(Dialogs::setAnswerer(answerer)) {}
    ~ScopedDialogAnswerer() { Dialogs::setAnswerer(m_previous); }
    ScopedDialogAnswerer(const ScopedDialogAnswerer &) = delete;
    ScopedDialogAnswerer &operator=(const ScopedDialogAnswerer &) = delete;

private:
    DialogAnswerer *m_previous;
};
