// Must not compile: the modelled PC knows nothing of the host.
#include "host/Bind.h"
