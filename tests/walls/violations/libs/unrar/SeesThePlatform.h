#include "platform/core/Errors.h" // breach
