// Must not compile: the program sees the machine only through platform/.
#include "pc/Machine.h"
