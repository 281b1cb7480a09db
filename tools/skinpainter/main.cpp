// skinpainter OUTDIR             paints OUTDIR/skin/{background,install,nfo,quit}.jpg at 1x and their
//                                @1.5x and @2x files, OUTDIR/Install.ico and OUTDIR/Install.png
// skinpainter --check DIR        checks DIR's pictures at every scale against the main window's layout
// skinpainter --preview FILE [DIR] [SCALE]
//                                writes a sheet: the background and each highlight in place
// skinpainter --edge-contrast FILE SCALE X Y W H
//                                prints the edge contrast of an area of a picture or screenshot
#include "tools/skinpainter/IcoWriter.h"
#include "tools/skinpainter/SkinPainter.h"

#include "platform/ui/PictureScale.h"

#include <QDir>
#include <QSaveFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <algorithm>
#include <cstdio>
#include <exception>

namespace {

constexpr int IconSizes[] = {16, 24, 32, 48, 64, 128, 256};

void Fail(const QString& message)
{
    std::fprintf(stderr, "skinpainter: %s\n", qPrintable(message));
    std::exit(1);
}

void WriteJpeg(const QImage& image, const QString& path)
{
    QImageWriter writer(path, "jpeg");
    writer.setQuality(95);
    if (!writer.write(image))
        Fail(QStringLiteral("cannot write %1: %2").arg(path, writer.errorString()));
}

void WriteFile(const QByteArray& data, const QString& path)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit())
        Fail(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
}

QString SkinFile(const char* name, double scale)
{
    return platform::ScaledPictureName(QStringLiteral("skin/") + QLatin1String(name), scale);
}

int Paint(const QString& outDir)
{
    const QDir dir(outDir);
    if (!dir.mkpath(QStringLiteral("skin")))
        Fail(QStringLiteral("cannot create %1").arg(dir.filePath(QStringLiteral("skin"))));
    for (double scale : platform::PictureScales) {
        const skin::Pictures pictures = skin::PaintSkin(scale);
        WriteJpeg(pictures.background, dir.filePath(SkinFile("background.jpg", scale)));
        for (size_t i = 0; i < skin::Buttons.size(); ++i)
            WriteJpeg(pictures.highlights[i], dir.filePath(SkinFile(skin::Buttons[i].file, scale)));
    }

    QList<QImage> icons;
    for (int size : IconSizes)
        icons << skin::PaintIcon(size);
    WriteFile(WriteIco(icons), dir.filePath(QStringLiteral("Install.ico")));
    if (!icons.last().save(dir.filePath(QStringLiteral("Install.png")), "PNG"))
        Fail(QStringLiteral("cannot write %1").arg(dir.filePath(QStringLiteral("Install.png"))));
    return 0;
}

QImage Load(const QString& path)
{
    QImageReader reader(path);
    QImage image = reader.read();
    if (image.isNull())
        Fail(QStringLiteral("cannot read %1: %2").arg(path, reader.errorString()));
    return image.convertToFormat(QImage::Format_RGB32);
}

skin::Pictures LoadSkin(const QDir& dir, double scale)
{
    skin::Pictures pictures;
    pictures.background = Load(dir.filePath(SkinFile("background.jpg", scale)));
    for (size_t i = 0; i < skin::Buttons.size(); ++i)
        pictures.highlights[i] = Load(dir.filePath(SkinFile(skin::Buttons[i].file, scale)));
    return pictures;
}

int Check(const QString& inDir)
{
    const QDir dir(inDir);
    QStringList faults;
    const skin::Pictures base = LoadSkin(dir, 1.0);
    for (double scale : platform::PictureScales) {
        const skin::Pictures pictures = scale == 1.0 ? base : LoadSkin(dir, scale);
        const QStringList found = skin::Check(pictures, scale);
        faults << found;
        if (scale != 1.0 && found.isEmpty())
            faults << skin::CheckAgainstBase(base, pictures, scale);
    }

    QImageReader ico(dir.filePath(QStringLiteral("Install.ico")), "ico");
    QList<int> sizes;
    for (int i = 0; i < ico.imageCount(); ++i) {
        ico.jumpToImage(i);
        const QImage image = ico.read();
        if (image.isNull() || image.width() != image.height() || !image.hasAlphaChannel())
            faults << QStringLiteral("Install.ico: image %1 is not a square with alpha").arg(i);
        sizes << image.width();
    }
    for (int size : IconSizes)
        if (!sizes.contains(size))
            faults << QStringLiteral("Install.ico lacks the %1-pixel image").arg(size);
    const QImage png(dir.filePath(QStringLiteral("Install.png")));
    if (png.size() != QSize(256, 256) || !png.hasAlphaChannel())
        faults << QStringLiteral("Install.png is not 256x256 with alpha");

    for (const QString& fault : faults)
        std::fprintf(stderr, "skinpainter: %s\n", qPrintable(fault));
    return faults.isEmpty() ? 0 : 1;
}

int Preview(const QString& file, const QString& inDir, double scale)
{
    const skin::Pictures pictures = inDir.isEmpty() ? skin::PaintSkin(scale) : LoadSkin(QDir(inDir), scale);
    const QSize cell = pictures.background.size();
    QImage sheet(cell.width() * 2 + 6, cell.height() * 2 + 6, QImage::Format_RGB32);
    sheet.fill(QColor(128, 128, 128));
    QPainter p(&sheet);
    QImage background = pictures.background;
    background.setDevicePixelRatio(1);
    p.drawImage(0, 0, background);
    for (int i = 0; i < 3; ++i) {
        const int n = i + 1;
        p.drawImage((n % 2) * (cell.width() + 6), (n / 2) * (cell.height() + 6), skin::Compose(pictures, i, scale));
    }
    p.end();
    if (!sheet.save(file))
        Fail(QStringLiteral("cannot write %1").arg(file));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    try {
        if (args.size() == 1 && !args[0].startsWith(QLatin1Char('-')))
            return Paint(args[0]);
        if (args.size() == 2 && args[0] == QLatin1String("--check"))
            return Check(args[1]);
        if (args.size() == 7 && args[0] == QLatin1String("--edge-contrast")) {
            const QRect area(args[3].toInt(), args[4].toInt(), args[5].toInt(), args[6].toInt());
            std::printf("%.2f\n", skin::EdgeContrast(Load(args[1]), area, args[2].toDouble()));
            return 0;
        }
        if (args.size() >= 2 && args.size() <= 4 && args[0] == QLatin1String("--preview")) {
            bool ok = true;
            const double scale = args.size() == 4 ? args[3].toDouble(&ok) : 1.0;
            if (ok && std::find(platform::PictureScales.begin(), platform::PictureScales.end(), scale) !=
                          platform::PictureScales.end())
                return Preview(args[1], args.value(2), scale);
        }
    } catch (const std::exception& e) {
        Fail(QString::fromUtf8(e.what()));
    }
    std::fprintf(stderr, "usage: skinpainter OUTDIR | --check DIR | --preview FILE [DIR] [1|1.5|2] | "
                         "--edge-contrast FILE SCALE X Y W H\n");
    return 2;
}
