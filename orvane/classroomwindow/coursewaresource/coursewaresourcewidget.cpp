/*
 * Shows the panel in which courseware is picked, with the user's cloud disk on one page and
 * extension web pages on the other. A click on a disk file leads, directly or after the server has
 * reported its state, to openCheck, which shows a toast or emits fileSelected and closes the
 * panel. Switching to the extension page requests the source list, which fills the tab bar. The
 * chosen tab's address is loaded into one web view shared by the tabs, and a message from that
 * page returns over the web channel and leaves as webCoursewareSelected.
 */
#include "orvane/classroomwindow/coursewaresource/coursewaresourcewidget.h"

#include "base/locale.h"
#include "base/widgets/commontitlebar.h"
#include "base/widgets/toastwidget.h"
#include "orvane/classroomwindow/canvas/base/coursewarecontext.h"
#include "orvane/classroomwindow/canvas/base/webenginejscontext.h"
#include "orvane/classroomwindow/canvas/web/customwebengineview.h"
#include "orvane/classroomwindow/classroomwindow.h"
#include "orvane/common/currentusersession.h"
#include "orvane/common/room/zoneframewrapper.h"
#include "orvane/http/downloadhelper.h"
#include "orvane/http/webcourseinfomsg.h"
#include "orvane/mainwindow/filesystem/filesystemitem.h"
#include "orvane/mainwindow/filesystem/filesystemtableview.h"
#include "orvane/mainwindow/filesystem/filesystemwidget.h"

#include <QButtonGroup>
#include <QDebug>
#include <QEvent>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPixmap>
#include <QStackedLayout>
#include <QUrlQuery>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEnginePage>

#include <cmath>
#include <memory>

