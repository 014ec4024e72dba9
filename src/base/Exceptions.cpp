/*
 * Builds the file-error messages, with the file name shown in the platform's native separators.
 */
#include "Exceptions.h"

#include <QDir>

EFOpenError EFOpenError::forFile(const QString &fileName) {
    return EFOpenError(
        QStringLiteral("Cannot open file %1").arg(QDir::toNativeSeparators(fileName)));
}

EFCreateError EFCreateError::forFile(const QString &fileName) {
    return EFCreateError(
        QStringLiteral("Cannot create file %1").arg(QDir::toNativeSeparators(fileName)));
}
