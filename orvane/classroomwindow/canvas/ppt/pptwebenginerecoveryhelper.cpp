/*
 * Reloads the page after its render process dies, then moves it back to the best known position.
 * The view's termination signal leads to onTerminated, which starts the reload and listens for the
 * window's loading end; sync follows after a delay. m_pending makes a sync without a crash before
 * it do nothing.
 */
#include "orvane/classroomwindow/canvas/ppt/pptwebenginerecoveryhelper.h"

#include "orvane/classroomwindow/canvas/ppt/pptwebengineview.h"
#include "orvane/classroomwindow/canvas/web/customwebengineview.h"

#include <QDebug>
#include <QTimer>

namespace OV {

PPTWebEngineRecoveryHelper::PPTWebEngineRecoveryHelper(PPTWebEngineView *window) : QObject(window), m_window(window)
{
}

void PPTWebEngineRecoveryHelper::attach(CustomWebEngineView *view)
{
    if (view)
        connect(view, &CustomWebEngineView::signal_webProcessTerminated, this,
                &PPTWebEngineRecoveryHelper::onTerminated);
}

void PPTWebEngineRecoveryHelper::onTerminated()
{
    qWarning() << "PPTWebEngineRecoveryHelper: render process terminated, reloading, id:" << m_window->Id();
    m_pending = true;
    // The reload waits for the next event loop pass, outside the view's own signal; by then
    // webView() may be null.
    QTimer::singleShot(0, this, [this] {
        if (QWebEngineView *view = m_window->webView())
            view->reload();
    });
    // Kept until sync drops it, so a second crash before that adds no second listener.
    if (!m_loadingEnd) {
        m_loadingEnd = connect(m_window, &PPTWebEngineView::signal_pptLoadingEnd, this,
                               [this] { QTimer::singleShot(kSyncDelayMs, this, &PPTWebEngineRecoveryHelper::sync); });
    }
}

void PPTWebEngineRecoveryHelper::sync()
{
    if (!m_pending)
        return;
    const PPTSyncCommand position = m_window->bestKnownPosition();
    if (position.slide != -1 && position.step != -1) {
        m_window->GotoPosition(position.slide, position.step, false);
        qInfo().noquote().nospace() << "web engine restored from terminated current slide: " << position.slide
                                    << " current step: " << position.step;
    }
    disconnect(m_loadingEnd);
    m_loadingEnd = {};
    m_pending = false;
}

} // namespace OV
