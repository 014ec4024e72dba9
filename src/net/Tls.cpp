/*
 * Wraps an OpenSSL client session around two memory buffers, so the caller moves the bytes over
 * the socket itself. Bytes from the peer go in through PutIncoming, where Handshake and Decrypt
 * consume them. Encrypt, Shutdown and TakeOutgoing hand back the bytes that must be sent. The
 * constructor requires TLS 1.2 or newer and verifies the peer against the default authorities, an
 * optional CA file, and the host name or IP address. When Handshake or Decrypt fails, it leaves a
 * readable reason in m_failure.
 */
#include "Tls.h"

#include "NetExceptions.h"

#include <QFile>
#include <QHostAddress>
#include <QStringList>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

struct TlsSession::Impl {
    SSL_CTX *ctx = nullptr;
    SSL *ssl = nullptr;
    BIO *in = nullptr;  // peer -> OpenSSL (owned by ssl)
    BIO *out = nullptr; // OpenSSL -> peer (owned by ssl)
    // The SSL object is freed before the context it was made from; freeing it also frees both BIOs
    // that SSL_set_bio handed to it.
    ~Impl() {
        if (ssl)
            SSL_free(ssl);
        if (ctx)
            SSL_CTX_free(ctx);
    }
};

TlsSession::TlsSession(const Options &options) : d(std::make_unique<Impl>()), m_host(options.host) {
    // Each OpenSSL step starts with an empty error queue, so ErrorQueueText reports only the
    // errors of that step.
    ERR_clear_error();
    d->ctx = SSL_CTX_new(TLS_client_method());
    if (!d->ctx)
        throw ESocketError(QStringLiteral("TLS cannot be set up: %1").arg(ErrorQueueText()));
    SSL_CTX_set_min_proto_version(d->ctx, TLS1_2_VERSION);
    // Peer verification with no callback makes the handshake itself fail when the chain or the
    // host check fails.
    SSL_CTX_set_verify(d->ctx, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_default_verify_paths(d->ctx);
    if (!options.caFile.isEmpty() &&
        SSL_CTX_load_verify_locations(d->ctx, QFile::encodeName(options.caFile).constData(),
                                      nullptr) != 1)
        throw ESocketError(QStringLiteral("TLS: cannot read the CA file %1: %2")
                               .arg(options.caFile, ErrorQueueText()));
    d->ssl = SSL_new(d->ctx);
    d->in = BIO_new(BIO_s_mem());
    d->out = BIO_new(BIO_s_mem());
    if (!d->ssl || !d->in || !d->out)
        throw ESocketError(QStringLiteral("TLS cannot be set up: %1").arg(ErrorQueueText()));
    // An empty memory buffer means "nothing yet", not the end of the data.
    BIO_set_mem_eof_return(d->in, -1);
    SSL_set_bio(d->ssl, d->in, d->out);
    SSL_set_connect_state(d->ssl);

    // RFC 6125: the certificate must name the host we asked for, by its IP
    // address when we were given one, otherwise by DNS name (also sent as
    // SNI, RFC 6066 3).
    const QByteArray host = options.host.toUtf8();
    X509_VERIFY_PARAM *param = SSL_get0_param(d->ssl);
    if (QHostAddress(options.host).isNull()) {
        // A wildcard must be a whole label: "*.example.org" may match, "w*.example.org" never
        // does.
        X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        SSL_set1_host(d->ssl, host.constData());
        SSL_set_tlsext_host_name(d->ssl, host.constData());
    } else {
        X509_VERIFY_PARAM_set1_ip_asc(param, host.constData());
    }
}

TlsSession::~TlsSession() = default;

QString TlsSession::ErrorQueueText() const {
    QStringList parts;
    // Drains the whole queue, oldest entry first; two errors come out as "first; second".
    while (const unsigned long code = ERR_get_error()) {
        char text[256];
        ERR_error_string_n(code, text, sizeof text);
        parts << QString::fromLatin1(text);
    }
    return parts.isEmpty() ? QStringLiteral("unknown error") : parts.join(QStringLiteral("; "));
}

QString TlsSession::VerifyFailureText(long result) const {
    const QString detail = QString::fromLatin1(X509_verify_cert_error_string(result));
    switch (result) {
    // Every case that means the chain could not be built to a trusted root ends in the one
    // "unknown authority" message.
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        return QStringLiteral("TLS: the server's certificate was issued by an unknown authority "
                              "(%1)")
            .arg(detail);
    case X509_V_ERR_CERT_HAS_EXPIRED:
        return QStringLiteral("TLS: the server's certificate has expired");
    case X509_V_ERR_CERT_NOT_YET_VALID:
        return QStringLiteral("TLS: the server's certificate is not valid yet");
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
        return QStringLiteral("TLS: the server's certificate is not for host %1").arg(m_host);
    default:
        return QStringLiteral("TLS: the server's certificate cannot be trusted (%1)").arg(detail);
    }
}

TlsSession::Step TlsSession::Handshake() {
    ERR_clear_error();
    const int r = SSL_do_handshake(d->ssl);
    if (r == 1)
        return Step::Done;
    const int error = SSL_get_error(d->ssl, r);
    // Either way, more bytes must pass through the buffers before the handshake can go on.
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE)
        return Step::WantRead;
    // A non-OK verify result names the certificate problem; any other failure gets the queued
    // library errors.
    const long verify = SSL_get_verify_result(d->ssl);
    if (verify != X509_V_OK)
        m_failure = VerifyFailureText(verify);
    else
        m_failure = QStringLiteral("TLS handshake failed: %1").arg(ErrorQueueText());
    return Step::Failed;
}

