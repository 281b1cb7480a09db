#include <QPainter> // breach
