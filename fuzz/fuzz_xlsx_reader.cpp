// The workbook reader on any bytes as an .xlsx file.
#include "FuzzSupport.h"

POSMERAN_FUZZ_LEGACY_READER(MakeXlsxReader, "book.xlsx", false)
