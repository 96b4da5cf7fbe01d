/*
 * Keeps the canvas centred in its frame at the largest 16:9 size that fits, and switches the
 * frame's styled background. A resize runs through canvasRectFor, and listeners hear of it only
 * when the canvas rectangle really changes.
 */
#include "orvane/classroomwindow/room/classroomcanvasframe.h"

#include "orvane/classroomwindow/camera/canvaspeerviewhost.h"
#include "orvane/classroomwindow/camera/peerview.h"

#include <QResizeEvent>
#include <QStyle>
#include <QVariant>

namespace OV {

ClassroomCanvas::ClassroomCanvas(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("ClassroomCanvas"));
    setAttribute(Qt::WA_StyledBackground);
    m_host = new CanvasPeerViewHost(this);
}

ClassroomCanvas::~ClassroomCanvas() = default;

ClassroomCanvasFrame::ClassroomCanvasFrame(ClassMode mode, QWidget *parent)
    : QFrame(parent)
    , m_mode(mode)
{
    setObjectName(QStringLiteral("ClassroomCanvasFrame"));
    m_canvas = new ClassroomCanvas(this);
    m_canvas->peerViewHost()->setReplayMode(mode == kClassModeReplay);
    setNormalBackground();
}

ClassroomCanvasFrame::~ClassroomCanvasFrame() = default;

// A frame of 1000 x 800 is bound by its width: the height is 562 and the canvas starts at y 119.
// At 1920 x 900 the height of 1080 would not fit, so it becomes 1600 x 900 at x 160. An empty
// frame gives a null rectangle.
QRect ClassroomCanvasFrame::canvasRectFor(const QSize &frame)
{
    const int W = frame.width();
    const int H = frame.height();
    if (W <= 0 || H <= 0)
        return QRect();
    // Logical canvas: 19200 x 10800.
    int w = W;
    int h = int(qint64(w) * 10800 / 19200);
    if (h > H) {
        h = H;
        w = int(qint64(h) * 19200 / 10800);
    }
    return QRect((W - w) / 2, (H - h) / 2, w, h);
}

void ClassroomCanvasFrame::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    const QRect r = canvasRectFor(event->size());
    if (r == m_canvas->geometry())
        return;
    m_canvas->setGeometry(r);
    emit signal_canvasPosChanged(r);
}

// Style sheet rules that test a property are not re-evaluated when it changes, so the style is
// removed and applied again.
void ClassroomCanvasFrame::setBackground(const char *state)
{
    setProperty("state", QString::fromLatin1(state));
    style()->unpolish(this);
    style()->polish(this);
    update();
}

void ClassroomCanvasFrame::setFullScreenBackground()
{
    setBackground("fullscreen");
}

void ClassroomCanvasFrame::setNormalBackground()
{
    setBackground("normal");
}

bool ClassroomCanvasFrame::hasFullScreenBackground() const
{
    return property("state").toString() == QLatin1String("fullscreen");
}

} // namespace OV
