/*
 * Stores one mailbox whose name and address pass through ShortText on the way in, and an address
 * list that owns its entries and copies them one by one, so two lists never share an entry.
 */
#include "mail/message/MailAddress.h"

#include "mail/MailUtils.h"
#include "mail/message/ShortText.h"

TmsMailAddress::TmsMailAddress(const QByteArray &address, const QByteArray &name)
    : m_name(ShortText(name)), m_address(ShortText(address)) {}

void TmsMailAddress::setName(const QByteArray &name) {
    m_name = ShortText(name);
}

void TmsMailAddress::setAddress(const QByteArray &address) {
    m_address = ShortText(address);
}

// Copies the stored values as they are; they were already cut when set on the source.
void TmsMailAddress::Assign(const TmsMailAddress &source) {
    m_name = source.m_name;
    m_address = source.m_address;
}

void TmsMailAddress::Clear() {
    m_name.clear();
    m_address.clear();
}

TmsAddressList &TmsAddressList::operator=(const TmsAddressList &other) {
    if (this != &other)
        Assign(other);
    return *this;
}

TmsMailAddress &TmsAddressList::Items(qsizetype index) {
    CheckListIndex(index, Count());
    return *m_items[size_t(index)];
}

const TmsMailAddress &TmsAddressList::Items(qsizetype index) const {
    CheckListIndex(index, Count());
    return *m_items[size_t(index)];
}

// The index is Count() - 1 after the push: the first address added gets 0.
qsizetype TmsAddressList::Add(std::unique_ptr<TmsMailAddress> address) {
    m_items.push_back(std::move(address));
    return Count() - 1;
}

qsizetype TmsAddressList::AddAddress(const QByteArray &address, const QByteArray &name) {
    return Add(std::make_unique<TmsMailAddress>(address, name));
}

void TmsAddressList::Assign(const TmsAddressList &source) {
    if (this == &source)
        return;
    Clear();
    for (const auto &entry : source.m_items) {
        // A fresh object per entry, so later changes to either list leave the other alone.
        auto copy = std::make_unique<TmsMailAddress>();
        copy->Assign(*entry);
        Add(std::move(copy));
    }
}

// The setters cut each part that the MailUtils overload returns.
void ParseAddress(const QByteArray &text, TmsMailAddress &target) {
    QByteArray name;
    QByteArray address;
    ParseAddress(text, name, address);
    target.setName(name);
    target.setAddress(address);
}
