#pragma once

#include "base/Exceptions.h"

// A message that cannot be sent as it stands (no recipient, a bad
// address, an attachment that cannot be read, ...).
POSMERAN_DECLARE_EXCEPTION(EMessageError);

// A coding or a message text that cannot be read.
POSMERAN_DECLARE_EXCEPTION(EMessageParserError);