QByteArray TlsSession::Encrypt(const char *data, int size) {
    if (size > 0) {
        ERR_clear_error();
        // A memory buffer takes everything: one call writes it all.
        if (SSL_write(d->ssl, data, size) != size)
            throw ESocketError(QStringLiteral("TLS: %1").arg(ErrorQueueText()));
    }
    return TakeOutgoing();
}

void TlsSession::PutIncoming(const char *data, int size) {
    if (size > 0)
        BIO_write(d->in, data, size);
}

bool TlsSession::Decrypt(QByteArray &out, bool &closed) {
    char chunk[16384];
    for (;;) {
        ERR_clear_error();
        // Reading repeats until OpenSSL has no more plaintext, so one call returns all that the
        // buffered input yields; 16384 is the largest plaintext of one TLS record.
        const int n = SSL_read(d->ssl, chunk, int(sizeof chunk));
        if (n > 0) {
            out.append(chunk, n);
            continue;
        }
        const int error = SSL_get_error(d->ssl, n);
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE)
            return true;
        // The peer's close_notify sets closed, but it still counts as success and keeps the data
        // read before it.
        if (error == SSL_ERROR_ZERO_RETURN) {
            closed = true;
            return true;
        }
        m_failure = QStringLiteral("TLS: %1").arg(ErrorQueueText());
        return false;
    }
}

QByteArray TlsSession::TakeOutgoing() {
    QByteArray bytes;
    const int pending = int(BIO_ctrl_pending(d->out));
    if (pending > 0) {
        bytes.resize(pending);
        // A failed read shrinks the result to empty, never to a negative size.
        bytes.resize(qMax(0, BIO_read(d->out, bytes.data(), pending)));
    }
    return bytes;
}

QByteArray TlsSession::Shutdown() {
    ERR_clear_error();
    // One call only queues this side's close_notify and does not wait for the peer's; the alert
    // comes back as bytes to send.
    SSL_shutdown(d->ssl);
    return TakeOutgoing();
}

QString TlsSession::Description() const {
    return QStringLiteral("%1 %2").arg(QString::fromLatin1(SSL_get_version(d->ssl)),
                                       QString::fromLatin1(SSL_get_cipher_name(d->ssl)));
}
