// The dBASE / FoxPro table reader on any bytes as a .dbf file in a folder.
#include "FuzzSupport.h"
#include "Readers.h"

POSMERAN_FUZZ_LEGACY_READER(MakeDbfReader, "table.dbf", true)
