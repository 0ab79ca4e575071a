// Must not compile: the program knows nothing of the host.
#include "host/Bind.h"
