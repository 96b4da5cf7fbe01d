#pragma once

#include "base/widgets/shadowdlg.h"
#include "orvane/classroomwindow/coursewaresource/coursewarehostconfig.h"
#include "orvane/http/filesystemhttphelper.h"

#include <QFrame>
#include <QIcon>
#include <QModelIndex>
#include <QPushButton>
#include <QSharedPointer>
#include <QUrl>
#include <QVector>

class QAbstractButton;
class QButtonGroup;
class QHBoxLayout;
class QLabel;
class QStackedLayout;
class QWebChannel;

namespace OV {

class CoursewareContext;
class CustomWebEngineView;
class DownloadHelper;
class FileItem;
class FileSystemTableView;
class FileSystemWidget;
class WebEngineJsContext;

// One extension resource's tab: its name, and its two icons downloaded into the temporary
// folder (selected while checked or hovered, normal otherwise).
class TabWidget final : public QPushButton
{
    Q_OBJECT
    Q_DISABLE_COPY(TabWidget)

public:
    TabWidget(const CoursewareSourceInfo &info, QWidget *parent = nullptr, const CoursewareContext *context = nullptr);

    // The source's page with the user's and the class's items.
    QString url() const;
    CoursewareSourceInfo info() const { return m_info; }
    QIcon normalIcon() const { return m_normalIcon; }
    QIcon selectedIcon() const { return m_selectedIcon; }

private slots:
    void onDownloadIconFinsihed(QString filePath);

protected:
    void checkStateSet() override;
    bool event(QEvent *event) override;

private:
    QString iconTarget(const QString &iconUrl) const;

    CoursewareSourceInfo m_info;
    const CoursewareContext *m_context = nullptr;
    DownloadHelper *m_download = nullptr;
    QIcon m_selectedIcon;
    QIcon m_normalIcon;
    QString m_normalPath;
    QString m_selectedPath;
};

// The row of extension-resource tabs, centred, 60 px apart.
class CoursewareSourceTabBar final : public QFrame
{
    Q_OBJECT
    Q_DISABLE_COPY(CoursewareSourceTabBar)

public:
    explicit CoursewareSourceTabBar(QWidget *parent = nullptr, const CoursewareContext *context = nullptr);

    QVector<TabWidget *> tabs() const { return m_tabs; }

signals:
    void tabClicked(QString url);

public slots:
    void updateTabs(QVector<OV::CoursewareSourceInfo> sources);

private slots:
    void onTabClicked(QAbstractButton *btn);

private:
    const CoursewareContext *m_context = nullptr;
    QButtonGroup *m_group = nullptr;
    QHBoxLayout *m_layout = nullptr;
    QVector<TabWidget *> m_tabs;
};

// The dialog from which a participant picks what to open on the canvas: a file of the cloud
// disk (checked against the server's current state first) or an extension resource's web
// page, which hands over its choice through "context". It decides nothing about the canvas.
class CoursewareSourceWidget final : public ShadowDlg
{
    Q_OBJECT
    Q_DISABLE_COPY(CoursewareSourceWidget)

public:
    static constexpr int kToastMs = 3000;
    static constexpr int kWidth = 650;
    static constexpr int kHeight = 540;

    // `context`: the participant whose room and classroom window count (null: the program's).
    explicit CoursewareSourceWidget(QWidget *parent = nullptr, CoursewareContext *context = nullptr);
    ~CoursewareSourceWidget() override;

    void openWebCourseware(const QString &url, const QString &courseName);
    void showWebCoursewareLimitTip();

    // --- what the canvas and tests read ---
    FileSystemWidget *cloudPage() const { return m_cloud; }
    FileSystemTableView *cloudTable() const;
    FileSystemHttpHelper *fileClient() const { return m_fileClient; }
    CoursewareHostConfig *sourceClient() const { return m_sourceClient; }
    CoursewareSourceTabBar *tabBar() const { return m_tabBar; }
    CustomWebEngineView *webView() const { return m_webView; }
    QPushButton *cloudButton() const { return m_leftTab; }
    QPushButton *extensionButton() const { return m_rightTab; }
    QLabel *emptyListPicture() const { return m_empty; }
    int currentPage() const;
    QUrl currentPageUrl() const { return m_currentUrl; }
    WebEngineJsContext *pageContext() const { return m_jsContext; }
    // The last toast's text (empty before any).
    QString lastToast() const { return m_lastToast; }
    // Hands a page's text over as the page would.
    void receivePageMessage(const QString &json) { onSourceUrlRecived(json); }
    // A cloud row clicked.
    void clickCloudRow(const QModelIndex &index) { slotFileSelected(index, cloudTable()); }

signals:
    void webCoursewareSelected(QString url, QString courseName);
    // The item may be deleted right after the emission: copy what is needed at once.
    void fileSelected(const OV::FileItem *item);
    // Every toast shown on the panel, with its text.
    void toastShown(const QString &text);

private slots:
    void onIndexChanged(int id, bool checked);
    void onSourceUrlRecived(QString json);
    void slotFileSelected(QModelIndex index, OV::FileSystemTableView *curview);
    void slotFetchFileDone(QSharedPointer<OV::FSGetFileResponse> fileResp);
    void slotViewMouseMove(QPoint p);
    void onTabClicked(QString url);
    void onConfigUpdated(QVector<OV::CoursewareSourceInfo> sources);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void ensureWebView();
    void openCheck(const FileItem *item);
    void toast(const char *id);
    bool localIsTeacher() const;

    CoursewareContext *m_context = nullptr;
    FileSystemWidget *m_cloud = nullptr;
    FileSystemHttpHelper *m_fileClient = nullptr;
    CoursewareHostConfig *m_sourceClient = nullptr;
    CoursewareSourceTabBar *m_tabBar = nullptr;
    CustomWebEngineView *m_webView = nullptr;
    WebEngineJsContext *m_jsContext = nullptr;
    QWebChannel *m_channel = nullptr;
    QButtonGroup *m_pageButtons = nullptr;
    QPushButton *m_leftTab = nullptr;
    QPushButton *m_rightTab = nullptr;
    QStackedLayout *m_outer = nullptr;
    QStackedLayout *m_extensionStack = nullptr;
    QFrame *m_extensionPage = nullptr;
    QLabel *m_empty = nullptr;
    QUrl m_currentUrl;
    QString m_lastToast;
};

} // namespace OV
