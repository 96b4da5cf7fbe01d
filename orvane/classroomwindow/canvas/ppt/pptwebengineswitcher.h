#pragma once

#include <QMetaObject>
#include <QObject>

namespace OV {

class PPTWebEngineView;

// Makes the window's web view when the presentation is first needed, and once the page has
// loaded takes it to the best known position.
class PPTWebEngineSwitcher final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(PPTWebEngineSwitcher)

public:
    static constexpr int kSyncDelayMs = 300;

    explicit PPTWebEngineSwitcher(PPTWebEngineView *window);

    bool isSwitchedIn() const { return !m_switchedOut; }
    void switchIn();
    void switchOut();
    void syncOnSwitchIn();

private slots:
    void onLoadFinished();

private:
    PPTWebEngineView *m_window;
    bool m_pendingSync = false;
    bool m_switchedOut = true;
    QMetaObject::Connection m_loadingEnd;
};

} // namespace OV
