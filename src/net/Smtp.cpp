#include "Smtp.h"

#include "NetExceptions.h"
#include "SmtpProtocol.h"
#include "SocketErrors.h"
#include "TempFileStream.h"

#include "base/ProcessMessages.h"
#include "mail/MailExceptions.h"
#include "mail/message/Message.h"

#include <QtEndian>

TmsSMTP::TmsSMTP(QObject *owner) : TmsMailBase(owner) {
    setService(QStringLiteral("smtp"));
    setDefaultPort(25);
}

void TmsSMTP::ExpectPositive(int code) {
    if (!Smtp::IsPositive(code))
        throw EServerError(QString::fromUtf8(LastReply()));
}

void TmsSMTP::Open() {
    if (Server().isEmpty())
        SocketError(SocketErrors::ServerRequired);
    ResetState();
    m_transactionOpen = false; // a new session has no transaction
    m_sessionTransactions = 0;
    TmsMailBase::Open();
}

bool TmsSMTP::UsesEsmtp() const {
    return m_esmtp || m_security != TmsSecurity::None || !m_userName.isEmpty();
}

bool TmsSMTP::HasExtension(const QByteArray &keyword) const {
    for (const Smtp::Extension &extension : m_extensions)
        if (extension.keyword == keyword)
            return true;
    return false;
}

int TmsSMTP::Limit(const QByteArray &name) const {
    // RFC 9422 2: "LIMITS MAILMAX=n RCPTMAX=n ..."; a value that is not a
    // positive number is no limit.
    for (const QByteArray &pair : ExtensionParameters("LIMITS").split(' ')) {
        const qsizetype eq = pair.indexOf('=');
        if (eq <= 0 || pair.left(eq).toUpper() != name)
            continue;
        bool ok = false;
        const int value = pair.mid(eq + 1).toInt(&ok);
        return ok && value > 0 ? value : 0;
    }
    return 0;
}

QByteArray TmsSMTP::ExtensionParameters(const QByteArray &keyword) const {
    for (const Smtp::Extension &extension : m_extensions)
        if (extension.keyword == keyword)
            return extension.parameters;
    return QByteArray();
}

void TmsSMTP::RefuseAndClose() {
    const QString reply = QString::fromUtf8(LastReply());
    Close();
    throw EServerError(reply);
}

int TmsSMTP::ReceiveSessionReply() {
    const int code = ReceiveReply();
    // RFC 5321 3.8: 421 is the server closing the session, at any step:
    // nothing more goes over it, and no recipient is to blame. A server
    // that closed without a word said the same.
    if (code == 421 || (code < 0 && LastReply().isEmpty()))
        RefuseAndClose();
    return code;
}

void TmsSMTP::Helo() {
    SendLine("HELO " + LocalHostName().toUtf8());
    if (!Smtp::IsPositive(ReceiveSessionReply())) {
        SendLine("HELO");
        ExpectPositive(ReceiveSessionReply());
    }
}

bool TmsSMTP::Ehlo() {
    m_extensions.clear();
    SendLine("EHLO " + LocalHostName().toUtf8());
    if (!Smtp::IsPositive(ReceiveSessionReply()))
        return false;
    m_extensions = Smtp::ParseEhloReply(ReplyLines());
    FireNotify(OnExtensions);
    return true;
}

void TmsSMTP::Login() {
    m_extensions.clear();
    ConnectSocket();
    // RFC 8314 3.3: on an implicit-TLS port the session starts at once; the
    // greeting already comes encrypted.
    if (m_security == TmsSecurity::Ssl)
        StartTls(m_caFile);
    ExpectPositive(ReceiveSessionReply()); // greeting
    if (!UsesEsmtp()) {
        Helo();
        return;
    }
    if (!Ehlo()) {
        // No extensions at all: never carry on in plain text when
        // encryption was asked for, nor without the login asked for.
        if (m_security == TmsSecurity::StartTls)
            Fail(Failure::Socket,
                 QStringLiteral("The server does not offer STARTTLS (it refused EHLO: %1)")
                     .arg(QString::fromUtf8(LastReply())),
                 AfterFailure::Close);
        if (!m_userName.isEmpty())
            Fail(Failure::Socket,
                 QStringLiteral("The server does not offer authentication (it refused "
                                "EHLO: %1)")
                     .arg(QString::fromUtf8(LastReply())),
                 AfterFailure::Close);
        Helo();
        return;
    }
    if (m_security == TmsSecurity::StartTls) {
        if (!HasExtension("STARTTLS"))
            Fail(Failure::Socket, QStringLiteral("The server does not offer STARTTLS"),
                 AfterFailure::Close);
        SendLine("STARTTLS");
        if (ReceiveSessionReply() != 220)
            RefuseAndClose();
        StartTls(m_caFile);
        // RFC 3207 4.2: what the server said before TLS no longer holds.
        if (!Ehlo())
            RefuseAndClose();
    }
    if (!m_userName.isEmpty())
        Authenticate();
}

