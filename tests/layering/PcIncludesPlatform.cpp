// Must compile: what the modelled PC may include.
#include "pc/Machine.h"
#include "platform/Platform.h"
