/*
 * Shows video frames in a plain widget: receiveFrame() turns a frame into an image, and the widget
 * stores it and schedules a repaint that draws it centred on black. The output holds the widget by
 * QPointer, so each use checks whether its parent has already deleted it.
 */
#include "base/player/videooutput.h"

#include <QPainter>
#include <QWidget>

namespace OV {
namespace Media {

class VideoOutputWidget final : public QWidget
{
public:
    // Qt then does not clear the background, so paintEvent() must fill the whole area itself.
    VideoOutputWidget() { setAttribute(Qt::WA_OpaquePaintEvent, true); }

    void setImage(const QImage &image)
    {
        m_image = image;
        update();
    }
    QImage image() const { return m_image; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::black);
        if (m_image.isNull())
            return;
        // A 1920x1080 image in an 800x600 widget becomes 800x450, placed at y = (600 - 450) / 2 =
        // 75.
        const QSize target = m_image.size().scaled(size(), Qt::KeepAspectRatio);
        const QRect picture((width() - target.width()) / 2, (height() - target.height()) / 2,
                            target.width(), target.height());
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.drawImage(picture, m_image);
    }

private:
    QImage m_image;
};

VideoOutput::VideoOutput(QObject *parent) : QObject(parent), m_widget(new VideoOutputWidget) {}

VideoOutput::~VideoOutput()
{
    if (m_widget && !m_widget->parent())
        delete m_widget.data();
}

bool VideoOutput::receiveFrame(const VideoFrame &frame)
{
    if (!m_widget)
        return false;
    m_widget->setImage(frame.toImage());
    return true;
}

QWidget *VideoOutput::widget()
{
    return m_widget.data();
}

QImage VideoOutput::currentImage() const
{
    return m_widget ? m_widget->image() : QImage();
}

void VideoOutput::onResizeRenderer(const QSize &size)
{
    if (m_widget)
        m_widget->resize(size);
}

} // namespace Media
} // namespace OV
