// Writes the launcher's icon: one drawing of the window icon's motif (a yellow pair of notes on
// a navy tile), as a scalable SVG and, painted by Qt, as the PNG sizes of the hicolor theme.
//
//   sorvelin-makeicons OUTDIR NAME   ->  OUTDIR/scalable/apps/NAME.svg, OUTDIR/NxN/apps/NAME.png

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QTextStream>
#include <QTransform>
#include <cstdio>
#include <vector>

namespace {

constexpr int PngSizes[] = {16, 32, 48, 64, 128, 256};
constexpr int Units = 256; // the drawing's own size

// One filled shape of the drawing: a flat colour, or a top-to-bottom gradient.
struct Shape {
    QPainterPath path;
    QColor top;
    QColor bottom;
};

QPainterPath ellipse(QPointF centre, qreal rx, qreal ry, qreal degrees) {
    QPainterPath path;
    path.addEllipse(QPointF(0, 0), rx, ry);
    return QTransform().translate(centre.x(), centre.y()).rotate(degrees).map(path);
}

QPainterPath polygon(std::initializer_list<QPointF> points) {
    QPainterPath path;
    path.addPolygon(QPolygonF(points));
    path.closeSubpath();
    return path;
}

// The window icon's picture at 8 units to its pixel: a navy tile with a darker rim, two
// note heads, their stems and the beam that joins them.
std::vector<Shape> drawing() {
    const QColor rim("#000040"), yellow("#FFFF00");
    QPainterPath outer, inner;
    outer.addRoundedRect(QRectF(4, 4, 248, 248), 44, 44);
    inner.addRoundedRect(QRectF(14, 14, 228, 228), 36, 36);
    QPainterPath notes = ellipse({82, 206}, 36, 25, -22) + ellipse({182, 178}, 36, 25, -22) +
                         polygon({{104, 64}, {118, 61}, {118, 204}, {104, 204}}) +
                         polygon({{204, 42}, {218, 39}, {218, 176}, {204, 176}}) +
                         polygon({{104, 64}, {218, 39}, {218, 77}, {104, 102}});
    return {{outer, rim, rim},
            {inner, QColor("#1C1CA8"), QColor("#000070")},
            {notes.simplified(), yellow, yellow}};
}

QString number(qreal v) {
    return QString::number(v, 'f', 2).remove(QRegularExpression("\\.?0+$"));
}

// A path as SVG path data: its lines and cubic curves as they are.
QString svgPathData(const QPainterPath& path) {
    QString d;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        if (e.isMoveTo()) {
            d += 'M' + number(e.x) + ' ' + number(e.y);
        } else if (e.isLineTo()) {
            d += 'L' + number(e.x) + ' ' + number(e.y);
        } else if (e.isCurveTo()) {
            const QPainterPath::Element c2 = path.elementAt(i + 1), to = path.elementAt(i + 2);
            d += 'C' + number(e.x) + ' ' + number(e.y) + ' ' + number(c2.x) + ' ' + number(c2.y) +
                 ' ' + number(to.x) + ' ' + number(to.y);
            i += 2;
        }
    }
    return d + 'Z';
}

QString svgOf(const std::vector<Shape>& shapes) {
    QString defs, body;
    QTextStream d(&defs), out(&body);
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        const Shape& s = shapes[i];
        QString fill = s.top.name().toUpper();
        if (s.top != s.bottom) {
            const QRectF box = s.path.boundingRect();
            fill = QString("url(#fill%1)").arg(i);
            d << "<linearGradient id=\"fill" << i
              << "\" gradientUnits=\"userSpaceOnUse\" x1=\"0\" y1=\"" << number(box.top())
              << "\" x2=\"0\" y2=\"" << number(box.bottom()) << "\">"
              << "<stop offset=\"0\" stop-color=\"" << s.top.name().toUpper() << "\"/>"
              << "<stop offset=\"1\" stop-color=\"" << s.bottom.name().toUpper() << "\"/>"
              << "</linearGradient>\n";
        }
        out << "<path fill=\"" << fill << "\" d=\"" << svgPathData(s.path) << "\"/>\n";
    }
    return QString("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                   "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%1\" "
                   "viewBox=\"0 0 %1 %1\">\n<defs>\n%2</defs>\n%3</svg>\n")
        .arg(Units)
        .arg(defs, body);
}

QImage paint(const std::vector<Shape>& shapes, int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.scale(qreal(size) / Units, qreal(size) / Units);
    for (const Shape& s : shapes) {
        const QRectF box = s.path.boundingRect();
        QLinearGradient gradient(0, box.top(), 0, box.bottom());
        gradient.setColorAt(0, s.top);
        gradient.setColorAt(1, s.bottom);
        p.setBrush(gradient);
        p.drawPath(s.path);
    }
    return image;
}

bool writeText(const QString& path, const QString& text) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(text.toUtf8()) >= 0;
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv); // for QPainter's raster engine
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s OUTDIR NAME\n", argv[0]);
        return 2;
    }
    const QString outDir = QString::fromLocal8Bit(argv[1]);
    const QString name = QString::fromLocal8Bit(argv[2]);
    const std::vector<Shape> shapes = drawing();

    QDir().mkpath(outDir + "/scalable/apps");
    if (!writeText(outDir + "/scalable/apps/" + name + ".svg", svgOf(shapes)))
        return 1;
    for (const int size : PngSizes) {
        const QString dir = QStringLiteral("%1/%2x%2/apps").arg(outDir).arg(size);
        QDir().mkpath(dir);
        if (!paint(shapes, size).save(dir + '/' + name + ".png", "PNG"))
            return 1;
    }
    return 0;
}
