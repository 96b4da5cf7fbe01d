/*
 * Decodes compressed stroke files into recognizer input and tallies how the recognizer's answers
 * compare with the kind each stroke was drawn as. Reading is all or nothing: one bad stroke
 * discards those already decoded. For scoring, outcomeOf reduces an answer to one table column,
 * isExpected compares that column with the kind, and Confusion::add relies on both. The kind read
 * from a file is not range-checked on reading, so the code that indexes arrays with it checks it
 * there.
 */
#include "tools/shapemodel/strokeset.h"

#include <QDataStream>
#include <QFile>

namespace OV {
namespace ShapeModel {

namespace {

constexpr char Magic[] = "OVSTRK01";
// Coordinates are stored in eighths of a unit, so a stored 20 means 2.5. A signed byte step
// therefore covers -16 to 15.875 units.
constexpr double Scale = 8.0;

} // namespace

const char *kindName(int kind)
{
    // Indexed by Kind, so the order must follow the enum and a new kind needs its name at the same
    // position.
    static const char *names[] = {"triangle", "axis rectangle", "rotated rectangle", "circle", "ellipse",
                                  "line", "arrow", "angle", "scribble", "open curve", "cross", "quadrilateral"};
    return kind >= 0 && kind < KindCount ? names[kind] : "?";
}

QVector<Stroke> readStrokes(const QString &path, QString *error)
{
    auto failed = [error](const QString &reason) {
        if (error)
            *error = reason;
        return QVector<Stroke>();
    };
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return failed(QStringLiteral("cannot open %1").arg(path));
    // qUncompress expects Qt's own format, with the expanded size in front of the zlib data. It
    // returns an empty array for corrupt data, which the size check below turns into an error.
    const QByteArray raw = qUncompress(file.readAll());
    // Twelve bytes are the eight of the magic and the four of the count.
    if (raw.size() < 12 || !raw.startsWith(Magic))
        return failed(QStringLiteral("not a stroke file"));
    QDataStream in(raw);
    in.setByteOrder(QDataStream::LittleEndian);
    // Without this QDataStream would read eight bytes for each float, and all fields after the
    // width would be out of step.
    in.setFloatingPointPrecision(QDataStream::SinglePrecision);
    in.skipRawData(8);
    quint32 count = 0;
    in >> count;
    QVector<Stroke> strokes;
    for (quint32 i = 0; i < count; ++i) {
        quint8 kind, noisy;
        quint16 reserved;
        float width, height;
        quint32 n;
        in >> kind >> noisy >> reserved >> width >> height >> n;
        // At least one point is required because the first is read unconditionally below. The
        // upper limit keeps a corrupt count from causing a huge reservation.
        if (in.status() != QDataStream::Ok || n == 0 || n > 100000)
            return failed(QStringLiteral("stroke %1 is malformed").arg(i));
        Stroke stroke;
        stroke.kind = kind;
        stroke.noisy = noisy != 0;
        stroke.input.width = width;
        stroke.input.height = height;
        quint16 x0, y0;
        in >> x0 >> y0;
        // The first point is absolute and each later one is a signed step from the point before.
        // Summing in integers avoids rounding drift: a start of 80 and a step of -4 give 76, that
        // is 10.0 and then 9.5.
        int x = x0, y = y0;
        stroke.input.points.reserve(n);
        stroke.input.points.push_back({x / Scale, y / Scale});
        for (quint32 k = 1; k < n; ++k) {
            qint8 dx, dy;
            in >> dx >> dy;
            x += dx;
            y += dy;
            stroke.input.points.push_back({x / Scale, y / Scale});
        }
        // One check after the loop is enough, since a stream that has run past its end keeps that
        // status through later reads.
        if (in.status() != QDataStream::Ok)
            return failed(QStringLiteral("stroke %1 is truncated").arg(i));
        strokes.push_back(std::move(stroke));
    }
    return strokes;
}

int outcomeOf(const Plugin::RecognizeOutput &output)
{
    switch (output.code) {
    case Plugin::RecognizeNone: return NoShape;
    case Plugin::RecognizeLine: return LineCode;
    case Plugin::RecognizeArrow: return ArrowCode;
    case Plugin::RecognizeEllipse: return EllipseCode;
    case Plugin::RecognizeRectangle: return RectangleCode;
    // A closed polygon without exactly three vertices counts as Polygon4, so one with five lands
    // there too.
    case Plugin::RecognizeClosedPolygon: return output.vertices.size() == 3 ? Polygon3 : Polygon4;
    case Plugin::RecognizeOpenPolyline: return PolylineCode;
    default: return OtherCode;
    }
}

bool isExpected(int kind, const Plugin::RecognizeOutput &output)
{
    const int outcome = outcomeOf(output);
    switch (kind) {
    case Triangle: return outcome == Polygon3;
    case AxisRectangle: return outcome == RectangleCode;
    // A rotated rectangle is expected as a four-cornered polygon; the rectangle code counts as
    // wrong for it.
    case RotatedRectangle:
    case Quadrilateral: return outcome == Polygon4;
    case Circle:
    case Ellipse: return outcome == EllipseCode;
    case Line: return outcome == LineCode;
    case Arrow: return outcome == ArrowCode;
    case Angle: return outcome == PolylineCode;
    default: return outcome == NoShape;
    }
}

void Confusion::add(int kind, const Plugin::RecognizeOutput &output)
{
    // Strokes of unknown kind are left out of the totals as well, so they do not affect the
    // accuracy.
    if (kind < 0 || kind >= KindCount)
        return;
    ++counts[kind][outcomeOf(output)];
    ++total[kind];
    if (isExpected(kind, output))
        ++correct[kind];
}

QString Confusion::table() const
{
    // Headings follow the order of Outcome, since the rows below are filled by outcome index.
    static const char *columns[] = {"-1", "1", "2", "3", "4", "51/3", "51/4", "52", "other"};
    // A negative field width aligns left, here in 18 characters; the positive widths of the
    // columns align right.
    QString text = QStringLiteral("%1").arg(QString(), -18);
    for (const char *column : columns)
        text += QStringLiteral("%1").arg(QLatin1String(column), 6);
    text += QStringLiteral("   correct\n");
    for (int kind = 0; kind < KindCount; ++kind) {
        // Kinds the file does not contain get no row, rather than a misleading 0.0 %.
        if (!total[kind])
            continue;
        text += QStringLiteral("%1").arg(QLatin1String(kindName(kind)), -18);
        for (int outcome = 0; outcome < OutcomeCount; ++outcome)
            text += QStringLiteral("%1").arg(counts[kind][outcome], 6);
        text += QStringLiteral("   %1 %\n").arg(100.0 * accuracy(kind), 5, 'f', 1);
    }
    return text;
}

} // namespace ShapeModel
} // namespace OV
