/*
 * Opens a downloaded document through the plug-in reader, shows it on a board view and keeps
 * scroll bar, page bar and shared reading place in step. Loading runs from init() or Reload()
 * through loadDocument() to OpenFileOnDownloadSucceed(), which builds the board on success and
 * shows the fail panel otherwise. A scroll by the operator goes from the scroll bar through
 * onScrollValue() and the scrolled signal to Sync(). A received state takes the opposite way,
 * ending at the same scroll bar, with m_applying set so that it is not sent out again. States need
 * a laid-out board, so earlier ones are parked in m_pending until it reports ready.
 */
#include "orvane/classroomwindow/canvas/pdf/pdfview.h"

#include "orvane/classroomwindow/board/boardpagetoolbar.h"
#include "orvane/classroomwindow/canvas/base/cache/coursewarecachesolver.h"
#include "orvane/classroomwindow/canvas/base/coursewarecontext.h"
#include "orvane/classroomwindow/canvas/base/loadfailpanel.h"
#include "orvane/classroomwindow/canvas/pdf/pdfboardview.h"
#include "orvane/classroomwindow/canvas/pdf/pdfbook.h"
#include "orvane/classroomwindow/canvas/pdf/pdfpluginloader.h"
#include "orvane/common/protocol/cmdcodec.h"
#include "orvane/common/protocol/vocabulary.h"
#include "sdk/pdfplugin/ipdfreader.h"

#include "orvane/classroomwindow/canvas/base/coursewarefactory.h"
#include "orvane/common/protocol/vocabulary.h"

#include <QDebug>
#include <QFile>
#include <QPainter>
#include <QScrollBar>

