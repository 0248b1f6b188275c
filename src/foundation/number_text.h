#pragma once
// Reading a number from text the one way the program does; the helper lives with the libraries so that the
// JSON reader uses it too.

#include "lib/containers/numeric_text.h"
