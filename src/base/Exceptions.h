#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// The base of every failure Posmeran raises. An exception carries one
// message meant for the user; the GUI shows it, the libraries never do.
class Exception : public std::exception {
public:
    explicit Exception(QString message)
        : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}

    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// Declares an exception class derived directly from Exception that carries
// only its message.
#define POSMERAN_DECLARE_EXCEPTION(Name)                                                           \
    class Name : public Exception {                                                                \
    public:                                                                                        \
        using Exception::Exception;                                                                \
    }

// A text that is not a number: "'%s' is not a valid integer value".
POSMERAN_DECLARE_EXCEPTION(EConvertError);

// File errors: "Cannot open file %s", "Cannot create file %s", read or
// write failures.
POSMERAN_DECLARE_EXCEPTION(EFileError);
class EFOpenError : public EFileError {
public:
    using EFileError::EFileError;
    static EFOpenError forFile(const QString &fileName);
};
class EFCreateError : public EFileError {
public:
    using EFileError::EFileError;
    static EFCreateError forFile(const QString &fileName);
};

// Failures of a dataset (the mailing-list cursor).
POSMERAN_DECLARE_EXCEPTION(EDatabaseError);
