#pragma once

#include "base/player/videorenderer.h"

#include <QObject>
#include <QPointer>

namespace OV {
namespace Media {

class VideoOutputWidget;

// A renderer with a widget of its own: hand widget() to a layout or a content area. The
// widget may be reparented; when it still has no parent it goes with the output.
class VideoOutput final : public QObject, public VideoRenderer
{
    Q_OBJECT

public:
    static constexpr VideoRendererId Id = 102;

    explicit VideoOutput(QObject *parent = nullptr);
    ~VideoOutput() override;

    VideoRendererId id() const override { return Id; }
    bool receiveFrame(const VideoFrame &frame) override;
    QWidget *widget() override;

    QImage currentImage() const;

protected:
    void onResizeRenderer(const QSize &size) override;

private:
    QPointer<VideoOutputWidget> m_widget;
};

} // namespace Media
} // namespace OV
