#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>

// A Windows icon file holding several sizes: 32-bit bitmaps for the small ones, which every
// version of the shell reads, and PNG for 256 pixels, which it expects there.
QByteArray WriteIco(const QList<QImage>& images);