namespace OV {

namespace {

QString text(const char *id)
{
    return Locale::instance().GetStringFromID(QString::fromLatin1(id));
}

bool isWebAddress(const QUrl &url)
{
    return url.isValid() && !url.host().isEmpty()
        && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
}

} // namespace

// --- TabWidget ---------------------------------------------------------------------------------

TabWidget::TabWidget(const CoursewareSourceInfo &info, QWidget *parent, const CoursewareContext *context)
    : QPushButton(info.name, parent)
    , m_info(info)
    , m_context(context)
    , m_download(new DownloadHelper(this))
{
    setObjectName(QStringLiteral("CoursewareSourceTabWidget"));
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    m_download->setForceDownload(false);
    connect(m_download, &DownloadHelper::signal_downloadFileSucceed, this, &TabWidget::onDownloadIconFinsihed);
    connect(m_download, &DownloadHelper::signal_downloadFileNetError, this,
            [this](const QString &path, int code, const QString &msg) {
                qWarning() << "TabWidget: an icon of" << m_info.name << "failed:" << path << code << msg;
            });
    // Both targets are known before either download starts: a file already present reports
    // success at once.
    m_normalPath = iconTarget(info.normal_icon);
    m_selectedPath = iconTarget(info.checked_icon);
    if (!m_normalPath.isEmpty())
        m_download->DownloadFile(QString::fromLatin1(QUrl(info.normal_icon).toEncoded(QUrl::FullyEncoded)), m_normalPath);
    // Both icons may have the same URL and therefore the same target; one download then serves
    // both.
    if (!m_selectedPath.isEmpty() && m_selectedPath != m_normalPath)
        m_download->DownloadFile(QString::fromLatin1(QUrl(info.checked_icon).toEncoded(QUrl::FullyEncoded)),
                                 m_selectedPath);
}

// An empty result stands for "no icon": the constructor starts no download for it and
// onDownloadIconFinsihed leaves it out of its comparisons.
QString TabWidget::iconTarget(const QString &iconUrl) const
{
    if (iconUrl.isEmpty())
        return QString();
    if (!isWebAddress(QUrl(iconUrl))) {
        qWarning() << "TabWidget: icon dropped, not a web address:" << loggablePageUrl(iconUrl);
        return QString();
    }
    // Cached files are named by a hash of their URL, so the two icons are told apart by
    // which target finished, never by their names.
    return CurrentUserSession::cacheFilePathFor(iconUrl);
}

// Built on each call rather than stored, so the address carries the token and the course that are
// current at the click.
QString TabWidget::url() const
{
    return appendUserAndCourseQuery(QUrl(m_info.url), m_context).toString();
}

void TabWidget::onDownloadIconFinsihed(QString filePath)
{
    const QPixmap picture(filePath);
    if (picture.isNull()) {
        qWarning() << "TabWidget: an icon of" << m_info.name << "is no picture";
        return;
    }
    // Two separate tests, not an either-or: when both targets are the same file, one picture has
    // to fill both icons.
    if (!m_selectedPath.isEmpty() && filePath == m_selectedPath)
        m_selectedIcon.addPixmap(picture);
    if (!m_normalPath.isEmpty() && filePath == m_normalPath)
        m_normalIcon.addPixmap(picture);
    // Covers a button that has no icon yet. If the selected picture arrives first on an unchecked
    // tab, m_normalIcon is still null, the button stays bare, and the next finished download tries
    // again.
    if (icon().isNull())
        setIcon(isChecked() && !m_selectedIcon.isNull() ? m_selectedIcon : m_normalIcon);
}

// Qt calls this for setChecked made from code, such as the bar checking its first tab. A mouse
// click does not bring the clicked button through here; the Enter event has already given it the
// selected icon.
void TabWidget::checkStateSet()
{
    QPushButton::checkStateSet();
    setIcon(isChecked() ? m_selectedIcon : m_normalIcon);
}

// Hovering shows the selected icon, and leaving brings the normal one back unless the tab is
// checked.
bool TabWidget::event(QEvent *event)
{
    if (event->type() == QEvent::Enter)
        setIcon(m_selectedIcon);
    else if (event->type() == QEvent::Leave && !isChecked())
        setIcon(m_normalIcon);
    // Passed on in every case, since the button still needs Enter and Leave for its own hover
    // state.
    return QPushButton::event(event);
}

// --- CoursewareSourceTabBar ----------------------------------------------------------------------

CoursewareSourceTabBar::CoursewareSourceTabBar(QWidget *parent, const CoursewareContext *context)
    : QFrame(parent)
    , m_context(context)
    , m_group(new QButtonGroup(this))
    , m_layout(new QHBoxLayout(this))
{
    setObjectName(QStringLiteral("CoursewareSourceTabBar"));
    setFixedSize(650, 36);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(60);
    m_group->setExclusive(true);
    connect(m_group, QOverload<QAbstractButton *>::of(&QButtonGroup::buttonClicked), this,
            &CoursewareSourceTabBar::onTabClicked);
}

// Replaces all tabs and opens the first new one. The old tabs are taken out of the layout and the
// group before the new ones go in, so no stale button takes part in the exclusive choice.
void CoursewareSourceTabBar::updateTabs(QVector<CoursewareSourceInfo> sources)
{
    while (QLayoutItem *item = m_layout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            if (auto *button = qobject_cast<QAbstractButton *>(widget))
                m_group->removeButton(button);
            // Hidden at once because deleteLater waits for the event loop, and until then the old
            // tab would still be drawn in the bar.
            widget->hide();
            widget->deleteLater();
        }
        // takeAt hands the layout item over to the caller, while the widget remains a child of the
        // bar; each is disposed of separately.
        delete item;
    }
    m_tabs.clear();
    // Two stretches enclose the tabs and centre them. Each tab goes in just before the last
    // stretch: the first at index 1 of 2 items, the second at index 2 of 3, which keeps the order
    // of the list.
    m_layout->addStretch();
    m_layout->addStretch();
    for (const CoursewareSourceInfo &source : qAsConst(sources)) {
        auto *tab = new TabWidget(source, this, m_context);
        m_tabs.append(tab);
        m_group->addButton(tab);
        m_layout->insertWidget(m_layout->count() - 1, tab);
    }
    if (!m_tabs.isEmpty()) {
        // setChecked raises no buttonClicked, so the address of the first tab is announced by
        // hand.
        m_tabs.first()->setChecked(true);
        emit tabClicked(m_tabs.first()->url());
    }
}

void CoursewareSourceTabBar::onTabClicked(QAbstractButton *btn)
{
    if (!btn || !btn->isChecked())
        return;
    if (auto *tab = qobject_cast<TabWidget *>(btn))
        emit tabClicked(tab->url());
}

// --- CoursewareSourceWidget ----------------------------------------------------------------------

