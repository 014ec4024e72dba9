#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

// A read-only view of one stream inside an OLE2 compound file (the
// container of Excel 5 to 2003 workbooks), over the file's bytes in
// memory. The stream is kept as the list of its byte runs in the file, so
// opening it copies nothing but streams held in the small-sector area.
// Every chain is checked against the file's real size and for loops; a
// damaged file gives an error message, never a read outside the bytes.
class TOleStream {
public:
    struct Run {
        qint64 pos;        // offset in the stream
        const uchar *data; // bytes
        qint64 size;
    };

    // Whether the bytes start with the compound-file signature.
    static bool isCompoundFile(const uchar *data, qint64 size);

    // Opens the first of the names (case-blind) found in the root storage.
    // Returns false with an English reason in *error when the file is
    // damaged; a missing stream gives false with an empty *error.
    bool open(const uchar *data, qint64 size, const std::vector<QString> &names, QString *error);

    // A stream over plain bytes (a BIFF2 to BIFF4 file is its own stream).
    void openRaw(const uchar *data, qint64 size);

    const std::vector<Run> &runs() const { return m_runs; }
    qint64 size() const { return m_size; }
    QString name() const { return m_name; }

private:
    std::vector<Run> m_runs;
    qint64 m_size = 0;
    QByteArray m_owned; // a stream in the mini area, gathered
    QString m_name;
};

// Reads a stream from front to back, or from a position, handing out
// pieces that are contiguous in memory (gathered into a scratch buffer when
// a piece spans two runs).
class TOleStreamReader {
public:
    explicit TOleStreamReader(const TOleStream &stream) : m_stream(stream) {}
    qint64 pos() const { return m_pos; }
    qint64 size() const { return m_stream.size(); }
    bool seek(qint64 pos);
    // n bytes from the current position, or nullptr when fewer are left.
    const uchar *take(qint64 n);

private:
    const TOleStream &m_stream;
    qint64 m_pos = 0;
    size_t m_run = 0;
    QByteArray m_scratch;
};
