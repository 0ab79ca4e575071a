// Must compile: platform/ on its own.
#include "platform/MachineId.h"
#include "platform/Mpu401Protocol.h"
#include "platform/Pic8259.h"
#include "platform/Platform.h"
#include "platform/VrkAcia.h"
