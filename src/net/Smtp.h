#pragma once

#include "net/MailBase.h"

#include <functional>

class TmsMessage;

// Proceed starts False; a handler that sets it to True lets the message go
// on to the next recipient.
using TmsAddressRejectedEvent = std::function<void(QObject *Sender, const QByteArray &TheAddress,
                                                   const QByteArray &ServerReply, bool &Proceed)>;

// Delivers one mail message at a time with the plain RFC 821 dialogue
// (HELO, MAIL, RCPT, DATA, QUIT, and RSET after a failed transaction; no
// EHLO, AUTH or pipelining).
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

    TNotifyEvent OnPrepare;  // before the message text is written
    TNotifyEvent OnSending;  // before the envelope commands
    TNotifyEvent OnMailSent; // after the server accepted the message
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

    TmsMessage *m_mailMessage = nullptr;
    bool m_transactionOpen = false; // MAIL FROM sent, message not accepted
};
