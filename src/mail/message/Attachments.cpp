/*
 * Holds attachments as in-memory items and maps each file name to a content type and transfer
 * encoding. TmsAttList owns its items through unique_ptr, so copying the list copies every item
 * through TmsAttItem::Assign.
 */
#include "mail/message/Attachments.h"

#include "base/Exceptions.h"
#include "mail/MailUtils.h"
#include "mail/message/ShortText.h"

#include <QFile>

QByteArray TransferEncodingName(TTransferEncoding encoding) {
    switch (encoding) {
    case te7Bit:
        return QByteArrayLiteral("7bit");
    case teBase64:
        return QByteArrayLiteral("Base64");
    case teQuotedPrintable:
        return QByteArrayLiteral("Quoted-Printable");
    }
    // Reached only for a value outside the three enumerators.
    return QByteArrayLiteral("7bit");
}

void TmsAttItem::setFileName(const QByteArray &fileName) {
    m_fileName = ShortText(fileName);
    // An empty name leaves the earlier content type and transfer encoding unchanged.
    if (m_fileName.isEmpty())
        return;
    m_contentType = ShortText(ContentTypeOfFile(m_fileName));
    // The comparison is case-insensitive but exact, so "text/plain; charset=utf-8" would fall
    // through to Base64.
    const QByteArray upper = m_contentType.toUpper();
    if (upper == "TEXT/PLAIN" || upper == "TEXT/RTF" || upper == "TEXT/HTML")
        m_transferEncoding = teQuotedPrintable;
    else if (upper == "MESSAGE/RFC822")
        m_transferEncoding = te7Bit;
    else
        m_transferEncoding = teBase64;
}

QByteArray TmsAttItem::BaseName() const {
    // Either separator counts: "C:\dir/a.txt" gives "a.txt". With neither, slash is -1 and the
    // whole name is returned.
    const qsizetype slash = std::max(m_fileName.lastIndexOf('/'), m_fileName.lastIndexOf('\\'));
    return m_fileName.mid(slash + 1);
}

void TmsAttItem::setContentType(const QByteArray &contentType) {
    m_contentType = ShortText(contentType);
}

void TmsAttItem::Assign(const TmsAttItem &source) {
    m_data = source.m_data;
    m_contentType = source.m_contentType;
    m_transferEncoding = source.m_transferEncoding;
    m_fileName = source.m_fileName;
}

TmsAttList &TmsAttList::operator=(const TmsAttList &other) {
    if (this != &other)
        Assign(other);
    return *this;
}

TmsAttItem &TmsAttList::Items(qsizetype index) {
    // Checks the index before the vector is read, so an out-of-range index throws instead of
    // reading past the end.
    CheckListIndex(index, Count());
    return *m_items[size_t(index)];
}

const TmsAttItem &TmsAttList::Items(qsizetype index) const {
    CheckListIndex(index, Count());
    return *m_items[size_t(index)];
}

void TmsAttList::AddFile(const QString &fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EFOpenError::forFile(fileName);
    auto item = std::make_unique<TmsAttItem>();
    // The name is set before the data, which derives the type and encoding from the path.
    item->setFileName(fileName.toUtf8());
    QByteArray data = file.readAll();
    if (file.error() != QFile::NoError)
        throw EFileError(QStringLiteral("Cannot read file %1").arg(fileName));
    item->setData(data);
    AddItem(std::move(item));
}

void TmsAttList::AddItem(std::unique_ptr<TmsAttItem> item) {
    m_items.push_back(std::move(item));
}

void TmsAttList::Assign(const TmsAttList &source) {
    if (this == &source)
        return;
    Clear();
    for (const auto &entry : source.m_items) {
        auto copy = std::make_unique<TmsAttItem>();
        copy->Assign(*entry);
        AddItem(std::move(copy));
    }
}
