// Start-up that logs through the toolkit and reaches its application object.
void Started()
{
    qDebug() << "QVZ started";             // breach
    qApp->setApplicationName("Installer"); // breach
}
