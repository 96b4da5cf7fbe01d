#pragma once

#include <QFrame>
#include <QMap>

class QStackedWidget;

namespace OV {

class CommonTitleBar;
class DeviceDetectView;
class FileSystemWidget;
class ScheduleViewManager;
class ScheduleViewV2;
class ServerConfig;

// The main window's content area: a title bar over four stacked pages, the coming courses (0),
// the course history (1), the cloud disk (2) and the device check (3). The cloud disk page
// gives the title bar its white style, every other page the grey one.
class ContentWidget final : public QFrame
{
    Q_OBJECT
    Q_DISABLE_COPY(ContentWidget)

public:
    enum Page { FuturePage = 0, HistoryPage = 1, CloudPage = 2, DevicePage = 3 };

    explicit ContentWidget(QWidget *parent = nullptr);
    ~ContentWidget() override;

    // Shows page `type`; a number that is no page changes nothing.
    void navTo(int type);
    void setTitleStyle(const QString &name);

    // The title of an environment: empty in production, the environment's name in upper case
    // otherwise.
    static QString titleFor(const ServerConfig &config);

    CommonTitleBar *titleBar() const { return m_titleBar; }
    QStackedWidget *stack() const { return m_stack; }
    QWidget *page(int type) const { return m_pages.value(type); }
    FileSystemWidget *cloudPage() const;
    DeviceDetectView *devicePage() const;
    ScheduleViewV2 *futurePage() const;
    ScheduleViewV2 *historyPage() const;
    ScheduleViewManager *scheduleManager() const { return m_scheduleManager; }

signals:
    void deviceDetectedFlagChanged();

public slots:
    void forwardToSchedule();

private:
    CommonTitleBar *m_titleBar = nullptr;
    QStackedWidget *m_stack = nullptr;
    QMap<int, QWidget *> m_pages;
    ScheduleViewManager *m_scheduleManager = nullptr;
};

} // namespace OV
