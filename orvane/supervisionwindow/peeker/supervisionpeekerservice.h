#pragma once

// Drives the room SDK's peeker for the supervision grid: the monitor address, the peeker
// started for the first page with classes, the watched set changed with every page or page
// content, the SDK's events relayed, the peeker ended when the window closes. The pictures go
// from the SDK straight to the frame filter (the grid). Slots on the GUI thread; the SDK's
// callbacks come on its threads and only log or emit.

#include "orvane/http/supervisionhttphelper.h"
#include "sdk/roomwire/roomwire.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>

namespace OV {

class SupervisionCourseManager;

class SupervisionPeekerService final : public QObject, public RoomWire::IPeekEvent
{
    Q_OBJECT
    Q_DISABLE_COPY(SupervisionPeekerService)

public:
    SupervisionPeekerService(SupervisionCourseManager *courses, QObject *parent);
    ~SupervisionPeekerService() override;

    void setFrameFilter(RoomWire::IPeekerFilter *filter) { m_filter = filter; }
    void initHostInfo(const QString &address);
    void stopPeeker();

    QString host() const { return m_host; }
    int port() const { return m_port; }
    bool isRunning() const { return m_peeker != nullptr; }

    // Tests: the SDK's create and destroy functions (null: the SDK's own).
    using CreatePeeker = std::function<RoomWire::IPeekFrameWork *()>;
    using DestroyPeeker = std::function<void()>;
    static void setPeekerFactoryForTest(CreatePeeker create, DestroyPeeker destroy);

signals:
    void disconnected();
    void singleUserPeekStopped(quint32 uid, quint32 roomId);

public slots:
    void updatedUserPeeker(const QList<OV::SupervisionCourseInfo> &courses, bool flush);
    void initPeeker(const QList<OV::SupervisionCourseInfo> &courses);
    void onPagedMateChanged(int current, int total, const QList<OV::SupervisionCourseInfo> &courses);

private:
    void on_connect_notify(unsigned result) override;
    void on_disconnect_notify() override;
    void on_peek_reserved() override;
    void on_peek_stopped(unsigned uid, unsigned room_id) override;

    RoomWire::IPeekFrameWork *m_peeker = nullptr;
    RoomWire::IPeekerFilter *m_filter = nullptr;
    QString m_host;
    int m_port = -1;
};

} // namespace OV
