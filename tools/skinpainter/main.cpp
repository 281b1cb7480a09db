// skinpainter OUTDIR             paints OUTDIR/skin/{background,install,nfo,quit}.jpg,
//                                OUTDIR/Install.ico and OUTDIR/Install.png
// skinpainter --check DIR        checks DIR's pictures against the main window's layout
// skinpainter --preview FILE     writes a sheet: the background and each highlight in place
#include "tools/skinpainter/IcoWriter.h"
#include "tools/skinpainter/SkinPainter.h"

#include <QDir>
#include <QSaveFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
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

int Paint(const QString& outDir)
{
    const QDir dir(outDir);
    if (!dir.mkpath(QStringLiteral("skin")))
        Fail(QStringLiteral("cannot create %1").arg(dir.filePath(QStringLiteral("skin"))));
    const skin::Pictures pictures = skin::PaintSkin();
    WriteJpeg(pictures.background, dir.filePath(QStringLiteral("skin/background.jpg")));
    for (size_t i = 0; i < skin::Buttons.size(); ++i)
        WriteJpeg(pictures.highlights[i], dir.filePath(QStringLiteral("skin/") + QLatin1String(skin::Buttons[i].file)));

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

skin::Pictures LoadSkin(const QDir& dir)
{
    skin::Pictures pictures;
    pictures.background = Load(dir.filePath(QStringLiteral("skin/background.jpg")));
    for (size_t i = 0; i < skin::Buttons.size(); ++i)
        pictures.highlights[i] = Load(dir.filePath(QStringLiteral("skin/") + QLatin1String(skin::Buttons[i].file)));
    return pictures;
}

int Check(const QString& inDir)
{
    const QDir dir(inDir);
    QStringList faults = skin::Check(LoadSkin(dir));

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

int Preview(const QString& file, const QString& inDir)
{
    const skin::Pictures pictures = inDir.isEmpty() ? skin::PaintSkin() : LoadSkin(QDir(inDir));
    const QSize cell = skin::WindowSize;
    QImage sheet(cell.width() * 2 + 6, cell.height() * 2 + 6, QImage::Format_RGB32);
    sheet.fill(QColor(128, 128, 128));
    QPainter p(&sheet);
    p.drawImage(0, 0, pictures.background);
    for (int i = 0; i < 3; ++i) {
        const int n = i + 1;
        p.drawImage((n % 2) * (cell.width() + 6), (n / 2) * (cell.height() + 6), skin::Compose(pictures, i));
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
        if ((args.size() == 2 || args.size() == 3) && args[0] == QLatin1String("--preview"))
            return Preview(args[1], args.value(2));
    } catch (const std::exception& e) {
        Fail(QString::fromUtf8(e.what()));
    }
    std::fprintf(stderr, "usage: skinpainter OUTDIR | --check DIR | --preview FILE [DIR]\n");
    return 2;
}
