#pragma once

#include "base/updateinfo.h"

#include <QMainWindow>
#include <QPair>
#include <QPoint>
#include <QPointer>
#include <QString>

class QLabel;
class QNetworkAccessManager;
class QPushButton;
class QStackedWidget;
class MyProgress;

namespace OV {

class CHttpTransfer;

// Loads the updater's string table and sets the names that choose the data folder, shared
// with the main program.
void loadUpdaterStrings();
// The updater's font and style sheet for the whole application.
void applyUpdaterStyle();

// The window of a full update: checks the downloaded update list against the installed
// version, then fetches and installs every newer patch in ascending version order, each as
// one transaction, or the full installer.
class Updater final : public QMainWindow
{
    Q_OBJECT

public:
    // (installation folder, update list path)
    explicit Updater(const QPair<QString, QString> &paths, QWidget *parent = nullptr);
    ~Updater() override;

    // Read by tests and the start-up.
    QStackedWidget *pages() const { return m_stack; }
    QString infoText() const;
    bool succeeded() const { return m_succeeded; }
    QString installedVersion() const;

public slots:
    void OnGetpatchSucc(const QString &filePath);
    void OnGetconfigSucc(const QString &filePath);
    void OnDownloadFailed(int code, const QString &errMsg);
    void OnGetInstallerSucc(const QString &filePath);
    void OnDownloadProgress(int percent);
    void OnMinBtnClicked();
    void OnCloseBtnClicked();
    void OnNotUpdateBtnClicked();
    void OnUpdateBtnClicked();
    void OnReCheckBtnClicked();
    void OnUpdateReusultBtnClicked();

    void checkUpdate();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void buildWidgets();
    void applyUpdateInfo(const UpdateInfo &info);
    void showCheckingState();
    void showCheckFailed();
    void downLoadPatchs();
    void downLoadConfig(const QString &url);
    void downloadInstaller();
    void updateResult(bool succeeded);
    void advance();
    bool validList(const UpdateInfo &info) const;
    CHttpTransfer *startDownload(const QString &url, void (Updater::*onSuccess)(const QString &));
    void disposeTransfer();
    QString entryUrl(const UpdateEntry &entry, const QString &name) const;
    void removeDownloaded(const QString &filePath);

    bool m_firstShow = true;
    bool m_totalUpdate = false;
    QString m_baseUrl;
    QString m_appDir;
    QString m_infoPath;
    QNetworkAccessManager *m_manager = nullptr;
    QPoint m_dragOffset;
    bool m_dragging = false;
    bool m_succeeded = false;
    QString m_patchDir;
    QString m_versionPath;
    QString m_latestVer;
    QString m_installer;
    // The entries still to install, oldest first; kept when the list file goes away.
    QList<UpdateEntry> m_patches;
    bool m_haveList = false;
    int m_index = -1;
    bool m_busy = false;
    QPointer<CHttpTransfer> m_transfer;

    QStackedWidget *m_stack = nullptr;
    QLabel *m_lbName = nullptr;
    QLabel *m_lbUpdateInfo = nullptr;
    QPushButton *m_btnNotUpdate = nullptr;
    QPushButton *m_btnUpdate = nullptr;
    QPushButton *m_btnReCheckUpdate = nullptr;
    QLabel *m_lbUpdatePercent = nullptr;
    MyProgress *m_progressBar = nullptr;
    QLabel *m_lbUpdateText = nullptr;
    QLabel *m_lbResultIcon = nullptr;
    QLabel *m_lbUpdateResult = nullptr;
    QLabel *m_lbResultText = nullptr;
    QPushButton *m_btnResult = nullptr;
};

} // namespace OV
