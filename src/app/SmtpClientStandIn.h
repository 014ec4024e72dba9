#pragma once

#include <QObject>
#include <QString>

// Stand-in for the SMTP client msSMTP until the main window holds the real
// one: the four properties the window sets, with the real client's
// accessor names, so swapping the type is the whole change.
class SmtpClientStandIn : public QObject {
    Q_OBJECT
public:
    explicit SmtpClientStandIn(QObject *owner = nullptr) : QObject(owner) {}

    const QString &Server() const { return m_server; }
    void setServer(const QString &server) { m_server = server; }
    quint16 DefaultPort() const { return m_defaultPort; }
    void setDefaultPort(quint16 port) { m_defaultPort = port; }
    int TimeOut() const { return m_timeOut; } // seconds
    void setTimeOut(int seconds) { m_timeOut = seconds; }
    // Setting it true would load the sockets library.
    bool WinsockLoaded() const { return m_winsockLoaded; }
    void setWinsockLoaded(bool loaded) { m_winsockLoaded = loaded; }

private:
    QString m_server;
    quint16 m_defaultPort = 25;
    int m_timeOut = 60;
    bool m_winsockLoaded = false;
};
