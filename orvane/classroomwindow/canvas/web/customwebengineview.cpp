/*
 * Shows a web page and lays a small loading view over it, driven by the load progress alone.
 * Progress from 1 to 99 shows the loading view; 0 or 100 hides it after a short delay.
 */
#include "orvane/classroomwindow/canvas/web/customwebengineview.h"

#include "base/lottie/commonloadingview.h"
#include "orvane/classroomwindow/canvas/web/customwebenginepage.h"

#include <QContextMenuEvent>
#include <QTimer>

namespace OV {

CustomWebEngineView::CustomWebEngineView(QWidget *parent) : QWebEngineView(parent)
{
    setAcceptDrops(false);
    setPage(new CustomWebEnginePage(this));
    connect(this, &QWebEngineView::loadProgress, this, &CustomWebEngineView::onLoadProgressChanged);
    connect(this, &QWebEngineView::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus, int) { emit signal_webProcessTerminated(); });
}

void CustomWebEngineView::showLoadingView()
{
    if (!m_loadingView) {
        m_loadingView = new CommonLoadingView(this);
        m_loadingView->resize(kLoadingViewSize, kLoadingViewSize);
        // Centred once, when it is made: in a view 850 wide it goes to x = (850 - 50) / 2 = 400.
        m_loadingView->move((width() - kLoadingViewSize) / 2, (height() - kLoadingViewSize) / 2);
    }
    m_loadingView->show();
    m_loadingView->raise();
}

void CustomWebEngineView::onLoadFinished()
{
    if (!m_loadingView || !m_loadingView->isVisible())
        return;
    // The loading view is the timer's context object, so the call is dropped if that view is
    // deleted within the delay.
    QTimer::singleShot(kLoadingHideDelayMs, m_loadingView.data(), [view = m_loadingView] {
        if (view)
            view->hide();
    });
}

void CustomWebEngineView::onLoadProgressChanged(int progress)
{
    if (progress > 0 && progress < 100)
        showLoadingView();
    else
        onLoadFinished();
}

void CustomWebEngineView::contextMenuEvent(QContextMenuEvent *event)
{
    event->accept();
    emit signal_contexMenuEvent();
}

} // namespace OV
