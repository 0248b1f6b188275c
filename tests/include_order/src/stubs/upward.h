#pragma once
// A stubs header that reaches up into completion: the include order check must name it.
#include "completion/downward.h"
