#include "TempFileStream.h"

#include "base/Exceptions.h"

#include <QDir>

#include <algorithm>

namespace {

// The system's temporary folder, asked once: finding it costs a look at the
// file system (the path is made canonical), and it does not move while the
// program runs.
const QString &TemporaryFolder() {
    static const QString folder = QDir::tempPath();
    return folder;
}

} // namespace

TTempFileStream::TTempFileStream()
    : QTemporaryFile(TemporaryFolder() + QStringLiteral("/msXXXXXX.TMP")) {
    setAutoRemove(true);
    // Unbuffered: the encoder writes in large pieces of its own and the
    // sender reads in blocks, so a second buffer would only add copies and
    // calls.
    if (!QTemporaryFile::open(QIODevice::ReadWrite | QIODevice::Unbuffered))
        throw EFCreateError::forFile(fileTemplate());
}

qint64 TTempFileStream::writeData(const char *data, qint64 length) {
    const qint64 written = QTemporaryFile::writeData(data, length);
    if (written > 0)
        m_size = std::max(m_size, pos() + written); // pos() is where this write began
    return written;
}

TTempFileStream::~TTempFileStream() {
    close();
    // QTemporaryFile removes the file; a failure to do so stays silent.
}
