#pragma once

#include "base/Exceptions.h"

// Failures of the SMTP transport. Each carries only its message.

// A socket failure or an unmet precondition of the socket component
// ("[10061] Connection refused", "Server property is required", ...).
POSMERAN_DECLARE_EXCEPTION(ESocketError);

// A negative server reply; the message is the server's reply line as it
// came.
POSMERAN_DECLARE_EXCEPTION(EServerError);

// The socket library could not be loaded, is not loaded, or lacks a
// function.
POSMERAN_DECLARE_EXCEPTION(EWinsockDLLError);

// A wait ran out of time.
class ETimedOutError : public Exception {
public:
    ETimedOutError() : Exception(QStringLiteral("Operation timed out")) {}
};

// A wait was cancelled (Cancel, usually from a Stop button).
class ECanceledError : public Exception {
public:
    ECanceledError() : Exception(QStringLiteral("Operation has been canceled")) {}
};