namespace OV {

PDFView::PDFView(ClassMode mode, const CoursewareInfo &info, QWidget *parent)
    : PDFView(nullptr, mode, info, parent)
{
}

PDFView::PDFView(CoursewareContext *context, ClassMode mode, const CoursewareInfo &info, QWidget *parent)
    : CoursewareBaseWidget(context, mode, info, parent)
{
    init();
}

void PDFView::init()
{
    m_reader = newPDFReader();
    m_pageBar = new PageToolbarView(this);
    m_pageBar->setEnabled(Info().operable);
    SetBottomBar(m_pageBar);
    CacheSolver()->setDownloadEnabled(true);
    // Without a reader no download is started. The empty path tells a later Reload() that there is
    // no failed file to remove.
    if (!m_reader) {
        showLoadFailed(QString());
        return;
    }
    loadDocument(false);
}

PDFView::~PDFView()
{
    // Cuts the scroll bar off first: a value change while the board is being torn down would
    // otherwise run onScrollValue() on a view that is half gone.
    if (m_boardView)
        disconnect(m_boardView->verticalScrollBar(), nullptr, this, nullptr);
    if (m_pending) {
        qWarning().noquote() << Info().name + QStringLiteral(" : pending sync event not processed!!");
        m_pending.reset();
    }
    // The board's book reads through m_reader: it goes first.
    delete m_boardView;
    m_boardView = nullptr;
    m_reader.reset();
}

QString PDFView::documentUrl() const
{
    // A Word document is readable only through its converted PDF. An empty result means that the
    // conversion is still awaited for Word, and a failed load for the other types.
    const CoursewareInfo info = Info();
    if (info.type == CoursewareWord)
        return info.convertedUrl;
    if (info.type == CoursewarePDF)
        return info.originUrl;
    return QString();
}

void PDFView::loadDocument(bool direct)
{
    const QString url = documentUrl();
    if (Type() == CoursewareWord && url.isEmpty()) {
        WaitForConversion();
        return;
    }
    if (url.isEmpty()) {
        qWarning() << "PDFView: no document address, id:" << Id() << "type:" << Type();
        showLoadFailed(QString());
        return;
    }
    if (direct)
        DownloadDirectly(url);
    else
        StartLoad();
}

void PDFView::OnCacheMiss()
{
    loadDocument(true);
}

void PDFView::OnFileConverted(const QString &convertedUrl)
{
    CoursewareBaseWidget::OnFileConverted(convertedUrl);
    // The solver keeps reading the window's own description, which now has the URL: a copy
    // handed to it here would not outlive this call.
    CacheSolver()->UpdateCourseware(nullptr);
}

void PDFView::Reload()
{
    if (m_opened) {
        // A second board would lose the writing on the first.
        qInfo() << "PDFView: reload of an open document ignored, id:" << Id();
        return;
    }
    if (m_loadFail)
        m_loadFail->hide();
    if (!m_failedPath.isEmpty()) {
        // The entry that failed is not used again: the load below fetches it anew.
        if (QFile::exists(m_failedPath) && !QFile::remove(m_failedPath))
            qWarning().noquote() << QStringLiteral("PDFView: cannot drop the failed file ") + m_failedPath;
        m_failedPath.clear();
    }
    if (!m_reader)
        m_reader = newPDFReader();
    if (!m_reader) {
        showLoadFailed(QString());
        return;
    }
    loadDocument(false);
}

void PDFView::OpenFileOnDownloadSucceed(const QString &path)
{
    if (m_opened)
        return;
    if (!openDocument(path)) {
        qWarning().noquote() << QStringLiteral("PDFView: cannot open ") + path + QStringLiteral(", id: ")
                                    + QString::number(Id());
        // Without a reader the file is not to blame: the reload keeps it.
        showLoadFailed(m_reader ? path : QString());
        return;
    }
    // The board has just been made and nobody has scrolled yet, so the first pages are asked for
    // here instead of through the refresh delay.
    if (m_boardView && m_boardView->book())
        m_boardView->book()->executeRefresh();
}

bool PDFView::openDocument(const QString &path)
{
    if (!m_reader || m_opened)
        return false;
    // The reader takes the path as UTF-8 bytes. A refusal leaves m_opened false and no board made,
    // so a reload can start over.
    if (!m_reader->open(path.toUtf8().toStdString()))
        return false;
    if (m_loadFail)
        m_loadFail->hide();
    createBoardView();
    connect(this, &PDFView::scrolled, this, &PDFView::OnScroll, Qt::UniqueConnection);
    connect(m_pageBar, &PageToolbarView::currentPageChanged, this, &PDFView::onPageChosen);
    connect(m_boardView->verticalScrollBar(), &QScrollBar::valueChanged, this, &PDFView::onScrollValue);
    SetOperable(Info().operable);
    SetWritable(Info().writable);
    // The count has to be known before pages are chosen: onPageChosen() and positionOf() both
    // check against it, and while it is 0 no page can be chosen.
    m_pageCount = m_reader->pageCount();
    m_pageBar->setTotalPage(m_pageCount);
    m_pageBar->setCurrentPage(m_currentPage + 1);
    m_pageBar->raise();
    m_opened = true;
    return true;
}

void PDFView::createBoardView()
{
    // The board gets the address of the m_reader member and not a reader of its own, so this
    // window has to keep the member alive for as long as the board exists.
    m_boardView = new PDFBoardView(Context()->boardContext(), &m_reader, this);
    m_boardView->setViewId(Id());
    m_boardView->setDocumentAspect();
    connect(m_boardView, &BoardView::ready, this, &PDFView::ApplyPendingSyncCmd);
    connect(m_boardView, &BoardView::ready, this, &CoursewareBaseWidget::processPendingBoardCommands);
    SetBoardView(m_boardView);
    SetContentWidget(m_boardView);
}

void PDFView::onScrollValue(int value)
{
    if (!m_boardView || !m_boardView->book())
        return;
    // Runs for user scrolls, page bar choices and applied states alike, so the page bar follows
    // all three. Only the first two go out, and only from an operable window.
    m_currentPage = m_boardView->book()->pageAt(value);
    m_pageBar->setCurrentPage(m_currentPage + 1);
    if (Info().operable && !m_applying)
        emit scrolled();
}

void PDFView::onPageChosen(int page)
{
    // The page bar counts from 1 and the book from 0: choosing page 3 scrolls to the top of slot
    // 2, which is 1600 when the slots are 800 high. The scroll bar's own signal then updates the
    // current page.
    const int index = page - 1;
    if (index < 0 || index >= m_pageCount || !m_boardView || !m_boardView->book())
        return;
    scrollToPosition(m_boardView->book()->pageTop(index));
}

void PDFView::scrollToPosition(int position)
{
    QScrollBar *bar = m_boardView ? m_boardView->verticalScrollBar() : nullptr;
    if (bar && bar->value() != position)
        bar->setValue(position);
}

int PDFView::positionOf(int page, int offset) const
{
    if (!m_boardView || !m_boardView->book())
        return 0;
    const PDFBook *book = m_boardView->book();
    // The inner qMax keeps the upper bound at 0 for a document without pages, as qBound needs its
    // minimum not to exceed its maximum. With 10 pages, page 12 becomes 9 and page -1 becomes 0.
    const int clampedPage = qBound(0, page, qMax(0, m_pageCount - 1));
    const int clampedOffset = qMax(0, offset);
    if (clampedPage != page || clampedOffset != offset)
        qWarning() << "PDFView: a state outside the document clamped, id:" << Id() << "page:" << page
                   << "offset:" << offset << "pages:" << m_pageCount;
    // Only the offset is converted, since pageTop() is in pixels already. The offset has no upper
    // limit here; the scroll bar bounds the sum to its own range.
    return book->pageTop(clampedPage) + Context()->logicalToPixelY(clampedOffset);
}

void PDFView::OnScroll()
{
    Sync();
}

void PDFView::Sync()
{
    PDFSyncCommand state;
    if (m_boardView && m_boardView->book()) {
        // The place comes from the book and not from m_currentPage, so page and offset belong to
        // the same position. At position 2300 with slots 1000 high the state is page 2 and the
        // logical value of 300 pixels. Without a book the state goes out as constructed.
        const PDFBook *book = m_boardView->book();
        state.page = book->currentPage();
        state.offset = Context()->pixelToLogicalY(book->offsetInPage());
    }
    WriteStateSyncCmd(&state);
}

void PDFView::HandleStateSyncCmd(const std::shared_ptr<BaseCmd> &cmd)
{
    // A state of another kind is dropped before the base class sees it, so it changes neither the
    // scroll position nor a state that is waiting.
    if (!cmdCast<PDFSyncCommand>(cmd)) {
        const auto state = cmdCast<CWStateSyncCmd>(cmd);
        qWarning() << "PDFView: a state of kind" << (state ? state->cw_cmd_type : -1) << "dropped, id:" << Id();
        return;
    }
    if (m_opened && m_boardView && m_boardView->isReady()) {
        applyState(cmd);
    } else {
        // Before the first layout the page height is 0: the state waits, only the latest.
        m_pending = cmd;
    }
    CoursewareBaseWidget::HandleStateSyncCmd(cmd);
}

void PDFView::RestoreStateSyncCmd(const std::shared_ptr<BaseCmd> &cmd)
{
    // As a live state, the base's z-order included.
    HandleStateSyncCmd(cmd);
}

void PDFView::applyState(const std::shared_ptr<BaseCmd> &cmd)
{
    const auto state = cmdCast<PDFSyncCommand>(cmd);
    if (!state)
        return;
    // The scroll bar emits valueChanged inside setValue(), so the flag is still set when
    // onScrollValue() runs. Without it an operable window would send the state it has just
    // received back to the room.
    m_applying = true;
    scrollToPosition(positionOf(state->page, state->offset));
    m_applying = false;
}

void PDFView::ApplyPendingSyncCmd()
{
    if (!m_pending)
        return;
    // The state is taken out of the member before it is applied, so it is used once and a later
    // ready signal finds nothing to repeat.
    const std::shared_ptr<BaseCmd> pending = std::move(m_pending);
    m_pending.reset();
    applyState(pending);
}

void PDFView::SetOperable(bool operable)
{
    m_pageBar->setEnabled(operable);
    CoursewareBaseWidget::SetOperable(operable);
}

void PDFView::SetWritable(bool writable)
{
    CoursewareBaseWidget::SetWritable(writable);
}

void PDFView::showLoadFailed(const QString &path)
{
    // An empty path also clears the one from an earlier failure, so the next reload removes no
    // file on its account.
    m_failedPath = path;
    if (!m_loadFail) {
        m_loadFail = new LoadFailPanel(this);
        connect(m_loadFail, &LoadFailPanel::signal_reload, this, &PDFView::onReloadClicked);
    }
    m_loadFail->setGeometry(rect());
    m_loadFail->show();
    m_loadFail->raise();
}

void PDFView::onReloadClicked()
{
    Reload();
}

void PDFView::resizeEvent(QResizeEvent *event)
{
    CoursewareBaseWidget::resizeEvent(event);
    if (m_loadFail)
        m_loadFail->setGeometry(rect());
}

void PDFView::paintEvent(QPaintEvent *event)
{
    CoursewareBaseWidget::paintEvent(event);
    QPainter painter(this);
    painter.setPen(QColor(0x4f, 0x50, 0x58));
    painter.setBrush(QColor(0x3c, 0x3c, 0x3c));
    // A one-pixel pen draws the right and bottom edges just outside the given size. One pixel less
    // each way keeps the border visible: a 100 × 50 window gets a 99 × 49 rectangle.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void registerPdfCourseware()
{
    const auto make = [](CoursewareContext *context, ClassMode mode, const CoursewareInfo &info,
                         QWidget *parent) -> CoursewareBaseWidget * { return new PDFView(context, mode, info, parent); };
    // Both types share one window class; documentUrl() tells them apart when the document is
    // loaded.
    CoursewareFactory::registerType(CoursewarePDF, make);
    CoursewareFactory::registerType(CoursewareWord, make);
}

} // namespace OV
