// BM_PictureLoad: a 4000 x 3000 JPEG put on a board as a picture: its first load and fit to
// the view, one press of the rotate button and a suspend/resume cycle (the picture scrolled
// out of view and back), against plain Qt doing that pixel work on the GUI thread:
// QImage::load, the quarter turn with QImage::transformed, and for the resume QImage::load
// and QImage::transformed again. Both run in turns in the same run, on the GUI thread's CPU
// time: the board decodes on the thread pool at the shown size, so what it costs the GUI
// thread is what is measured (target: at most 1.3x, in practice far below 1). The ratio is
// printed at the end.

#include "orvane/classroomwindow/board/boardcontext.h"
#include "orvane/classroomwindow/board/boardglobaldata.h"
#include "orvane/classroomwindow/board/boardlayers.h"
#include "orvane/classroomwindow/board/boardpictureobject.h"
#include "orvane/classroomwindow/board/boardscene.h"

#include "bench/benchsmoke.h"
#include "bench/benchtimes.h"
#include "tests/support/boardharness.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTransform>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

// Named, not anonymous: the unity build puts this beside the other board benchmarks.
namespace picturebench {

double g_plainNs = 0;
double g_boardNs = 0;

// A photograph-like 4000 x 3000 JPEG (gradients and shapes, so the decoder has real work).
QString makeJpeg(const QString &folder)
{
    QImage image(4000, 3000, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 4000, 3000);
    gradient.setColorAt(0, QColor(0x33, 0x81, 0xFF));
    gradient.setColorAt(1, QColor(0xEC, 0x34, 0x50));
    painter.fillRect(image.rect(), gradient);
    for (int i = 0; i < 200; ++i) {
        painter.setBrush(QColor::fromHsv((i * 37) % 360, 180, 220));
        painter.drawEllipse(QPointF((i * 197) % 4000, (i * 131) % 3000), 60 + i % 90, 40 + i % 70);
    }
    painter.end();
    const QString path = folder + QStringLiteral("/photo.jpg");
    image.save(path, "JPEG", 85);
    return path;
}

void plainCycle(const QString &path)
{
    QTransform quarter;
    quarter.rotate(90);
    QImage first;
    first.load(path);
    const QImage turned = first.transformed(quarter, Qt::SmoothTransformation);
    benchmark::DoNotOptimize(turned.constBits());
    QImage again;
    again.load(path);
    const QImage resumed = again.transformed(quarter, Qt::SmoothTransformation);
    benchmark::DoNotOptimize(resumed.constBits());
}

void boardCycle(OV::BoardScene *scene, int uid, const QString &path)
{
    auto *picture = new OV::BoardPictureObject(scene->objectLayer());
    picture->setCreatorUid(uid);
    picture->show();
    const auto waitForCopy = [picture] {
        while (!picture->hasImage() || picture->isDecoding())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    };
    picture->setLocalPath(path);
    waitForCopy();
    picture->rotate();
    picture->suspend();
    picture->resume();
    waitForCopy();
    benchmark::DoNotOptimize(picture->image().size());
    if (picture->angle() != 90 || !picture->hasImage())
        std::abort();
    delete picture;
}

void BM_PictureLoad(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = makeJpeg(dir.path());
    OV::BoardContext context(nullptr, 3001);
    context.globalData()->setObjectIdRange(1000, 6000);
    OV::Test::OnePageBoardView view(&context, QSize(1920, 1080));
    QEvent activate(QEvent::WindowActivate);
    QCoreApplication::sendEvent(view.boardScene(), &activate);
    const OV::Bench::PairTimes times = OV::Bench::timeInTurns(
        state, [&] { plainCycle(path); },
        [&] { boardCycle(view.boardScene(), context.localUid(), path); });
    g_plainNs = times.baseNs;
    g_boardNs = times.oursNs;
}

void printPictureRatio()
{
    if (g_plainNs > 0 && g_boardNs > 0) {
        std::printf("picture load, fit, rotation and suspend/resume of a 4000 x 3000 JPEG: "
                    "%.1f ms (QImage::load and transformed %.1f ms), ratio %.2f (target <= 1.3)\n",
                    g_boardNs / 1e6, g_plainNs / 1e6, g_boardNs / g_plainNs);
    }
}

const int g_registered = [] {
    std::atexit(printPictureRatio);
    return 0;
}();

} // namespace picturebench

BENCHMARK(picturebench::BM_PictureLoad)->Unit(benchmark::kMillisecond)->Apply(OV::Bench::minTime<3000>);
