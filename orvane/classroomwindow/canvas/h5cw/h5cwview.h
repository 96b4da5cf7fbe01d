#pragma once

#include "orvane/classroomwindow/canvas/base/coursewarebasewidget.h"
#include "orvane/classroomwindow/canvas/h5cw/h5cwurlinterceptor.h"

#include <QMap>
#include <QPointer>
#include <QString>

#include <memory>

class QFrame;

namespace OV {

class CustomWebEngineView;
class H5CWToolbar;
class LayerBoardView;

// The courseware window of an HTML5 slides page. The program turns the page's slides with
// scripts on the page's window.ozt_bridge; the page reports its page state by asking for
// bridge addresses, which the window's own interceptor (on its own page) turns into
// OnUrlRequest calls. An operable window writes the page state to the room; every other one
// follows it. A state that arrives before the page has announced itself waits (the last one).
class H5CWView : public CoursewareBaseWidget
{
    Q_OBJECT
    Q_DISABLE_COPY(H5CWView)

public:
    static constexpr int kPageBarMargin = 10;

    H5CWView(ClassMode mode, const CoursewareInfo &info, QWidget *parent = nullptr);
    H5CWView(CoursewareContext *context, ClassMode mode, const CoursewareInfo &info, QWidget *parent = nullptr);
    ~H5CWView() override;

    void SetOperable(bool operable) override;
    void RestoreStateSyncCmd(const std::shared_ptr<BaseCmd> &cmd) override;
    void Sync() override;
    void Unload() override;
    bool LocksBoardTools() const override;
    // Loads the courseware's origin URL.
    virtual void LoadUrl();

    void SyncWithFlag(int flag);

    // --- what tests and subclasses read ---
    int totalPages() const { return m_totalPages; }
    int currentPage() const { return m_currentPage; }
    QString slideId() const { return m_slideId; }
    bool isInitialised() const { return m_initialised; }
    bool hasPendingState() const { return m_pending != nullptr; }
    CustomWebEngineView *webView() const { return m_webView; }
    H5CWToolbar *pageBar() const { return m_pageBar; }
    QWidget *inputCover() const { return m_cover; }
    LayerBoardView *boardLayer() const { return m_boardLayer; }
    H5CWUrlInterceptor *interceptor() const { return m_interceptor; }

public slots:
    void OnNextClicked();
    void OnPrevClicked();
    void OnPageChanged(int page_num);
    void OnCreateNewClicked();
    void OnCopyClicked();
    void OnUrlRequest(QString type, OV::H5CWParameters param_map);
    void OnLoadFinished();
    void OnStateChange(int total_pages, int curr_page, QString slide_uuid);
    void HandleH5CWSyncCmd(OV::H5CWSyncCommand *h5cw_sync_cmd);

signals:
    // Every script run in the page, in order (tests read them).
    void scriptRun(const QString &script);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void HandleStateSyncCmd(const std::shared_ptr<BaseCmd> &cmd) override;

    void runScript(const QString &script);
    QFrame *contentFrame() const { return m_contentFrame; }

private:
    void init();
    void applyPendingState();
    void layoutContent();

    int m_totalPages = 0;
    int m_currentPage = 0;
    // The page last asked for with goto that the page has not reported yet (-1: none).
    int m_askedPage = -1;
    QString m_slideId;
    bool m_initialised = false;
    bool m_applying = false;
    std::shared_ptr<BaseCmd> m_pending;
    H5CWUrlInterceptor *m_interceptor = nullptr;
    QFrame *m_contentFrame = nullptr;
    CustomWebEngineView *m_webView = nullptr;
    H5CWToolbar *m_pageBar = nullptr;
    QWidget *m_cover = nullptr;
    LayerBoardView *m_boardLayer = nullptr;
};

void registerH5CWMetaTypes();

} // namespace OV