CoursewareSourceWidget::CoursewareSourceWidget(QWidget *parent, CoursewareContext *context)
    : ShadowDlg(parent)
    , m_context(CoursewareContext::orDefault(context))
{
    setObjectName(QStringLiteral("CoursewareSourceWidget"));
    // The panel deletes itself once it is closed, so a plain pointer to it must not be used after
    // that.
    setAttribute(Qt::WA_DeleteOnClose);
    initWindowButtons(CloseButton);
    setFixedSize(kWidth, kHeight);

    auto *titleBar = new CommonTitleBar(m_contentFrame);
    m_cloud = new FileSystemWidget(m_contentFrame);
    m_fileClient = new FileSystemHttpHelper(this);
    m_sourceClient = new CoursewareHostConfig(this);

    m_extensionPage = new QFrame(m_contentFrame);
    m_extensionPage->setObjectName(QStringLiteral("CoursewareSourceExtensionPage"));
    auto *extensionLayout = new QVBoxLayout(m_extensionPage);
    extensionLayout->setContentsMargins(0, 0, 0, 0);
    extensionLayout->setSpacing(0);
    m_tabBar = new CoursewareSourceTabBar(m_extensionPage, m_context);
    extensionLayout->addWidget(m_tabBar);
    auto *stackHost = new QWidget(m_extensionPage);
    m_extensionStack = new QStackedLayout(stackHost);
    extensionLayout->addWidget(stackHost, 1);

    auto *outerHost = new QWidget(m_contentFrame);
    m_outer = new QStackedLayout(outerHost);
    // The order of the pages has to match the ids of the page buttons, 0 for the cloud disk and 1
    // for the extensions, because onIndexChanged passes the id straight on as the index.
    m_outer->addWidget(m_cloud);
    m_outer->addWidget(m_extensionPage);

    auto *layout = new QVBoxLayout(m_contentFrame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(titleBar);
    layout->addWidget(outerHost, 1);

    m_leftTab = new QPushButton(text("IDS_CLOUD_COURSEWARE"), m_contentFrame);
    m_leftTab->setObjectName(QStringLiteral("CoursewareSourceWidget_leftTab"));
    m_rightTab = new QPushButton(text("IDS_EXTENSIONS_COURSEWARE"), m_contentFrame);
    m_rightTab->setObjectName(QStringLiteral("CoursewareSourceWidget_rightTab"));
    m_pageButtons = new QButtonGroup(this);
    m_pageButtons->setExclusive(true);
    int id = 0;
    for (QPushButton *button : {m_leftTab, m_rightTab}) {
        button->setFixedSize(90, 24);
        button->setCheckable(true);
        button->setCursor(Qt::PointingHandCursor);
        m_pageButtons->addButton(button, id++);
    }
    // Checked before idToggled is connected, so onIndexChanged does not run for the initial state;
    // the stack already shows its first page.
    m_leftTab->setChecked(true);

    const QPixmap empty(QStringLiteral(":/Image/Common/no_resources.png"));
    m_empty = new QLabel(m_extensionPage);
    m_empty->setObjectName(QStringLiteral("CoursewareSourceEmptyPicture"));
    m_empty->setPixmap(empty);
    m_empty->setScaledContents(true);
    // The label gets half the picture's pixel size, rounded, and the scaled contents follow it: a
    // picture 301 pixels wide is shown 151 wide.
    m_empty->setGeometry(200, 169, int(std::lround(empty.width() / 2.0)), int(std::lround(empty.height() / 2.0)));
    m_empty->hide();

    m_cloud->setColumnWidths({56, 230, 80, 20, 50, 150});
    cloudTable()->setMessageGeometry(QRect(234, 84, 200, 200));
    cloudTable()->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The panel opens on the root of the user's disk.
    cloudTable()->cdDir(QString(), false);

    connect(m_pageButtons, &QButtonGroup::idToggled, this,
            &CoursewareSourceWidget::onIndexChanged);
    FileSystemTableView *table = cloudTable();
    // The table is captured along with the index, because slotFileSelected needs the view to turn
    // a row into its item.
    connect(table, &FileSystemTableView::rowClicked, this,
            [this, table](const QModelIndex &index) { slotFileSelected(index, table); });
    connect(table, &FileSystemTableView::mouseMove, this, &CoursewareSourceWidget::slotViewMouseMove);
    connect(m_fileClient, &FileSystemHttpHelper::fetchFileReply, this, &CoursewareSourceWidget::slotFetchFileDone);
    connect(m_tabBar, &CoursewareSourceTabBar::tabClicked, this, &CoursewareSourceWidget::onTabClicked);
    connect(m_sourceClient, &CoursewareHostConfig::configUpdated, this, &CoursewareSourceWidget::onConfigUpdated);
    connect(m_sourceClient, &CoursewareHostConfig::configUpdateFailed, this,
            [this] { toast("IDS_CW_SOURCE_CONFIG_UPDATE_FAILED"); });
}

CoursewareSourceWidget::~CoursewareSourceWidget()
{
    // The page goes before the channel and the object it publishes.
    delete m_webView;
    m_webView = nullptr;
}

FileSystemTableView *CoursewareSourceWidget::cloudTable() const
{
    return m_cloud->tableView();
}

int CoursewareSourceWidget::currentPage() const
{
    return m_outer->currentIndex();
}

void CoursewareSourceWidget::openWebCourseware(const QString &url, const QString &courseName)
{
    // The log line gets the address without its token; the signal below carries it in full.
    qInfo().noquote() << "CoursewareSourceWidget::openWebCourseware load: " + loggablePageUrl(url);
    emit webCoursewareSelected(url, courseName);
}

void CoursewareSourceWidget::showWebCoursewareLimitTip()
{
    toast("IDS_WEB_COURSEWARE_CAN_ONLY_ONE");
}

void CoursewareSourceWidget::toast(const char *id)
{
    m_lastToast = text(id);
    ToastWidget::showToast(this, m_lastToast, kToastMs);
    emit toastShown(m_lastToast);
}

bool CoursewareSourceWidget::localIsTeacher() const
{
    ZoneFrameWrapper *room = m_context->room();
    // Without a room nobody counts as a teacher, so openCheck applies the stricter rule.
    return room && room->isLocalTeacher();
}

void CoursewareSourceWidget::onIndexChanged(int id, bool checked)
{
    // Changing the page toggles two buttons, one off and one on; acting on the second alone avoids
    // doing the work twice.
    if (!checked)
        return;
    // Asked again on each switch to the extensions, so the list is renewed; the client drops the
    // call while a request is outstanding.
    if (id == 1)
        m_sourceClient->requestSourceInfo();
    else
        m_empty->hide();
    m_outer->setCurrentIndex(id);
}

void CoursewareSourceWidget::onConfigUpdated(QVector<CoursewareSourceInfo> sources)
{
    if (sources.isEmpty()) {
        m_empty->show();
        // The label belongs to no layout, so the stacking order decides whether it lies above the
        // tab bar and the page.
        m_empty->raise();
        return;
    }
    m_empty->hide();
    // This also loads a page: the bar checks its first tab and emits tabClicked, which arrives in
    // onTabClicked.
    m_tabBar->updateTabs(sources);
}

// The web view is made on the first tab rather than with the panel, so a user who stays on the
// cloud disk never starts one. Later calls return at once and the view is reused.
void CoursewareSourceWidget::ensureWebView()
{
    if (m_webView)
        return;
    m_webView = new CustomWebEngineView(this);
    m_jsContext = new WebEngineJsContext(this);
    m_channel = new QWebChannel(this);
    // The page's script finds the object under this name. It is registered before onTabClicked
    // loads an address, so it is already published when the page connects.
    m_channel->registerObject(QStringLiteral("context"), m_jsContext);
    m_webView->page()->setWebChannel(m_channel);
    m_extensionStack->insertWidget(0, m_webView);
    connect(m_jsContext, &WebEngineJsContext::recvdMsg, this, &CoursewareSourceWidget::onSourceUrlRecived);
}

void CoursewareSourceWidget::onTabClicked(QString url)
{
    ensureWebView();
    m_extensionStack->setCurrentIndex(0);
    const QUrl target(url);
    // The token is left out of the comparison: clicking the current tab again after a token change
    // keeps the page and its state instead of reloading it.
    if (!m_currentUrl.isEmpty() && isSameUrlIgnoringToken(target, m_currentUrl))
        return;
    m_currentUrl = target;
    m_webView->load(target);
}

// Receives what a page picked. The JSON is read into a WebCourseInfoMsg, its address is checked
// and given the course if needed, and the result goes to openWebCourseware. A message that fails a
// check is logged and dropped, and the panel stays as it is.
void CoursewareSourceWidget::onSourceUrlRecived(QString json)
{
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8());
    if (!document.isObject()) {
        qWarning() << "CoursewareSourceWidget: a page message that is no JSON object was dropped";
        return;
    }
    WebCourseInfoMsg message;
    ConverterList<WebCourseInfoMsg> converters;
    buildConverters<WebCourseInfoMsg>(converters);
    parseJsonObject(document.object(), converters, &message);
    QUrl url(message.url);
    // The address is text sent by a page, so anything other than http or https with a host stops
    // here and is not passed on as courseware.
    if (message.url.isEmpty() || !isWebAddress(url)) {
        qWarning() << "CoursewareSourceWidget: a page chose no web address, dropped:" << loggablePageUrl(message.url);
        return;
    }
    if (ClassroomWindow *window = m_context->classroomWindow()) {
        QUrlQuery query(url);
        // A "courseid" that the page set itself is kept; one is added when it is absent, and
        // without a classroom window none is added.
        if (!query.hasQueryItem(QStringLiteral("courseid"))) {
            query.addQueryItem(QStringLiteral("courseid"), window->courseInfo().course_id);
            url.setQuery(query);
        }
    }
    openWebCourseware(url.toString(), message.courseName);
}

