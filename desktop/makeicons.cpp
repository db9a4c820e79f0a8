// Writes the desktop's icons from the window's own 32 x 32 picture: a scalable SVG (one square
// per pixel run, so it is the same picture at any size) and PNGs for the hicolor theme.
//
//   sorvelin-makeicons OUTDIR NAME   ->  OUTDIR/scalable/apps/NAME.svg, OUTDIR/NxN/apps/NAME.png

#include "app/icons.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTextStream>
#include <cstdio>

namespace {

constexpr int PngSizes[] = {16, 32, 48, 64, 128, 256};

QString svgOf(const QImage& image) {
    QString svg;
    QTextStream out(&svg);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << image.width() << "\" height=\""
        << image.height() << "\" viewBox=\"0 0 " << image.width() << ' ' << image.height()
        << "\" shape-rendering=\"crispEdges\">\n";
    for (int y = 0; y < image.height(); ++y) {
        int x = 0;
        while (x < image.width()) {
            const QRgb colour = image.pixel(x, y);
            int end = x + 1;
            while (end < image.width() && image.pixel(end, y) == colour)
                ++end;
            if (qAlpha(colour) != 0) {
                out << "<rect x=\"" << x << "\" y=\"" << y << "\" width=\"" << end - x
                    << "\" height=\"1\" fill=\"" << QColor(colour).name(QColor::HexRgb).toUpper()
                    << "\"/>\n";
            }
            x = end;
        }
    }
    out << "</svg>\n";
    return svg;
}

bool writeText(const QString& path, const QString& text) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(text.toUtf8()) >= 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s OUTDIR NAME\n", argv[0]);
        return 2;
    }
    const QString outDir = QString::fromLocal8Bit(argv[1]);
    const QString name = QString::fromLocal8Bit(argv[2]);
    const QImage picture = windowIconImage().convertToFormat(QImage::Format_ARGB32);
    if (picture.isNull())
        return 1;

    QDir().mkpath(outDir + "/scalable/apps");
    if (!writeText(outDir + "/scalable/apps/" + name + ".svg", svgOf(picture)))
        return 1;
    for (const int size : PngSizes) {
        const QString dir = QStringLiteral("%1/%2x%2/apps").arg(outDir).arg(size);
        QDir().mkpath(dir);
        // Whole multiples keep the pixels sharp; other sizes are filtered.
        const auto mode =
            size % picture.width() == 0 ? Qt::FastTransformation : Qt::SmoothTransformation;
        const QImage scaled = picture.scaled(size, size, Qt::IgnoreAspectRatio, mode);
        if (!scaled.save(dir + '/' + name + ".png", "PNG"))
            return 1;
    }
    return 0;
}
