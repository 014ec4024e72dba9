#pragma once

#include <QString>

#include <memory>

// Decodes the 8-bit text of legacy files. Single-byte code pages are turned
// into a table once (a byte is one lookup); the East Asian multi-byte ones
// go through iconv per text. An unknown name falls back to Windows-1252.
class TCodePage {
public:
    explicit TCodePage(const char *iconvName = "CP1252");
    ~TCodePage();
    TCodePage(const TCodePage &) = delete;
    TCodePage &operator=(const TCodePage &) = delete;

    QString decode(const char *data, qsizetype size) const;
    QString decode(const QByteArray &bytes) const {
        return decode(bytes.constData(), bytes.size());
    }
    const char *name() const { return m_name; }

    // The code page of a dBASE / FoxPro language driver mark (header byte
    // 29); null for none (0) or an unknown mark.
    static const char *forDbfMark(unsigned char mark);
    // The code page of a Windows code page number (437, 1252, ...); null
    // for one without a converter here.
    static const char *forWindowsNumber(int number);

private:
    struct Multi;
    const char *m_name;
    char16_t m_table[256];
    bool m_single = true;
    std::unique_ptr<Multi> m_multi;
};
