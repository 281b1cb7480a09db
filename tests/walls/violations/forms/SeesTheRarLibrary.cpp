#include "libs/unrar/unrar.h" // breach
