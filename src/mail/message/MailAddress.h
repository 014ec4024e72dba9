#pragma once

#include <QByteArray>

#include <memory>
#include <vector>

// One mailbox: a display name (may be empty) and the address proper, without
// angle brackets. Both are short texts (UTF-8, cut at 255 bytes).
class TmsMailAddress {
public:
    TmsMailAddress() = default;
    TmsMailAddress(const QByteArray &address, const QByteArray &name);

    const QByteArray &Name() const { return m_name; }
    void setName(const QByteArray &name);
    const QByteArray &Address() const { return m_address; }
    void setAddress(const QByteArray &address);

    void Assign(const TmsMailAddress &source);
    void Clear();

private:
    QByteArray m_name;
    QByteArray m_address;
};

// Splits an address text into display name and address as the one of
// MailUtils does, into a message address (its setters cut each part to 255
// bytes).
void ParseAddress(const QByteArray &text, TmsMailAddress &target);

// An ordered list of owned addresses; duplicates allowed, order kept.
class TmsAddressList {
public:
    TmsAddressList() = default;
    TmsAddressList(const TmsAddressList &other) { Assign(other); }
    TmsAddressList &operator=(const TmsAddressList &other);

    qsizetype Count() const { return qsizetype(m_items.size()); }
    // Throws EListError for an index outside 0..Count-1.
    TmsMailAddress &Items(qsizetype index);
    const TmsMailAddress &Items(qsizetype index) const;

    // Appends the address, which the list then owns; returns its index.
    qsizetype Add(std::unique_ptr<TmsMailAddress> address);
    // Appends a new address; note the address comes first, then the name.
    qsizetype AddAddress(const QByteArray &address, const QByteArray &name = {});
    void Clear() { m_items.clear(); }
    // Deep copy: Clear, then a copy of every source entry in order.
    void Assign(const TmsAddressList &source);

private:
    std::vector<std::unique_ptr<TmsMailAddress>> m_items;
};
