#include "platform/ui/Dialogs.h"
