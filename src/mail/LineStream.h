#pragma once

#include <QByteArray>

class QIODevice;

// An in-memory text read line by line; the message reader's source.
// Lines end at CR LF, LF or a lone CR; the line ends are not returned, and a
// final line end gives no extra empty line. A line may be of any length.
class TLineStream {
public:
    TLineStream() = default;
    explicit TLineStream(QByteArray data) : m_data(std::move(data)) {}

    // The whole text. Setting it resets the reader.
    const QByteArray &Data() const { return m_data; }
    void SetData(const QByteArray &data);
    // Copies the device's whole content from its start; resets the reader.
    void LoadFrom(QIODevice *device);

    // Back to the first line.
    void Reset();

    // The next line; at the end, the end marker (four bytes of value 255) with
    // EndOfLines() set, again on every further call until Reset.
    QByteArray ReadLine();
    // As above; returns false (and sets `line` to the end marker) at the end.
    bool ReadLine(QByteArray &line);

    bool EndOfLines() const { return m_endOfLines; }
    // The offset of the next line in Data().
    qsizetype Position() const { return m_pos; }
    // Goes back to an offset Position() gave, so that the line there is
    // read again.
    void Seek(qsizetype position) {
        m_pos = position;
        m_endOfLines = false;
    }

    static QByteArray EndMarker() { return QByteArray(4, char(0xFF)); }

private:
    QByteArray m_data;
    qsizetype m_pos = 0;
    bool m_endOfLines = false;
};
