// The live update check: fetches the version file named by the "Update
// URL" setting, shows the update message when a newer version is out and
// an announcement a limited number of times.
#include "app/Main.h"

#include "app/DialogSeam.h"
#include "app/controls/HelpControls.h"
#include "app/controls/WorkControls.h"
#include "base/Convert.h"
#include "posmeran/Version.h"
#include "sendrun/VersionFile.h"

#include <QEventLoop>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPlainTextEdit>
#include <QTimer>

namespace {

constexpr int TimeOutMs = 30000;
// A version file is a few hundred bytes; anything this large is not one.
constexpr qint64 MaxBodyBytes = 1 << 20;
const QString VersionFilePath = QStringLiteral("/software/posmeran/posmeran.ver");

// The address to fetch: the setting, with the version file's path when it
// names only a host. Empty when there is nothing sound to fetch.
QUrl versionFileUrl(const QString &setting) {
    QString text = setting.trimmed();
    if (text.isEmpty())
        return {};
    if (!text.contains(QStringLiteral("://")))
        text.prepend(QStringLiteral("http://"));
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() ||
        (url.scheme() != QLatin1StringView("http") && url.scheme() != QLatin1StringView("https")))
        return {};
    if (url.path().isEmpty() || url.path() == QLatin1StringView("/"))
        url.setPath(VersionFilePath);
    return url;
}

// The box of a kind from the version file; any other number shows none.
void showKindBox(int kind, const QString &text, QWidget *parent) {
    switch (kind) {
    case 1:
        Dialogs::warning(text, Dialogs::WarningCaption, parent);
        break;
    case 2:
        Dialogs::error(text, Dialogs::ErrorCaption, parent);
        break;
    case 3:
        Dialogs::information(text, Dialogs::InformationCaption, parent);
        break;
    case 4:
        Dialogs::notice(text, Dialogs::ConfirmationCaption, parent);
        break;
    default:
        break;
    }
}

} // namespace

QString TMain::ownVersionText() {
    return QString::fromLatin1(posmeran::version::Text);
}

QString TMain::fetchVersionFile() {
    const QUrl url = versionFileUrl(txtUpdateURL->text());
    if (url.isEmpty() || m_updateReply)
        return QString::fromLatin1(VersionFile::NoInformation);
    if (!m_http)
        m_http = new QNetworkAccessManager(this);
    QNetworkRequest request(url);
    request.setTransferTimeout(TimeOutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply *reply = m_http->get(request);
    m_updateReply = reply;
    QEventLoop loop;
    connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > MaxBodyBytes)
            reply->abort();
    });
    // The transfer's own time-out covers a silent server; this one covers
    // a server that keeps trickling bytes.
    QTimer::singleShot(TimeOutMs + 1000, reply, [reply] { reply->abort(); });
    if (!reply->isFinished())
        loop.exec(QEventLoop::AllEvents);
    m_updateReply = nullptr;
    QString body = QString::fromLatin1(VersionFile::NoInformation);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() == QNetworkReply::NoError && status >= 200 && status <= 299)
        body = QString::fromUtf8(reply->readAll());
    reply->deleteLater();
    return body;
}

void TMain::butCurrentVersionClick() {
    txtCurrentVersion->setText(QStringLiteral("Checking"));
    setStatusPanel(4, QStringLiteral("Status: ."));
    const QString body = fetchVersionFile();
    setStatusPanel(4, QStringLiteral("Status: .."));
    txtInternet->setPlainText(body);
    const VersionFile file(body);
    txtCurrentVersion->setText(file.line(0));
    setStatusPanel(4, file.line(8));

    if (file.line(1) == QLatin1StringView("dialog")) {
        const QString text = file.joined(9, 12);
        const int limit = StrToInt(file.line(14));
        int shown = StrToInt(txtReadDialog->text());
        if (file.line(9) != txtDialogLine->text())
            shown = 0; // a new announcement
        if (shown < limit) {
            showKindBox(StrToInt(file.line(13)), text, this);
            txtReadDialog->setText(QString::number(shown + 1));
            txtDialogLine->setText(file.line(9));
            // Counted at once, so the count holds even if the program
            // does not end normally.
            Write_Registry_Set();
        }
    }

    const QString latest = txtCurrentVersion->text();
    if (latest != QLatin1StringView("Checking") &&
        latest != QLatin1StringView(VersionFile::NoInformation) &&
        VersionFile::isNewer(latest, ownVersionText())) {
        showKindBox(StrToInt(file.line(2)), file.joined(3, 6), this);
        setStatusPanel(4, QStringLiteral("Status: ") + file.line(7));
    }
    txtInternet->clear();
}

void TMain::abortUpdateCheck() {
    if (m_updateReply)
        m_updateReply->abort();
}