void CoursewareSourceWidget::slotFileSelected(QModelIndex index, FileSystemTableView *curview)
{
    // Clicks in column 0 do not open anything.
    if (!curview || !index.isValid() || index.column() == 0)
        return;
    FileItem *item = curview->itemAt(index.row());
    if (!item)
        return;
    // The listed state of these kinds may be out of date, so the server is asked first and
    // slotFetchFileDone carries on with the answer. Other files go to openCheck with the row's own
    // data.
    if (isConvertedFileKind(item->kind)) {
        m_fileClient->fetchFile(item->filepath);
        return;
    }
    if (item->isDir()) {
        curview->cdDir(item->filepath, item->isPublic());
        return;
    }
    openCheck(item);
}

void CoursewareSourceWidget::slotFetchFileDone(QSharedPointer<FSGetFileResponse> fileResp)
{
    if (!fileResp || fileResp->code != 0) {
        toast("IDS_FETCH_FILE_NET_ERROR");
        return;
    }
    // The item lives until this slot returns, so a receiver of fileSelected has to copy whatever
    // it wants to keep.
    const std::unique_ptr<FileItem> item(FileItem::fromFileResponse(fileResp->file));
    // Done before the checks, so the table shows the new state even when the file is not opened.
    cloudTable()->updateItem(*item);
    // The upload is tested first: a file with upload_status 1 gets the handling tip whatever its
    // trans_status says.
    if (item->upload_status == 1)
        toast("IDS_HANDLING_OPEN_TIP");
    else if (item->trans_status == 3 || item->trans_status == 4)
        toast("IDS_CONVERT_FAILED_OPEN_TIP");
    else
        openCheck(item.get());
}

