#include "libs/unrar/unrar.h"
