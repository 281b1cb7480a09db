// Paints the window itself instead of through the platform.
void PaintFrame(QPainter& painter); // breach
