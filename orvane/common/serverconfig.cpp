/*
 * Picks the server environment from a key=value file and builds the service URLs from it.
 * fromConfigFile() tries LoadConfigFile(), which applies a named preset or copies five host keys,
 * and otherwise applies the production preset. The API URL builders go through base(), which takes
 * the configured course host or, when that is empty, the front entry of the fail-over list at the
 * time of the call. In production two calls can therefore return different URLs, although the
 * members themselves have not changed.
 */
#include "orvane/common/serverconfig.h"

#include "orvane/common/serverurllist.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QDebug>

namespace OV {

namespace {

// A config file is a handful of lines; anything this big is not one.
constexpr qint64 kMaxConfigBytes = 1024 * 1024;

// All of these have to be in a file that names no known preset; a new key here also needs its
// assignment at the end of LoadConfigFile().
const char *const kHostKeys[] = {
    "HTTP_COURSE_SERVICE_HOST",
    "WS_COURSE_SERVICE_HOST",
    "HTTP_ROOM_SERVICE_HOST",
    "NETDISK_SERVICE_NAME",
    "NETDISK_SERVICE_UPLOAD_ENV",
};

} // namespace

const ServerConfig &ServerConfig::instance()
{
    static const ServerConfig config = fromConfigFile(
        QCoreApplication::applicationDirPath() + QDir::separator() + QStringLiteral("config"));
    return config;
}

ServerConfig ServerConfig::fromConfigFile(const QString &path, const ServerUrlList *urls)
{
    ServerConfig config(urls);
    // LoadConfigFile() changes no member on a path that returns false, so the production preset
    // starts from empty addresses.
    if (!config.LoadConfigFile(path))
        config.ApplyEnvPreset(ServerEnv::PD);
    return config;
}

ServerConfig::ServerConfig(const ServerUrlList *urls)
    : m_urls(urls)
{
}

// Looked up on each call instead of in the constructor. A list passed in is held by plain pointer,
// so it has to outlive this object and its copies.
const ServerUrlList &ServerConfig::urlList() const
{
    return m_urls ? *m_urls : ServerUrlList::instance();
}

QString ServerConfig::EnvName(int env)
{
    switch (env) {
    case 1: return QStringLiteral("CONFIG");
    case 2: return QStringLiteral("DEV");
    case 3: return QStringLiteral("TEST");
    case 4: return QStringLiteral("RD");
    case 5: return QStringLiteral("PD");
    case 6: return QStringLiteral("ALIYUNTEST");
    default: return QStringLiteral("?");
    }
}

QString ServerConfig::GetEnvName() const
{
    return EnvName(GetEnv());
}

QString ServerConfig::GetLogUploadEnv() const
{
    // Logs of every environment go to the production log store.
    return QStringLiteral("pd");
}

// The builders append "api/v1/..." directly, so whichever base is chosen has to end in a slash:
// "host/" gives "host/api/v1/course/".
QString ServerConfig::base() const
{
    return courseServiceHost.isEmpty() ? urlList().GetCurrentUrl() : courseServiceHost;
}

QString ServerConfig::GetCourseApiUrl() const
{
    return base() + QStringLiteral("api/v1/course/");
}

QString ServerConfig::GetNetdiskApiUrl() const
{
    return base() + QStringLiteral("api/v1/netdisk/");
}

QString ServerConfig::GetScoreApiUrl() const
{
    return base() + QStringLiteral("api/v1/score/");
}

QString ServerConfig::GetUserApiUrl() const
{
    return base() + QStringLiteral("api/v1/user/");
}

QString ServerConfig::GetStatisticEventUrl() const
{
    return base() + QStringLiteral("api/v1/statics/new_event");
}

QString ServerConfig::GetSensitiveWordUrl() const
{
    return QStringLiteral("https://oss.pelora.example/client/SensityWords/sensi_words.txt");
}

// Compares whole strings, so pass the base exactly as listed, trailing slash included; a full
// request URL gives an empty list. The returned list still contains `url` itself.
QStringList ServerConfig::GetBackupUrls(const QString &url) const
{
    const QStringList urls = urlList().GetUrls();
    return urls.contains(url) ? urls : QStringList();
}

bool ServerConfig::LoadConfigFile(const QString &path)
{
    QFile file(path);
    if (!file.exists()) {
        qInfo() << "No config file, using the production environment";
        return false;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning() << "Config file cannot be read:" << file.errorString();
        return false;
    }
    // Checked before the first line is read, so an oversized file is not parsed at all; exactly
    // 1048576 bytes still passes.
    if (file.size() > kMaxConfigBytes) {
        qWarning() << "Config file is too large, ignored:" << file.size() << "bytes";
        return false;
    }

    // A repeated key keeps its last value, since insert() replaces the earlier one.
    QHash<QString, QString> entries;
    int lineNo = 0;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine());
        ++lineNo;
        // Only the first two characters count: with a space before the slashes the line is parsed
        // as an entry, and slashes within a value do no harm.
        if (line.startsWith(QLatin1String("//")))
            continue;
        // Split at the first "=" only: values such as URLs with a query contain more.
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq < 0) {
            if (!line.trimmed().isEmpty())
                qWarning() << "Config line" << lineNo << "has no '=', skipped";
            continue;
        }
        // For "KEY = a=b" the key is "KEY" and the value "a=b"; trimming also takes off the line
        // ending that readLine() keeps. "KEY=" stores an empty value.
        entries.insert(line.left(eq).trimmed(), line.mid(eq + 1).trimmed());
    }

    const auto envIt = entries.constFind(QStringLiteral("ENV"));
    if (envIt != entries.constEnd()) {
        static const QHash<QString, ServerEnv> presets = {
            {QStringLiteral("dev"), ServerEnv::DEV},
            {QStringLiteral("test"), ServerEnv::TEST},
            {QStringLiteral("rd"), ServerEnv::RD},
            {QStringLiteral("pd"), ServerEnv::PD},
            {QStringLiteral("aliyuntest"), ServerEnv::ALIYUNTEST},
        };
        // The lookup is exact, so "pd" is known and "PD" is not. A known ENV wins over any host
        // keys in the file; an unknown one is logged and the host keys get their chance.
        const auto preset = presets.constFind(envIt.value());
        if (preset != presets.constEnd()) {
            ApplyEnvPreset(preset.value());
            return true;
        }
        qWarning() << "Config ENV value is not known:" << envIt.value();
    }

    // Only the presence of a key is tested. An empty HTTP_COURSE_SERVICE_HOST is accepted and
    // makes base() use the fail-over list, while one missing key rejects the other four before any
    // is stored.
    for (const char *key : kHostKeys) {
        if (!entries.contains(QLatin1String(key))) {
            qWarning() << "Config file selects no environment, using production";
            return false;
        }
    }
    courseServiceHost = entries.value(QStringLiteral("HTTP_COURSE_SERVICE_HOST"));
    webSocketHost = entries.value(QStringLiteral("WS_COURSE_SERVICE_HOST"));
    roomServiceHost = entries.value(QStringLiteral("HTTP_ROOM_SERVICE_HOST"));
    netdiskServiceName = entries.value(QStringLiteral("NETDISK_SERVICE_NAME"));
    netdiskUploadEnv = entries.value(QStringLiteral("NETDISK_SERVICE_UPLOAD_ENV"));
    return true;
}

