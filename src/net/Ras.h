#pragma once

#include <QObject>

// A dial-up connection the socket component can be linked to (its RAS
// property). What the component asks of it: bring the connection up before
// connecting, unless a suitable one exists or no entry is named, raising its
// own exception on failure; hang up after closing, only a connection it
// dialled itself. The program links none.
class TagRas : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual void EnsureConnected() = 0;
    virtual void HangUp() = 0;
};
