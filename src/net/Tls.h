#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

// A TLS client session that never touches a socket: OpenSSL reads the
// peer's bytes from one memory buffer and writes its own into another, and
// the socket component moves them over the wire with its own waits, so
// cancel, time-outs and the transcript behave as on a plain connection.
class TlsSession {
public:
    struct Options {
        // The name (or dotted address) the certificate must be for.
        QString host;
        // A PEM file of further trusted authorities, besides the system's.
        QString caFile;
    };

    enum class Step { Done, WantRead, Failed };

    // Throws ESocketError when the context cannot be set up (a CA file that
    // cannot be read, for instance).
    explicit TlsSession(const Options &options);
    ~TlsSession();
    TlsSession(const TlsSession &) = delete;
    TlsSession &operator=(const TlsSession &) = delete;

    // One step of the handshake; after each, TakeOutgoing() holds what must
    // be sent. Failed: FailureText() says why.
    Step Handshake();
    // The ciphertext of `size` bytes of application data.
    QByteArray Encrypt(const char *data, int size);
    // Bytes that came from the peer.
    void PutIncoming(const char *data, int size);
    // Decrypts what can be decrypted, appending to `out`. Returns false when
    // the session failed (FailureText()); sets `closed` at the peer's
    // close_notify.
    bool Decrypt(QByteArray &out, bool &closed);
    // Ciphertext waiting to be sent.
    QByteArray TakeOutgoing();
    // The alert that ends the session politely.
    QByteArray Shutdown();

    QString FailureText() const { return m_failure; }
    // The negotiated protocol and cipher, e.g. "TLSv1.3 TLS_AES_256_GCM_SHA384".
    QString Description() const;

private:
    QString ErrorQueueText() const;
    QString VerifyFailureText(long result) const;

    struct Impl;
    std::unique_ptr<Impl> d;
    QString m_host;
    QString m_failure;
};
