#pragma once

#include "mail/message/Message.h"
#include "mail/message/MessageEncoder.h"

#include "utils/TestEnv.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QDir>

// Helpers shared by the message tests.
namespace MessageTest {

inline QString cli() {
    const QString fromEnvironment = TestEnv::cliPath();
    return fromEnvironment.isEmpty() ? QStringLiteral(MESSAGE_CLI) : fromEnvironment;
}

inline QString testData() {
    const QString fromEnvironment = TestEnv::testDataDir();
    return fromEnvironment.isEmpty() ? QDir(QStringLiteral(MESSAGE_TESTDATA)).absolutePath()
                                     : fromEnvironment;
}

// A mail message from Ann to Bob with the given body lines.
inline void fill(TmsMessage &message, const QByteArrayList &body = {"Hello"}) {
    message.Sender().setName("Ann Lee");
    message.Sender().setAddress("ann@example.com");
    message.Recipients().AddAddress("bob@example.com");
    message.setBody(body);
}

// The output split into lines at CR LF; the text must end in CR LF.
inline QByteArrayList lines(const QByteArray &text) {
    QByteArrayList result = text.split('\n');
    if (!result.isEmpty() && result.last().isEmpty())
        result.removeLast();
    for (QByteArray &line : result)
        if (line.endsWith('\r'))
            line.chop(1);
    return result;
}

inline QByteArrayList headerBlock(const QByteArray &text) {
    QByteArrayList all = lines(text);
    const qsizetype end = all.indexOf(QByteArray());
    return end < 0 ? all : all.mid(0, end);
}

inline QByteArrayList bodyBlock(const QByteArray &text) {
    QByteArrayList all = lines(text);
    const qsizetype end = all.indexOf(QByteArray());
    return end < 0 ? QByteArrayList() : all.mid(end + 1);
}

} // namespace MessageTest
