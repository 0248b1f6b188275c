#pragma once
// A completion header that includes stubs, which comes before completion: allowed.
#include "stubs/upward.h"
