/*
 * Creates the web view on demand and, once its page has loaded, sends it to the best known
 * position. switchIn creates, fills and lays out the view in that order; the window's loading end
 * then leads to syncOnSwitchIn after a delay.
 */
#include "orvane/classroomwindow/canvas/ppt/pptwebengineswitcher.h"

#include "orvane/classroomwindow/canvas/ppt/pptwebengineview.h"

#include <QDebug>
#include <QTimer>

namespace OV {

PPTWebEngineSwitcher::PPTWebEngineSwitcher(PPTWebEngineView *window) : QObject(window), m_window(window) {}

void PPTWebEngineSwitcher::switchIn()
{
    if (m_window->webView())
        return;
    // Cleared before LoadContent: while it is set, the window's OpenFileOnDownloadSucceed calls
    // switchIn again instead of loading the file.
    m_switchedOut = false;
    m_window->CreateWebView();
    m_window->LoadContent();
    m_window->LayoutWebView();
    m_pendingSync = true;
    if (!m_loadingEnd)
        m_loadingEnd = connect(m_window, &PPTWebEngineView::signal_pptLoadingEnd, this,
                               &PPTWebEngineSwitcher::onLoadFinished);
}

void PPTWebEngineSwitcher::onLoadFinished()
{
    QTimer::singleShot(kSyncDelayMs, this, &PPTWebEngineSwitcher::syncOnSwitchIn);
}

void PPTWebEngineSwitcher::syncOnSwitchIn()
{
    if (!m_pendingSync)
        return;
    const PPTSyncCommand position = m_window->bestKnownPosition();
    // The page opens there anyway; a later loading end may bring a position worth going to.
    if (position.slide == 1 && position.step == 0)
        return;
    qDebug() << "PPTWebEngineSwitcher LoadingEnd";
    if (position.slide != -1 && position.step != -1) {
        qInfo() << "PPTWebEngineSwitcher::syncOnSwitchIn"
                << "slide" << position.slide << "step" << position.step;
        m_window->GotoPosition(position.slide, position.step, true);
    }
    // Reached with no known position too, so the listening ends there as well.
    m_pendingSync = false;
    disconnect(m_loadingEnd);
    m_loadingEnd = {};
}

void PPTWebEngineSwitcher::switchOut()
{
    qDebug() << "PPTWebEngineSwitcher::switchOut";
    m_switchedOut = true;
    m_window->DestroyWebView();
}

} // namespace OV
