#pragma once

#include <QFrame>
#include <QRect>

#include <atomic>
#include <functional>

class QLabel;

namespace OV {

class VideoDisplayWidget;

// The frame on a viewer's canvas that shows a shared screen: fitted into the fit rectangle
// (never enlarged), centred, with a "sharing" tip. setFrame runs on the room's video thread;
// everything else on the GUI thread.
class ScreenShareView final : public QFrame
{
    Q_OBJECT
    Q_DISABLE_COPY(ScreenShareView)

public:
    // The video surface a view is made with (the OpenGL one unless a test sets another).
    using SurfaceFactory = std::function<VideoDisplayWidget *(QWidget *parent)>;
    static void setSurfaceFactory(SurfaceFactory factory);

    explicit ScreenShareView(QWidget *parent = nullptr);
    ~ScreenShareView() override;

    void setFitRect(const QRect &rect);
    QRect fitRect() const { return m_fitRect; }
    void adjustPos();
    void setFrame(const uchar *const planes[3], const int strides[3], int width, int height);
    QSize frameSize() const { return QSize(m_width.load(), m_height.load()); }
    VideoDisplayWidget *surface() const { return m_surface; }
    QLabel *tipLabel() const { return m_tip; }
    // Runs first in the destructor, before any part of the view goes: whoever feeds frames
    // from another thread stops there.
    void setDestroyHook(std::function<void()> hook) { m_destroyHook = std::move(hook); }

    // The fitted size of a w x h picture in a fit rectangle of the given size.
    static QSize fittedSize(int w, int h, const QSize &fit);

signals:
    void signal_adjustPos();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    VideoDisplayWidget *m_surface = nullptr;
    QLabel *m_tip = nullptr;
    QRect m_fitRect;
    std::atomic<int> m_width{0};
    std::atomic<int> m_height{0};
    std::function<void()> m_destroyHook;
    std::atomic<bool> m_refusedLogged{false};
};

} // namespace OV
