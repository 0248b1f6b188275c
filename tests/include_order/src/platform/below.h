#pragma once
// A platform header outside the confinement that reaches into it: the include order check must name it.
#include "platform/confinement/above.h"