// The last gate before a file is opened, for fetched items and listed ones alike. The first check
// that fails shows its own toast and leaves the panel open, so the user can pick another file.
void CoursewareSourceWidget::openCheck(const FileItem *item)
{
    // An uploaded HTML page opens as an HTML5 courseware too.
    if (!item->isCoursewareKind() && item->kind != FileKindHTML) {
        toast("IDS_UNSUPPORTED_FILE_TYPE");
        return;
    }
    if (item->isMediaNotReady()) {
        toast("IDS_CONVERTING_OPEN_TIP");
        return;
    }
    // All three conditions have to hold: a teacher may open a public file with trans_status 1, and
    // anybody may open one that is not public.
    if (item->isPublic() && item->trans_status == 1 && !localIsTeacher()) {
        toast("IDS_CANNOT_OPEN_TRANSING_PUBLIC_CW");
        return;
    }
    // Emitted before close, so that receivers run while the panel and the item still exist.
    emit fileSelected(item);
    close();
}

void CoursewareSourceWidget::slotViewMouseMove(QPoint p)
{
    auto *view = qobject_cast<FileSystemTableView *>(sender());
    // sender() is null when the slot is called directly and not through a signal; the cloud table
    // is meant then.
    if (!view)
        view = cloudTable();
    const QModelIndex index = view->indexAt(p);
    // The hand appears over column 1 of an existing row; empty space below the rows gives an
    // invalid index and the arrow.
    view->setCursor(index.isValid() && index.column() == 1 ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void CoursewareSourceWidget::showEvent(QShowEvent *event)
{
    // The page buttons are in no layout and are placed by hand, the right one flush with the left:
    // 244 + 90 = 334. Raising them keeps the title bar from covering them.
    m_leftTab->move(244, 11);
    m_rightTab->move(244 + m_leftTab->width(), 11);
    m_leftTab->raise();
    m_rightTab->raise();
    cloudTable()->setNameElideWidth(200);
    ZoneFrameWrapper *room = m_context->room();
    RoomWire::IZoneFrame *frame = room ? room->zoneFrame() : nullptr;
    RoomWire::UserInfo me;
    // Decided anew each time the panel is shown, so a changed identity takes effect at the next
    // opening. Without a room, a frame or a local user the extensions stay disabled.
    m_rightTab->setEnabled(frame && frame->localUser(me) == 0 && me.identity == RoomWire::kIdentityTeacher);
    ShadowDlg::showEvent(event);
}

} // namespace OV
