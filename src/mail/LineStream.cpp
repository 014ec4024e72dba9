/*
 * Reads lines from an in-memory buffer: SetData and LoadFrom replace the text and rewind, and each
 * ReadLine moves the shared offset past one line end.
 */
#include "mail/LineStream.h"

#include <QIODevice>

void TLineStream::SetData(const QByteArray &data) {
    m_data = data;
    Reset();
}

void TLineStream::LoadFrom(QIODevice *device) {
    device->seek(0);
    SetData(device->readAll());
}

void TLineStream::Reset() {
    m_pos = 0;
    m_endOfLines = false;
}

bool TLineStream::ReadLine(QByteArray &line) {
    const qsizetype n = m_data.size();
    if (m_pos >= n) {
        m_endOfLines = true;
        line = EndMarker();
        return false;
    }
    const char *p = m_data.constData();
    qsizetype e = m_pos;
    while (e < n && p[e] != '\n' && p[e] != '\r')
        ++e;
    line = m_data.mid(m_pos, e - m_pos);
    // CR LF is skipped as one line end, a lone CR or LF as one byte, so "a\r\nb" gives "a", then
    // "b".
    if (e < n && p[e] == '\r' && e + 1 < n && p[e + 1] == '\n')
        m_pos = e + 2;
    else
        m_pos = qMin(e + 1, n);
    return true;
}

QByteArray TLineStream::ReadLine() {
    QByteArray line;
    ReadLine(line);
    return line;
}
