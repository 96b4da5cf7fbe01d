#pragma once

#include <QObject>
#include <QString>

namespace OV {

class DownloadHelper;

// Asks the update server whether a newer version or a hot fix for the installed version is
// due, and when one is, copies the updater out of the program folder and starts it.
class UpdateChecker final : public QObject
{
    Q_OBJECT

public:
    static constexpr const char *kDefaultVersion = "2.0.2.13";
    static constexpr const char *kDefaultUpdateHost = "https://updates.pelora.example.org/";
    // Environment variable that replaces the update server's host (tests, staging).
    static constexpr const char *kUpdateHostVariable = "PELORA_UPDATE_HOST";

    explicit UpdateChecker(QObject *parent = nullptr);

    void checkUpdate(int env);
    void checkHotfix();
    QString localVersion() const;
    // False when the updater could not be copied or started.
    bool installUpdate(const QString &updateInfoPath);
    bool installHotfix(const QString &hotfixInfoPath);

    QString updateListUrl(int env) const;
    QString hotfixInfoUrl() const;
    QString updateListPath() const { return m_updateListPath; }

    // Test seam: the folder holding the programs and the "version" file.
    void setProgramDir(const QString &dir) { m_programDir = dir; }
    QString programDir() const;

signals:
    void sig_checkUpdateSucceed(bool need_update);
    void sig_checkUpdateFailed(int code, const QString &errMsg);
    void checkHotfixSucceed(bool needUpdate);
    void checkHotfixFailed();

private slots:
    void slt_GetversionSucc(const QString &filePath);
    void slt_GetversionFailed(const QString &filePath, int code, const QString &msg);
    void onFetchHotfixInfoSucceed(const QString &filePath);
    void onFetchHotfixInfoFailed(const QString &filePath, int code, const QString &msg);

private:
    enum class Fetch { UpdateList, HotfixInfo };
    void fetch(Fetch kind, const QString &url, const QString &target);
    bool startUpdater(const QString &folder, const QString &infoPath, bool hotfix);
    QString updateHost() const;
    static QString dataDir();

    DownloadHelper *m_download = nullptr;
    QString m_updateListPath;
    QString m_programDir;
};

} // namespace OV
