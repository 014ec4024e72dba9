#include "mail/message/ShortText.h"

QByteArray ShortText(const QByteArray &text) {
    if (text.size() <= kShortTextMax)
        return text;
    qsizetype cut = kShortTextMax;
    // Back off over UTF-8 continuation bytes (10xxxxxx) so the cut falls
    // before the lead byte of the character it would split.
    while (cut > 0 && (quint8(text.at(cut)) & 0xC0) == 0x80)
        --cut;
    return text.left(cut);
}

void CheckListIndex(qsizetype index, qsizetype count) {
    if (index < 0 || index >= count)
        throw EListError(QStringLiteral("List index out of bounds (%1)").arg(index));
}
