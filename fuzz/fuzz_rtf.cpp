// The help file's RTF reader: never fails, whatever the bytes.
#include "FuzzSupport.h"
#include "app/RtfReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const RtfDocument doc =
        RtfReader::parse(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    (void)doc.plainText();
    return 0;
}
