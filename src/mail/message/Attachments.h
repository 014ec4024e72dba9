#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

enum TTransferEncoding : quint8 { te7Bit, teBase64, teQuotedPrintable };

// The name written after "Content-Transfer-Encoding: ": "7bit", "Base64",
// "Quoted-Printable".
QByteArray TransferEncodingName(TTransferEncoding encoding);

// One attachment with all its bytes in memory.
class TmsAttItem {
public:
    TmsAttItem() = default;

    QByteArray &Data() { return m_data; }
    const QByteArray &Data() const { return m_data; }
    void setData(const QByteArray &data) { m_data = data; }

    // The path as given (short text, UTF-8). Setting a non-empty name derives
    // ContentType (ContentTypeOfFile) and TransferEncoding: exactly
    // text/plain, text/rtf or text/html -> quoted-printable; message/rfc822
    // -> 7bit; anything else -> Base64.
    const QByteArray &FileName() const { return m_fileName; }
    void setFileName(const QByteArray &fileName);
    // The last path component of FileName, as written into a message.
    QByteArray BaseName() const;

    const QByteArray &ContentType() const { return m_contentType; }
    void setContentType(const QByteArray &contentType);
    TTransferEncoding TransferEncoding() const { return m_transferEncoding; }
    void setTransferEncoding(TTransferEncoding encoding) { m_transferEncoding = encoding; }

    // Copies bytes, ContentType, TransferEncoding and FileName; no new lookup.
    void Assign(const TmsAttItem &source);

private:
    QByteArray m_data;
    QByteArray m_fileName;
    QByteArray m_contentType;
    TTransferEncoding m_transferEncoding = te7Bit;
};

// An ordered list of owned attachments.
class TmsAttList {
public:
    TmsAttList() = default;
    TmsAttList(const TmsAttList &other) { Assign(other); }
    TmsAttList &operator=(const TmsAttList &other);

    qsizetype Count() const { return qsizetype(m_items.size()); }
    // Throws EListError for an index outside 0..Count-1.
    TmsAttItem &Items(qsizetype index);
    const TmsAttItem &Items(qsizetype index) const;

    // Reads the whole file named by the full (uncut) path into a new item
    // whose FileName is the path; throws EFOpenError ("Cannot open file %s")
    // or EFileError on a read failure, and then appends nothing.
    void AddFile(const QString &fileName);
    // Appends an item, which the list then owns.
    void AddItem(std::unique_ptr<TmsAttItem> item);
    void Clear() { m_items.clear(); }
    // Deep copy with the bytes.
    void Assign(const TmsAttList &source);

private:
    std::vector<std::unique_ptr<TmsAttItem>> m_items;
};
