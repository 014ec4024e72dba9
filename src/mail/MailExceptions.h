#pragma once

#include "base/Exceptions.h"
#include "mail/coding/CodingErrors.h"

// A message that cannot be sent as it stands (no recipient, a bad
// address, an attachment that cannot be read, ...).
POSMERAN_DECLARE_EXCEPTION(EMessageError);
