#include <QString> // breach
