#pragma once

#include "base/Exceptions.h"

// A coding or a message text that cannot be read.
POSMERAN_DECLARE_EXCEPTION(EMessageParserError);
