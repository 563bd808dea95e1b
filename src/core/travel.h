// The trip rules moved to core/travel/; this name stays for the host code that includes it.
#pragma once

#include "core/travel/settle.h"
