// The Lotus reader on any bytes as a .wk1 file in a folder of its own.
#include "FuzzSupport.h"

POSMERAN_FUZZ_LEGACY_READER([] { return MakeLotusReader(); }, "sheet.wk1", true)