void TmsSMTP::Authenticate() {
    const bool loopback = RemoteAddress() == qToBigEndian(quint32(0x7f000001));
    if (!TlsActive() && !(m_allowPlainTextLogin && loopback))
        Fail(Failure::Socket,
             QStringLiteral("The user name and password go only over an encrypted "
                            "connection: choose STARTTLS or SSL/TLS"),
             AfterFailure::Close);
    if (!HasExtension("AUTH"))
        Fail(Failure::Socket, QStringLiteral("The server does not offer authentication (AUTH)"),
             AfterFailure::Close);
    const QByteArrayList offered = ExtensionParameters("AUTH").toUpper().split(' ');
    // A refused login: the server's words reach OnError, as a socket
    // failure's do, and the exception.
    const auto refused = [this] {
        QString reply = QString::fromUtf8(LastReply());
        // The server closing the session is no verdict on the login.
        if (Smtp::ReplyCode(LastReply()) == 421)
            RefuseAndClose();
        if (OnError)
            OnError(this, reply);
        throw EServerError(reply);
    };
    constexpr auto hidden = "****";
    if (!m_oauth2Token.isEmpty() || OAuth2TokenSource) {
        if (!offered.contains("XOAUTH2"))
            Fail(Failure::Socket,
                 QStringLiteral("The server does not offer XOAUTH2 (it offers %1)")
                     .arg(QString::fromUtf8(offered.join(' '))),
                 AfterFailure::Close);
        const bool renewable = m_oauth2Token.isEmpty();
        const auto tryToken = [this](const QByteArray &token) {
            const QByteArray response =
                "user=" + m_userName + "\x01" + "auth=Bearer " + token + "\x01\x01";
            SendLineTraced("AUTH XOAUTH2 " + response.toBase64(), QByteArray("AUTH XOAUTH2 ****"));
            int code = ReceiveReply();
            // A refused token comes as a 334 challenge with the error in
            // JSON; an empty line asks for the final reply.
            if (code == 334) {
                SendLine("");
                code = ReceiveReply();
            }
            return code;
        };
        int code = tryToken(renewable ? OAuth2TokenSource(false) : m_oauth2Token);
        // RFC 4954 4: after a failed AUTH the client may try again on the
        // same connection; a token the server calls stale is renewed once.
        if (renewable && (code == 535 || code == 334))
            code = tryToken(OAuth2TokenSource(true));
        if (code != 235)
            refused();
        return;
    }
    if (offered.contains("PLAIN")) {
        // RFC 4616: authorization identity (empty), user, password.
        const QByteArray response = '\0' + m_userName + '\0' + m_password;
        SendLineTraced("AUTH PLAIN " + response.toBase64(), QByteArray("AUTH PLAIN ") + hidden);
        if (ReceiveReply() != 235)
            refused();
        return;
    }
    if (offered.contains("LOGIN")) {
        SendLine("AUTH LOGIN");
        if (ReceiveReply() != 334)
            refused();
        SendLine(m_userName.toBase64());
        if (ReceiveReply() != 334)
            refused();
        SendLineTraced(m_password.toBase64(), hidden);
        if (ReceiveReply() != 235)
            refused();
        return;
    }
    Fail(Failure::Socket,
         QStringLiteral("The server offers no login method this program knows (PLAIN, "
                        "LOGIN): it offers %1")
             .arg(QString::fromUtf8(offered.join(' '))),
         AfterFailure::Close);
}

void TmsSMTP::Logout() {
    ProcessMessages::run();
    SendLine("QUIT");
    ExpectPositive(ReceiveReply());
}

namespace {

// Every envelope address of the message, in the order of the RCPT commands.
QList<QByteArray> RecipientAddresses(const TmsMessage &message) {
    QList<QByteArray> addresses;
    for (const TmsAddressList *list : {&message.Recipients(), &message.CC(), &message.BCC()})
        for (qsizetype i = 0; i < list->Count(); ++i)
            addresses.append(list->Items(i).Address());
    return addresses;
}

} // namespace

