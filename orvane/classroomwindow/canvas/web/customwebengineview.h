#pragma once

#include "base/lottie/commonloadingview.h"

#include <QPointer>
#include <QWebEngineView>

namespace OV {


// The web view of every courseware and extension page: a CustomWebEnginePage, no drops, no
// context menu (the click is reported instead), a small loading view while a page loads.
class CustomWebEngineView : public QWebEngineView
{
    Q_OBJECT
    Q_DISABLE_COPY(CustomWebEngineView)

public:
    static constexpr int kLoadingViewSize = 50;
    static constexpr int kLoadingHideDelayMs = 200;

    explicit CustomWebEngineView(QWidget *parent = nullptr);

    CommonLoadingView *loadingView() const { return m_loadingView; }

signals:
    void signal_contexMenuEvent();
    void signal_webProcessTerminated();

protected slots:
    void showLoadingView();
    void onLoadFinished();
    void onLoadProgressChanged(int progress);

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    QPointer<CommonLoadingView> m_loadingView;
};

} // namespace OV
