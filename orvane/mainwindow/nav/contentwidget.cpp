/*
 * Builds the four pages, keeps them in a map under their page numbers and switches between them in
 * a stack. navTo() first prepares the target page and the title style, stops the device tests if
 * another page was chosen, and only then changes the visible page. The schedule manager is set up
 * last, because it needs both schedule pages.
 */
#include "orvane/mainwindow/nav/contentwidget.h"

#include "base/widgets/commontitlebar.h"
#include "orvane/common/serverconfig.h"
#include "orvane/mainwindow/filesystem/filesystemwidget.h"
#include "orvane/mainwindow/nav/devicedetectview.h"
#include "orvane/mainwindow/schedule/scheduleview.h"

#include <QStackedWidget>
#include <QStyle>
#include <QVBoxLayout>

namespace OV {

namespace {

constexpr int kTitleHeight = 36;
constexpr int kProductionEnv = 5;
// These are object names for style sheet selectors, not texts to show.
const QString kGreyTitle = QStringLiteral("ContentWidgetTitle");
const QString kWhiteTitle = QStringLiteral("ContentWidgetTitleV2");

} // namespace

ContentWidget::ContentWidget(QWidget *parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("ContentWidget"));
    // The flag tells the two uses of the same view apart: false for coming courses, true for the
    // history.
    m_pages.insert(FuturePage, new ScheduleViewV2(false, this));
    m_pages.insert(HistoryPage, new ScheduleViewV2(true, this));
    auto *cloud = new FileSystemWidget(this);
    cloud->relayoutOptionBar();
    m_pages.insert(CloudPage, cloud);
    m_pages.insert(DevicePage, new DeviceDetectView(this));

    m_titleBar = new CommonTitleBar(this);
    m_titleBar->setObjectName(kGreyTitle);
    m_titleBar->setFixedHeight(kTitleHeight);
    m_stack = new QStackedWidget(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_titleBar);
    layout->addWidget(m_stack);
    // QMap is walked in ascending key order, so the stack indexes equal the page numbers 0 to 3.
    // Using FuturePage as an index below relies on this.
    for (QWidget *page : qAsConst(m_pages))
        m_stack->addWidget(page);
    m_stack->setCurrentIndex(FuturePage);

    m_titleBar->setTitle(titleFor(ServerConfig::instance()));
    connect(devicePage(), &DeviceDetectView::deviceDetectedFlagChanged, this,
            &ContentWidget::deviceDetectedFlagChanged);

    // Showing the coming courses loads them (a new page needs a reload); the history is
    // loaded once at once so that its page is ready.
    m_scheduleManager = new ScheduleViewManager(this);
    // Both views are registered before one of them is made current.
    m_scheduleManager->setFutureView(futurePage());
    m_scheduleManager->setHistoryView(historyPage());
    m_scheduleManager->setCurrentView(futurePage());
    historyPage()->reload();
}

ScheduleViewV2 *ContentWidget::futurePage() const
{
    // The cast is unchecked and relies on the constructor having stored this very type under the
    // key; the other page getters do the same.
    return static_cast<ScheduleViewV2 *>(m_pages.value(FuturePage));
}

ScheduleViewV2 *ContentWidget::historyPage() const
{
    return static_cast<ScheduleViewV2 *>(m_pages.value(HistoryPage));
}

ContentWidget::~ContentWidget() = default;

QString ContentWidget::titleFor(const ServerConfig &config)
{
    QString title;
    // An environment numbered 2 and named "test" gives "TEST", while number 5 gives an empty
    // title.
    if (config.GetEnv() != kProductionEnv)
        title += config.GetEnvName().toUpper();
    return title;
}

FileSystemWidget *ContentWidget::cloudPage() const
{
    return static_cast<FileSystemWidget *>(m_pages.value(CloudPage));
}

DeviceDetectView *ContentWidget::devicePage() const
{
    return static_cast<DeviceDetectView *>(m_pages.value(DevicePage));
}

void ContentWidget::setTitleStyle(const QString &name)
{
    // Changing the name alone would leave the old look, since Qt matches style sheet rules when a
    // widget is polished. Unpolishing and polishing again applies the rules for the new name.
    m_titleBar->setObjectName(name);
    m_titleBar->style()->unpolish(m_titleBar);
    m_titleBar->style()->polish(m_titleBar);
}

void ContentWidget::navTo(int type)
{
    // Stands first so that a number such as 7 neither stops a device test nor restyles the title
    // bar.
    if (!m_pages.contains(type))
        return;
    switch (type) {
    case FuturePage:
    case HistoryPage:
        // Only the two schedule pages change the manager's current view; it stays as it was while
        // the cloud or device page is shown.
        m_scheduleManager->setCurrentView(static_cast<ScheduleViewV2 *>(m_pages.value(type)));
        setTitleStyle(kGreyTitle);
        break;
    case CloudPage:
        setTitleStyle(kWhiteTitle);
        break;
    case DevicePage:
        devicePage()->refreshDevices();
        setTitleStyle(kGreyTitle);
        break;
    default:
        break;
    }
    // Also called when the device page was not in front, so stopTests() has to cope with no test
    // running.
    if (type != DevicePage)
        devicePage()->stopTests();
    m_stack->setCurrentWidget(m_pages.value(type));
}

void ContentWidget::forwardToSchedule()
{
    // Does not switch the stack, so bringing the page to the front is left to navTo().
    futurePage()->revealFirstIncompleteCourse();
}

} // namespace OV
