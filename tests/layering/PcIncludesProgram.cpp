// Must not compile: the modelled PC knows nothing of the program that runs on it.
#include "monitor/Program.h"
