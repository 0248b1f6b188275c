#pragma once
// A confinement header that includes the rest of platform, which lies below it: allowed.
#include "platform/below.h"
