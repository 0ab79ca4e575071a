// Must not compile: the shared hardware facts stand on nothing else.
#include "pc/Machine.h"