void TmsSMTP::Send() {
    if (!m_mailMessage)
        SocketError(SocketErrors::MessageRequired);
    TmsMessage &message = *m_mailMessage;
    message.Validate();
    const QByteArray sender = message.Sender().Address();
    const QList<QByteArray> recipients = RecipientAddresses(message);
    // Merged data reaches the addresses: refuse any that could split or end
    // a command before a byte of this message goes out.
    Smtp::CheckEnvelopeAddress(sender);
    for (const QByteArray &address : recipients)
        Smtp::CheckEnvelopeAddress(address);

    // RFC 6531: an address outside ASCII needs a server that takes it.
    bool utf8 = false;
    if (UsesEsmtp()) {
        QList<QByteArray> all = recipients;
        all.prepend(sender);
        for (const QByteArray &address : std::as_const(all)) {
            if (!Smtp::NeedsUtf8(address))
                continue;
            if (!HasExtension("SMTPUTF8"))
                throw EMessageError(
                    QStringLiteral("The address %1 needs SMTPUTF8, which the server does not offer")
                        .arg(QString::fromUtf8(address)));
            utf8 = true;
        }
    }

    TTempFileStream text; // removed when Send ends, whatever happens
    FireNotify(OnPrepare);
    bool endsWithCrLf = false;
    bool eightBit = false;
    {
        // RFC 5321 4.5.2: the file holds the text as it goes on the wire.
        Smtp::DotStuffingDevice transparent(text);
        message.SaveToStream(transparent);
        endsWithCrLf = transparent.EndsWithCrLf();
        eightBit = transparent.HasEightBit();
    }
    // The end of data. The text's own last CR LF serves as the one before
    // ".", so the server stores the text without an added empty line.
    const QByteArray endOfData =
        endsWithCrLf ? QByteArrayLiteral(".\r\n") : QByteArrayLiteral("\r\n.\r\n");
    const qint64 textSize = text.size();
    if (text.write(endOfData) != endOfData.size() || !text.flush())
        throw EFileError(QStringLiteral("Cannot write file %1").arg(text.fileName()));

    // MAIL parameters of the extensions in use.
    QByteArray parameters;
    if (HasExtension("SIZE")) {
        // RFC 1870 6: a message the server would refuse is not sent at all.
        const qint64 limit = ExtensionParameters("SIZE").toLongLong();
        if (limit > 0 && textSize > limit)
            throw EMessageError(
                QStringLiteral("The message is %1 bytes, more than the %2 bytes the server accepts")
                    .arg(textSize)
                    .arg(limit));
        parameters += " SIZE=" + QByteArray::number(textSize);
    }
    if ((eightBit || utf8) && HasExtension("8BITMIME"))
        parameters += " BODY=8BITMIME"; // RFC 6152
    if (utf8)
        parameters += " SMTPUTF8";
    FireNotify(OnSending);

    // The last message's data phase was abandoned by closing: a new
    // session for this one.
    if (m_reconnect && !Connected()) {
        m_reconnect = false;
        Connect();
    }
    m_reconnect = false;

    const QByteArray mailFrom = Smtp::MailFromCommand(sender) + parameters;
    // RFC 9422: a server's RCPTMAX caps the recipients of one transaction.
    // The message then goes in several, each to at most that many; once a
    // part went, a refused part is its recipients refused, as one refused
    // recipient is, and the message goes on to the others.
    const qsizetype perTransaction = UsesEsmtp() && Limit("RCPTMAX") > 0
                                         ? Limit("RCPTMAX")
                                         : std::max<qsizetype>(1, recipients.size());
    for (qsizetype first = 0; first < recipients.size(); first += perTransaction) {
        const QList<QByteArray> part = recipients.mid(first, perTransaction);
        if (first == 0) {
            SendTransaction(mailFrom, part, text);
            continue;
        }
        try {
            SendTransaction(mailFrom, part, text);
        } catch (const EServerError &e) {
            if (!Connected())
                throw;
            const QByteArray reply = e.message().toUtf8();
            for (const QByteArray &address : part) {
                bool proceed = true;
                if (OnAddressRejected && !m_rejected.contains(address))
                    OnAddressRejected(this, address, reply, proceed);
            }
        }
    }
    FireNotify(OnMailSent);
}

