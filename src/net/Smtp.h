#pragma once

#include "net/MailBase.h"
#include "net/SmtpProtocol.h"

#include <functional>

class TmsMessage;

// Proceed starts False; a handler that sets it to True lets the message go
// on to the next recipient.
using TmsAddressRejectedEvent = std::function<void(QObject *Sender, const QByteArray &TheAddress,
                                                   const QByteArray &ServerReply, bool &Proceed)>;

// How the connection is protected: not at all, by STARTTLS after the
// greeting (RFC 3207), or by TLS from the first byte (RFC 8314 3.3).
enum class TmsSecurity { None, StartTls, Ssl };

// Delivers one mail message at a time with the plain RFC 821 dialogue
// (HELO, MAIL, RCPT, DATA, QUIT, and RSET after a failed transaction), or, with Esmtp on (which
// security and a user name switch on by themselves), with RFC 5321's EHLO and the extensions the
// server offers: STARTTLS, AUTH PLAIN / LOGIN / XOAUTH2, PIPELINING, SIZE, 8BITMIME and SMTPUTF8. A
// server that refuses EHLO gets the plain HELO dialogue.
//
// A session: set Server (host[:port]), DefaultPort and TimeOut, load the
// socket library (WinsockLoaded = true), then Connect; Send per message;
// Disconnect. Cancel (from a Stop button) ends any wait.
//
// Send has the encoder write the message into a temporary file (gone when
// Send ends, whatever happens), sends MAIL FROM, one RCPT TO per address of
// To, CC and BCC, DATA, then the file: the text made transparent (RFC 5321
// 4.5.2, so the server stores exactly the encoder's bytes) followed by the
// end of data (".", after a CR LF of its own only when the text does not
// end with one); OnProgress counts the file's bytes. A
// negative reply raises EServerError with the server's line; the
// connection stays open and the next Send resets the failed transaction
// (RSET) before its MAIL FROM.
class TmsSMTP : public TmsMailBase {
    Q_OBJECT
public:
    explicit TmsSMTP(QObject *owner = nullptr);

    // The message Send delivers; not owned. Clear it before the message
    // goes away.
    TmsMessage *MailMessage() const { return m_mailMessage; }
    void setMailMessage(TmsMessage *message) { m_mailMessage = message; }

    // --- the extended dialogue ---
    bool Esmtp() const { return m_esmtp; }
    void setEsmtp(bool on) { m_esmtp = on; }
    TmsSecurity Security() const { return m_security; }
    void setSecurity(TmsSecurity security) { m_security = security; }
    // A PEM file of authorities trusted besides the system's.
    const QString &CaFile() const { return m_caFile; }
    void setCaFile(const QString &file) { m_caFile = file; }
    // Log in when UserName is set: with OAuth2Token by XOAUTH2, otherwise
    // with Password by PLAIN (or LOGIN when PLAIN is not offered).
    const QByteArray &UserName() const { return m_userName; }
    void setUserName(const QByteArray &name) { m_userName = name; }
    void setPassword(const QByteArray &password) { m_password = password; }
    void setOAuth2Token(const QByteArray &token) { m_oauth2Token = token; }
    // Where the XOAUTH2 token comes from when no fixed OAuth2Token is set:
    // called at each login with refresh = false, and once more with refresh
    // = true when the server refuses the token (a 334 challenge or 535),
    // since a token can go stale before the expiry it was issued with. An
    // empty result or an exception ends the login.
    std::function<QByteArray(bool refresh)> OAuth2TokenSource;
    // Credentials go over an unencrypted connection only when this is on
    // and the server is this machine (127.0.0.1).
    bool AllowPlainTextLogin() const { return m_allowPlainTextLogin; }
    void setAllowPlainTextLogin(bool on) { m_allowPlainTextLogin = on; }
    // Use PIPELINING when the server offers it (on by default).
    bool Pipelining() const { return m_pipelining; }
    void setPipelining(bool on) { m_pipelining = on; }

    // The extensions of the last EHLO reply; empty after HELO.
    const QList<Smtp::Extension> &Extensions() const { return m_extensions; }
    bool HasExtension(const QByteArray &keyword) const;
    QByteArray ExtensionParameters(const QByteArray &keyword) const;
    // A limit of RFC 9422's LIMITS the server announced ("MAILMAX",
    // "RCPTMAX"); 0 when none. Send keeps within them: a new session after
    // MAILMAX transactions, a message to more than RCPTMAX recipients in
    // several transactions.
    int Limit(const QByteArray &name) const;

    // After each EHLO the server accepted; Extensions() holds its list.
    TNotifyEvent OnExtensions;

    TNotifyEvent OnPrepare;  // before the message text is written
    TNotifyEvent OnSending;  // before the envelope commands
    TNotifyEvent OnMailSent; // after the server accepted the message
    // The envelope was accepted and the text with its final "." goes out
    // next: whatever must be on disk before the message may count as
    // delivered is written here. An exception from the handler ends Send
    // without the "." (the connection is closed, so the server drops the
    // unfinished message).
    TNotifyEvent OnData;
    // The final "." is out; the server's verdict is awaited. A failure from
    // here on leaves the message's fate unknown.
    TNotifyEvent OnDataSent;
    TmsAddressRejectedEvent OnAddressRejected;

    void Open() override;
    void Login() override;
    void Logout() override;
    // Returns only when the server accepted the message. Errors:
    // ESocketError "MailMessage property must be assigned"; EMessageError
    // from Validate or for an address holding CR, LF, NUL, "<" or ">"
    // (nothing sent for that message); EServerError; the socket errors.
    void Send();

private:
    void ExpectPositive(int code);
    // A reply of the session; a 421 closes the connection and raises
    // EServerError with it.
    int ReceiveSessionReply();
    bool UsesEsmtp() const;
    void Helo();
    bool Ehlo();
    void Authenticate();
    // A refusal that must not leave the connection as it is: OnError,
    // close, EServerError with the reply.
    [[noreturn]] void RefuseAndClose();
    // One transaction: RSET when one is open, MAIL, RCPT..., DATA, the text.
    void SendTransaction(const QByteArray &mailFrom, const QList<QByteArray> &recipients,
                         QIODevice &text);
    void SendEnvelopeOneByOne(const QByteArray &mailFrom, const QByteArrayList &rcpts,
                              const QList<QByteArray> &addresses);
    void SendEnvelopePipelined(const QByteArray &mailFrom, const QByteArrayList &rcpts,
                               const QList<QByteArray> &addresses);

    TmsMessage *m_mailMessage = nullptr;
    bool m_esmtp = false;
    TmsSecurity m_security = TmsSecurity::None;
    QString m_caFile;
    QByteArray m_userName;
    QByteArray m_password;
    QByteArray m_oauth2Token;
    bool m_allowPlainTextLogin = false;
    bool m_pipelining = true;
    QList<Smtp::Extension> m_extensions;
    // A message's data phase was abandoned by closing the connection: the
    // next Send connects again.
    bool m_reconnect = false;
    bool m_transactionOpen = false; // MAIL FROM sent, message not accepted
    int m_sessionTransactions = 0;  // MAIL FROMs of this session
    QList<QByteArray> m_rejected;   // recipients refused in this transaction
};