// Writes only the members named in the chosen branch and leaves the others as they were, so apply
// it to a fresh object: DEV applied after RD would keep RD's game addresses.
void ServerConfig::ApplyEnvPreset(ServerEnv preset)
{
    env = preset;
    switch (preset) {
    case ServerEnv::DEV:
        courseServiceHost = QStringLiteral("https://dev.test.pelora.example:13667/");
        webSocketHost = QStringLiteral("push-dev.example.net:3669/");
        roomServiceHost = QStringLiteral("http://dev.test.pelora.example:5601/");
        netdiskServiceName = QStringLiteral("orvane_netdisk02");
        netdiskUploadEnv = QStringLiteral("test");
        courseWebUrl = QStringLiteral("http://dev.test.pelora.example:810/#/new-course");
        break;
    case ServerEnv::TEST:
        courseServiceHost = QStringLiteral("https://qa.test.pelora.example:9667/");
        webSocketHost = QStringLiteral("push-qa.example.net:9669/");
        roomServiceHost = QStringLiteral("http://qa.test.pelora.example:8601/");
        netdiskServiceName = QStringLiteral("orvane_netdisk");
        netdiskUploadEnv = QStringLiteral("test");
        courseWebUrl = QStringLiteral("http://qa.test.pelora.example:801/#/new-course");
        break;
    // This preset and PD also fill the game and room-data addresses; after DEV, TEST or ALIYUNTEST
    // on a fresh object those getters return empty strings.
    case ServerEnv::RD:
        courseServiceHost = QStringLiteral("https://lb.test.pelora.example:9667/");
        webSocketHost = QStringLiteral("push-test.example.net:9669/");
        roomServiceHost = QStringLiteral("http://lb.test.pelora.example:8600/");
        netdiskServiceName = QStringLiteral("orvane_netdisk");
        netdiskUploadEnv = QStringLiteral("rd");
        courseWebUrl = QStringLiteral("https://classes.test.pelora.example/#/new-course");
        gameFrontUrl = QStringLiteral("https://game.test.pelora.example");
        gameExitUrl = QStringLiteral("http://gamehost.test.pelora.example:80/tovRel/exitTovrelGame");
        roomDataDestroyUrl = QStringLiteral("http://push.test.pelora.example:8180/destroyRoomData");
        break;
    case ServerEnv::PD:
        // No fixed base: the fail-over list decides.
        webSocketHost = QStringLiteral("push.example.net:9669/");
        roomServiceHost = QStringLiteral("http://lb.pelora.example:8600/");
        netdiskServiceName = QStringLiteral("pelora_netdisk_pd");
        netdiskUploadEnv = QStringLiteral("pd");
        courseWebUrl = QStringLiteral("https://www.pelora.example/#/new-course");
        gameFrontUrl = QStringLiteral("https://game.pelora.example");
        gameExitUrl = QStringLiteral("http://gamehost.pelora.example:80/tovRel/exitTovrelGame");
        roomDataDestroyUrl = QStringLiteral("http://push.pelora.example:8180/destroyRoomData");
        break;
    case ServerEnv::ALIYUNTEST:
        courseServiceHost = QStringLiteral("https://cloudtest.pelora.example:9667/");
        webSocketHost = QStringLiteral("push-cloudtest.example.net:9670");
        roomServiceHost = QStringLiteral("http://lb.test.pelora.example:8600/");
        netdiskServiceName = QStringLiteral("orvane_netdisk_aliyun_test");
        netdiskUploadEnv = QStringLiteral("rd");
        courseWebUrl = QStringLiteral("https://www.pelora.example/#/new-course");
        break;
    case ServerEnv::CONFIG:
        break;
    }
}

} // namespace OV
