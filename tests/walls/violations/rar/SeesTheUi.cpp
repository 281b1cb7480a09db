#include "platform/ui/Dialogs.h" // breach
