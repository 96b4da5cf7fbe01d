/*
 * Gives the lottie tests their input: a small animation is assembled as JSON text from a frame
 * range, rate and size, and a helper puts such bytes on disk for code that loads by path.
 */
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

namespace LottieTest {

// A w x h animation whose only layer fills its left half red on every frame. frameRate < 0
// leaves "fr" out.
inline QByteArray animationJson(int startFrame, int endFrame, double frameRate = 1000, int width = 100,
                                int height = 100)
{
    const QString fr = frameRate < 0 ? QString() : QStringLiteral("\"fr\":%1,").arg(frameRate);
    // Successive arg() calls fill the lowest marker left, so their order must follow %1 to %9. The
    // layer's own "op" is endFrame + 1 because a layer ends before that frame; with endFrame 39 it
    // is 40, and frame 39 still shows red. At width 100 the rectangle is 50 wide and centred at x
    // = 25, covering 0 to 50.
    const QString json = QStringLiteral(
        "{\"v\":\"5.5.2\",%1\"ip\":%2,\"op\":%3,\"w\":%4,\"h\":%5,\"ddd\":0,\"assets\":[],"
        "\"layers\":[{\"ddd\":0,\"ind\":1,\"ty\":4,\"nm\":\"half\",\"sr\":1,\"ao\":0,"
        "\"ip\":%2,\"op\":%6,\"st\":0,\"bm\":0,"
        "\"ks\":{\"o\":{\"a\":0,\"k\":100},\"r\":{\"a\":0,\"k\":0},\"p\":{\"a\":0,\"k\":[0,0,0]},"
        "\"a\":{\"a\":0,\"k\":[0,0,0]},\"s\":{\"a\":0,\"k\":[100,100,100]}},"
        "\"shapes\":[{\"ty\":\"gr\",\"nm\":\"g\",\"it\":["
        "{\"ty\":\"rc\",\"nm\":\"r\",\"d\":1,\"s\":{\"a\":0,\"k\":[%7,%5]},\"p\":{\"a\":0,\"k\":[%8,%9]},"
        "\"r\":{\"a\":0,\"k\":0}},"
        "{\"ty\":\"fl\",\"nm\":\"f\",\"c\":{\"a\":0,\"k\":[1,0,0,1]},\"o\":{\"a\":0,\"k\":100},\"r\":1},"
        "{\"ty\":\"tr\",\"p\":{\"a\":0,\"k\":[0,0]},\"a\":{\"a\":0,\"k\":[0,0]},"
        "\"s\":{\"a\":0,\"k\":[100,100]},\"r\":{\"a\":0,\"k\":0},\"o\":{\"a\":0,\"k\":100},"
        "\"sk\":{\"a\":0,\"k\":0},\"sa\":{\"a\":0,\"k\":0}}]}]}]}")
                             .arg(fr)
                             .arg(startFrame)
                             .arg(endFrame)
                             .arg(width)
                             .arg(height)
                             .arg(endFrame + 1)
                             .arg(width / 2.0)
                             .arg(width / 4.0)
                             .arg(height / 2.0);
    return json.toUtf8();
}

inline bool writeFile(const QString &path, const QByteArray &data)
{
    // Truncating drops the tail of a longer earlier file, and a short write counts as failure.
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

} // namespace LottieTest
