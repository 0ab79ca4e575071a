// Must compile: what the program may include.
#include "monitor/Program.h"
#include "platform/Platform.h"
