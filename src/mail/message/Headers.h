#pragma once

#include <QByteArrayList>

// Raw header lines without line ends: each either "Name: value" or a
// continuation line that begins with a blank or a tab. A type of its own so
// that header lists and body lists are told apart; it converts to and from
// QByteArrayList, so every header helper taking a QByteArrayList takes it.
class TmsHeaders : public QByteArrayList {
public:
    using QByteArrayList::QByteArrayList;
    TmsHeaders() = default;
    TmsHeaders(const QByteArrayList &lines) : QByteArrayList(lines) {}
};
