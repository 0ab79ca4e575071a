// Must not compile: the shared hardware facts stand on nothing else.
#include "util/Text.h"
