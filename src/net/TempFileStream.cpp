#include "TempFileStream.h"

#include "base/Exceptions.h"

#include <QDir>

TTempFileStream::TTempFileStream()
    : QTemporaryFile(QDir::tempPath() + QStringLiteral("/msXXXXXX.TMP")) {
    setAutoRemove(true);
    if (!open())
        throw EFCreateError::forFile(fileTemplate());
}

TTempFileStream::~TTempFileStream() {
    close();
    // QTemporaryFile removes the file; a failure to do so stays silent.
}
