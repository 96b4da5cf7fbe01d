#pragma once

#include <QMetaObject>
#include <QObject>

namespace OV {

class CustomWebEngineView;
class PPTWebEngineView;

// Brings a presentation back after its page's render process died: the page reloads, and
// once it has loaded the window returns to where it was, without writing that to the room.
class PPTWebEngineRecoveryHelper final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(PPTWebEngineRecoveryHelper)

public:
    static constexpr int kSyncDelayMs = 300;

    explicit PPTWebEngineRecoveryHelper(PPTWebEngineView *window);

    void attach(CustomWebEngineView *view);
    void sync();
    bool isPending() const { return m_pending; }

private:
    void onTerminated();

    PPTWebEngineView *m_window;
    bool m_pending = false;
    QMetaObject::Connection m_loadingEnd;
};

} // namespace OV
