/*
 * Shows a shared screen's frames in a child surface, with the view scaled down and centred in its
 * fit rectangle. setFrame checks a frame, records its size and passes the planes straight to the
 * surface; when the size has changed it also emits signal_adjustPos. That signal is queued, so
 * adjustPos changes the geometry on the GUI thread, reading the size from atomics.
 */
#include "orvane/classroomwindow/canvas/screenshare/screenshareview.h"

#include "base/locale.h"
#include "base/video/videodisplaywidget.h"

#include <QDebug>
#include <QLabel>
#include <QVBoxLayout>

namespace OV {

namespace {

ScreenShareView::SurfaceFactory g_surfaceFactory;

} // namespace

void ScreenShareView::setSurfaceFactory(SurfaceFactory factory)
{
    // Read only when a view is constructed, so existing views keep the surface they have.
    g_surfaceFactory = std::move(factory);
}

ScreenShareView::ScreenShareView(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("ScreenShareView"));
    m_surface = g_surfaceFactory ? g_surfaceFactory(this) : new VideoDisplayOpenGLWidget(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_surface);
    m_tip = new QLabel(Locale::instance().GetStringFromID(QStringLiteral("IDS_SHARING_SCREEN")), this);
    m_tip->setObjectName(QStringLiteral("ScreenShareViewTipLabel"));
    m_tip->setFixedSize(88, 28);
    m_tip->setAlignment(Qt::AlignCenter);
    m_tip->move(3, 3);
    m_tip->raise();
    // Queued because setFrame emits from another thread, and a direct call would resize and move
    // the widget there.
    connect(this, &ScreenShareView::signal_adjustPos, this, &ScreenShareView::adjustPos, Qt::QueuedConnection);
}

ScreenShareView::~ScreenShareView()
{
    if (m_destroyHook)
        m_destroyHook();
}

// Stores the rectangle only; the view moves at the next adjustPos.
void ScreenShareView::setFitRect(const QRect &rect)
{
    m_fitRect = rect;
}

QSize ScreenShareView::fittedSize(int w, int h, const QSize &fit)
{
    if (w <= 0 || h <= 0)
        return QSize();
    const bool narrower = fit.width() < w;
    const bool lower = fit.height() < h;
    // The smaller scale wins: 1920 x 1080 in 1000 x 500 gives 0.52 by width and 0.46 by height, so
    // the height rules and the result is 888 x 500. The products are 64-bit so that large sizes
    // can't overflow an int.
    if (narrower && lower) {
        if (double(fit.width()) / w > double(fit.height()) / h)
            return QSize(int(qint64(fit.height()) * w / h), fit.height());
        return QSize(fit.width(), int(qint64(fit.width()) * h / w));
    }
    if (narrower)
        return QSize(fit.width(), int(qint64(fit.width()) * h / w));
    if (lower)
        return QSize(int(qint64(fit.height()) * w / h), fit.height());
    return QSize(w, h);
}

void ScreenShareView::adjustPos()
{
    const int w = m_width.load();
    const int h = m_height.load();
    if (w <= 0 || h <= 0)
        return;
    // An empty fit rectangle is taken from the parent once and then kept, so later parent resizes
    // don't change it.
    if (m_fitRect.isEmpty() && parentWidget())
        m_fitRect = parentWidget()->rect();
    const QSize size = fittedSize(w, h, m_fitRect.size());
    resize(size);
    move(m_fitRect.x() + (m_fitRect.width() - size.width()) / 2,
         m_fitRect.y() + (m_fitRect.height() - size.height()) / 2);
}

void ScreenShareView::setFrame(const uchar *const planes[3], const int strides[3], int width, int height)
{
    if (!planes || !strides
        || !VideoDisplayWidget::isAcceptableFrame(planes[0], planes[1], planes[2], strides[0], strides[1],
                                                  strides[2], width, height))
    {
        // Logged once per view: a sender with a broken picture would log at its frame rate.
        if (!m_refusedLogged.exchange(true))
            qWarning() << "ScreenShareView: dropped a frame of" << width << "x" << height
                       << "with strides" << (strides ? strides[0] : -1) << (strides ? strides[1] : -1)
                       << (strides ? strides[2] : -1);
        return;
    }
    // The first accepted frame differs from the initial 0 x 0, so it also triggers the placing.
    if (width != m_width.load() || height != m_height.load()) {
        m_width.store(width);
        m_height.store(height);
        emit signal_adjustPos();
    }
    m_surface->SetFrame(planes[0], planes[1], planes[2], strides[0], strides[1], strides[2], width, height);
}

void ScreenShareView::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    m_tip->move(3, 3);
    m_tip->raise();
}

} // namespace OV
