// The OpenDocument reader on any bytes as an .ods (zipped or flat) file.
#include "FuzzSupport.h"

POSMERAN_FUZZ_LEGACY_READER(MakeOdsReader, "book.ods", false)
