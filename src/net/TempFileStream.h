#pragma once

#include <QTemporaryFile>

// A temporary file of its own, opened for reading and writing, in the
// system's temporary folder: "ms" followed by unique characters and the
// extension TMP. The file is removed when the stream is destroyed, also
// when the work with it failed. A file that cannot be created throws
// EFCreateError. Where the platform allows it the file stays unnamed (gone
// even if the process dies) until fileName() is asked for.
class TTempFileStream : public QTemporaryFile {
    Q_OBJECT
public:
    TTempFileStream();
    ~TTempFileStream() override;

    // A plain file of our own: no need to ask the file system each time.
    bool isSequential() const override { return false; }
    qint64 size() const override { return m_size; }

protected:
    qint64 writeData(const char *data, qint64 length) override;

private:
    qint64 m_size = 0;
};
