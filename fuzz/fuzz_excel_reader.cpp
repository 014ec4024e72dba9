// The workbook reader on any bytes as a .xls file.
#include "FuzzSupport.h"

POSMERAN_FUZZ_LEGACY_READER(MakeExcelReader, "book.xls", false)