void TmsSMTP::SendTransaction(const QByteArray &mailFrom, const QList<QByteArray> &recipients,
                              QIODevice &text) {
    m_rejected.clear();
    // RFC 9422: after MAILMAX transactions the server takes no more in the
    // session: a new one.
    if (UsesEsmtp() && Limit("MAILMAX") > 0 && m_sessionTransactions >= Limit("MAILMAX")) {
        Disconnect();
        Connect();
    }
    // RFC 5321 4.1.1.5: a transaction an earlier message left open (a
    // refusal after MAIL FROM) is reset, or the server would refuse this
    // MAIL FROM as nested.
    if (m_transactionOpen) {
        SendLine("RSET");
        ExpectPositive(ReceiveSessionReply());
        m_transactionOpen = false;
    }
    m_transactionOpen = true;
    ++m_sessionTransactions;

    QByteArrayList rcptCommands;
    for (const QByteArray &address : recipients)
        rcptCommands.append(Smtp::RcptToCommand(address));
    if (UsesEsmtp() && m_pipelining && HasExtension("PIPELINING"))
        SendEnvelopePipelined(mailFrom, rcptCommands, recipients);
    else
        SendEnvelopeOneByOne(mailFrom, rcptCommands, recipients);

    // The text and the end of data go out together, in one piece with the
    // last block: a separate "." line would cost the server another read.
    if (OnData) {
        try {
            OnData(this);
        } catch (...) {
            // The server holds an unfinished message after its 354: only
            // dropping the connection discards it (RFC 5321 4.1.1.4).
            Close();
            m_reconnect = true;
            throw;
        }
    }
    SendStream(text);
    AddTrace(".", true);
    FireNotify(OnDataSent);
    ExpectPositive(ReceiveReply());
    m_transactionOpen = false;
}

void TmsSMTP::SendEnvelopeOneByOne(const QByteArray &mailFrom, const QByteArrayList &rcpts,
                                   const QList<QByteArray> &addresses) {
    SendLine(mailFrom);
    ExpectPositive(ReceiveSessionReply());
    for (qsizetype i = 0; i < rcpts.size(); ++i) {
        SendLine(rcpts.at(i));
        if (!Smtp::IsPositive(ReceiveSessionReply())) {
            bool proceed = false;
            m_rejected.append(addresses.at(i));
            if (OnAddressRejected)
                OnAddressRejected(this, addresses.at(i), LastReply(), proceed);
            if (!proceed)
                throw EServerError(QString::fromUtf8(LastReply()));
        }
    }
    SendLine("DATA");
    if (!Smtp::IsIntermediate(ReceiveSessionReply()))
        throw EServerError(QString::fromUtf8(LastReply()));
}

// RFC 2920: MAIL, every RCPT and DATA in one write, the replies read in
// their order, so the envelope costs one round trip.
void TmsSMTP::SendEnvelopePipelined(const QByteArray &mailFrom, const QByteArrayList &rcpts,
                                    const QList<QByteArray> &addresses) {
    QByteArrayList batch;
    batch.reserve(rcpts.size() + 2);
    batch << mailFrom << rcpts << QByteArrayLiteral("DATA");
    SendLines(batch);

    QByteArray refusal; // the reply that ends this message, if any
    const bool mailAccepted = Smtp::IsPositive(ReceiveSessionReply());
    if (!mailAccepted)
        refusal = LastReply();
    for (qsizetype i = 0; i < rcpts.size(); ++i) {
        // Every reply is read, also after the message is lost, so that the
        // next command meets its own reply.
        if (Smtp::IsPositive(ReceiveSessionReply()) || !refusal.isEmpty() || !mailAccepted)
            continue;
        bool proceed = false;
        m_rejected.append(addresses.at(i));
        if (OnAddressRejected)
            OnAddressRejected(this, addresses.at(i), LastReply(), proceed);
        if (!proceed)
            refusal = LastReply();
    }
    const int dataCode = ReceiveSessionReply();
    if (!mailAccepted || !refusal.isEmpty()) {
        if (Smtp::IsIntermediate(dataCode)) {
            // The server took DATA for the recipients it accepted and now
            // waits for the text; whatever ended it would reach them.
            // Dropping the connection makes the server discard the
            // unfinished message (RFC 5321 4.1.1.4); the next message gets
            // a new session.
            Close();
            m_reconnect = true;
        } else if (mailAccepted) {
            // Clear the sender the server still holds for this message.
            SendLine("RSET");
            ReceiveReply();
            m_transactionOpen = false;
        }
        throw EServerError(QString::fromUtf8(refusal));
    }
    if (!Smtp::IsIntermediate(dataCode)) {
        const QString reply = QString::fromUtf8(LastReply());
        SendLine("RSET");
        ReceiveReply();
        m_transactionOpen = false;
        throw EServerError(reply);
    }
}
