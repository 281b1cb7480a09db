#include "app/Settings.h" // breach
