#include "Smtp.h"

#include "NetExceptions.h"
#include "SmtpProtocol.h"
#include "SocketErrors.h"
#include "TempFileStream.h"

#include "base/ProcessMessages.h"
#include "mail/message/Message.h"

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
    TmsMailBase::Open();
}

void TmsSMTP::Login() {
    ConnectSocket();
    ExpectPositive(ReceiveReply()); // greeting
    SendLine("HELO " + LocalHostName().toUtf8());
    if (!Smtp::IsPositive(ReceiveReply())) {
        SendLine("HELO");
        ExpectPositive(ReceiveReply());
    }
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

    TTempFileStream text; // removed when Send ends, whatever happens
    FireNotify(OnPrepare);
    bool endsWithCrLf = false;
    {
        // RFC 5321 4.5.2: the file holds the text as it goes on the wire.
        Smtp::DotStuffingDevice transparent(text);
        message.SaveToStream(transparent);
        endsWithCrLf = transparent.EndsWithCrLf();
    }
    // The end of data. The text's own last CR LF serves as the one before
    // ".", so the server stores the text without an added empty line.
    const QByteArray endOfData =
        endsWithCrLf ? QByteArrayLiteral(".\r\n") : QByteArrayLiteral("\r\n.\r\n");
    if (text.write(endOfData) != endOfData.size() || !text.flush())
        throw EFileError(QStringLiteral("Cannot write file %1").arg(text.fileName()));
    FireNotify(OnSending);

    // RFC 5321 4.1.1.5: a transaction an earlier message left open (a
    // refusal after MAIL FROM) is reset, or the server would refuse this
    // MAIL FROM as nested.
    if (m_transactionOpen) {
        SendLine("RSET");
        ExpectPositive(ReceiveReply());
        m_transactionOpen = false;
    }
    m_transactionOpen = true;
    SendLine(Smtp::MailFromCommand(sender));
    ExpectPositive(ReceiveReply());
    for (const QByteArray &address : recipients) {
        SendLine(Smtp::RcptToCommand(address));
        if (!Smtp::IsPositive(ReceiveReply())) {
            bool proceed = false;
            if (OnAddressRejected)
                OnAddressRejected(this, address, LastReply(), proceed);
            if (!proceed)
                throw EServerError(QString::fromUtf8(LastReply()));
        }
    }
    SendLine("DATA");
    if (!Smtp::IsIntermediate(ReceiveReply()))
        throw EServerError(QString::fromUtf8(LastReply()));

    // The text and the end of data go out together, in one piece with the
    // last block: a separate "." line would cost the server another read.
    SendStream(text);
    AddTrace(".", true);
    ExpectPositive(ReceiveReply());
    m_transactionOpen = false;
    FireNotify(OnMailSent);
}
