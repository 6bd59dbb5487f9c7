#pragma once
// The money helpers live in platform so that shared widgets can use them.
#include "platform/money.h"
