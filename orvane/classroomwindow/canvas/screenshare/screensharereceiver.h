#pragma once

#include "sdk/roomwire/roomwire.h"

#include <QObject>
#include <QRect>

#include <atomic>
#include <mutex>

class QWidget;

namespace OV {

class ScreenShareView;

// A viewer's side of a screen share: the frame on the canvas, made by the first start-play of
// picture 1 and fed by the room's remote video filter under one mutex, which the view's
// deletion takes too. The filter is registered once however many start-plays come; the view
// follows the latest sharer, and other users' pictures and stops are ignored.
class ScreenShareReceiver final : public QObject, public RoomWire::IRemoteVideoFilter
{
    Q_OBJECT
    Q_DISABLE_COPY(ScreenShareReceiver)

public:
    ScreenShareReceiver(RoomWire::IZoneFrame *room, QWidget *canvas);
    ~ScreenShareReceiver() override;

    // GUI thread.
    void onStartPlay(unsigned uid, unsigned char picId);
    void onStopPlay(unsigned uid, unsigned char picId);
    // The canvas is reset or closes: the view goes and the filter is removed.
    void reset();
    // The canvas's size changed: the view is fitted again.
    void canvasResized();
    ScreenShareView *view() const { return m_view; }
    unsigned sharer() const { return m_sharer.load(); }
    bool isFilterRegistered() const { return m_registered; }
    // The canvas's fit rectangle for a canvas of this size.
    static QRect fitRectFor(const QSize &canvas);

    // Room video thread.
    void on_remote_video_frame(unsigned uid, unsigned char picId, RoomWire::VideoFrame *frame) override;
    quint64 framesShown() const { return m_shown.load(); }
    quint64 framesDropped() const { return m_dropped.load(); }

private:
    void removeFilter();
    void dropView();

    RoomWire::IZoneFrame *m_room = nullptr;
    QWidget *m_canvas = nullptr;
    bool m_registered = false;
    std::mutex m_frameMutex; // guards m_view against the video thread
    ScreenShareView *m_view = nullptr;
    std::atomic<unsigned> m_sharer{0};
    std::atomic<quint64> m_shown{0};
    std::atomic<quint64> m_dropped{0};
};

} // namespace OV
