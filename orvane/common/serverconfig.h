#pragma once

#include <QString>
#include <QStringList>

namespace OV {

class ServerUrlList;

enum class ServerEnv : qint32 {
    CONFIG = 1,
    DEV = 2,
    TEST = 3,
    RD = 4,
    PD = 5,
    ALIYUNTEST = 6,
};

// The server environment in force: service bases, push address, room service and the
// cloud-disk names. Filled once from the "config" file beside the program and read-only
// afterwards, so any thread may read it. A copy by value is allowed.
class ServerConfig
{
public:
    // Created on first use, after the application object exists (the program folder is needed).
    static const ServerConfig &instance();

    // What instance() does, on any file: read it, and fall back to production when it
    // selects nothing. `urls` is the fail-over list the URL builders read (the global one
    // when null).
    static ServerConfig fromConfigFile(const QString &path, const ServerUrlList *urls = nullptr);

    // Production before anything is read: env PD, every address empty.
    explicit ServerConfig(const ServerUrlList *urls = nullptr);

    int GetEnv() const { return static_cast<int>(env); }
    QString GetEnvName() const;
    static QString EnvName(int env);
    QString GetLogUploadEnv() const;

    QString GetCourseServiceHost() const { return courseServiceHost; }
    QString GetCourseApiUrl() const;
    QString GetNetdiskApiUrl() const;
    QString GetScoreApiUrl() const;
    QString GetUserApiUrl() const;
    QString GetStatisticEventUrl() const;
    QString GetRoomServiceHost() const { return roomServiceHost; }
    QString GetWebSocketHost() const { return webSocketHost; }
    QString GetNetdiskServiceName() const { return netdiskServiceName; }
    QString GetNetdiskUploadEnv() const { return netdiskUploadEnv; }
    QString GetSensitiveWordUrl() const;
    QString GetCourseWebUrl() const { return courseWebUrl; }
    QString GetGameFrontUrl() const { return gameFrontUrl; }
    QString GetGameExitUrl() const { return gameExitUrl; }
    QString GetRoomDataDestroyUrl() const { return roomDataDestroyUrl; }

    // The whole fail-over list when `url` is one of its entries, otherwise empty.
    QStringList GetBackupUrls(const QString &url) const;

    // True when the file selected an environment (a preset, or all five host keys).
    bool LoadConfigFile(const QString &path);
    void ApplyEnvPreset(ServerEnv preset);

private:
    // courseServiceHost when set, otherwise the current fail-over entry.
    QString base() const;
    const ServerUrlList &urlList() const;

    ServerEnv env = ServerEnv::PD;
    QString courseServiceHost;
    QString webSocketHost;
    QString roomServiceHost;
    QString netdiskServiceName;
    QString netdiskUploadEnv;
    QString courseWebUrl;
    QString gameFrontUrl;
    QString gameExitUrl;
    QString roomDataDestroyUrl;

    const ServerUrlList *m_urls = nullptr;
};

} // namespace OV
