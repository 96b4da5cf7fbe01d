#pragma once

#include "orvane/classroomwindow/canvas/base/coursewarebasewidget.h"

#include <QSharedPointer>

#include <memory>

namespace OV {
namespace Plugin {
class IPDFReader;
}

class LoadFailPanel;
class PageToolbarView;
class PDFBoardView;

// The courseware window of a PDF (and of a Word document, through its converted PDF): the
// pages as one column on a board, a page bar, and the operator's reading place shared as
// page + offset in logical canvas units. States that come before the board's first layout
// wait, only the latest, and are applied when it is ready. A document that cannot be opened
// shows the load-fail panel, whose reload drops the cached file and fetches it again.
class PDFView final : public CoursewareBaseWidget
{
    Q_OBJECT
    Q_DISABLE_COPY(PDFView)

public:
    PDFView(ClassMode mode, const CoursewareInfo &info, QWidget *parent = nullptr);
    PDFView(CoursewareContext *context, ClassMode mode, const CoursewareInfo &info,
            QWidget *parent = nullptr);
    ~PDFView() override;

    void SetOperable(bool operable) override;
    void SetWritable(bool writable) override;
    void RestoreStateSyncCmd(const std::shared_ptr<BaseCmd> &cmd) override;
    void Sync() override;
    void OnFileConverted(const QString &convertedUrl) override;
    void OpenFileOnDownloadSucceed(const QString &path) override;
    void Reload() override;

    // False without a reader or when the reader refuses the file.
    bool openDocument(const QString &path);

    PDFBoardView *pdfBoardView() const { return m_boardView; }
    PageToolbarView *pageBar() const { return m_pageBar; }
    // Null until a load failed.
    LoadFailPanel *loadFailPanel() const { return m_loadFail; }
    bool isOpened() const { return m_opened; }
    int pageCount() const { return m_pageCount; }
    int currentPage() const { return m_currentPage; }
    bool hasPendingState() const { return m_pending != nullptr; }
    // The scroll position of page `page` + `offset` logical units; clamped into the document.
    int positionOf(int page, int offset) const;

signals:
    void scrolled();

public slots:
    void OnScroll();
    void OnCacheMiss() override;
    void ApplyPendingSyncCmd();

protected:
    void HandleStateSyncCmd(const std::shared_ptr<BaseCmd> &cmd) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void init();
    QString documentUrl() const;
    // Construction and Reload go through the cache; a cache miss downloads directly.
    void loadDocument(bool direct);
    void createBoardView();
    void onScrollValue(int value);
    void onPageChosen(int page);
    void applyState(const std::shared_ptr<BaseCmd> &cmd);
    void scrollToPosition(int position);
    void showLoadFailed(const QString &path);
    void onReloadClicked();

    QSharedPointer<Plugin::IPDFReader> m_reader;
    PDFBoardView *m_boardView = nullptr;
    PageToolbarView *m_pageBar = nullptr;
    LoadFailPanel *m_loadFail = nullptr;
    // The file that failed to open, dropped by the reload.
    QString m_failedPath;
    int m_pageCount = 0;
    int m_currentPage = 0;
    std::shared_ptr<BaseCmd> m_pending;
    bool m_opened = false;
    bool m_applying = false;
};

// Registers PDF and converted Word documents (types 2 and 3) with the courseware factory.
void registerPdfCourseware();

} // namespace OV
