#pragma once

#include <QByteArray>
#include <QMutex>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <memory>

namespace OV {

// Typed settings over "userdata.ini" in the data folder. Created before the application
// object (two graphics flags decide how it is built). Every access runs under one mutex,
// since the cache cleanup threads read the cache root too.
class GlobalConfig final
{
public:
    struct Volume
    {
        QString rootPath;
        qint64 bytesAvailable = 0;
    };
    using VolumeQuery = std::function<QVector<Volume>()>;

    struct Options
    {
        QString iniPath;    // empty: "userdata.ini" in the data folder
        QString dataFolder; // empty: the per-user data folder
        // Empty: the cache root lives in the per-user data folder. Set: the root of the
        // volume with the most free space is chosen (see PickCacheRoot).
        VolumeQuery volumes;
    };

    static GlobalConfig &instance();

    explicit GlobalConfig(const Options &options);
    ~GlobalConfig();
    GlobalConfig(const GlobalConfig &) = delete;
    GlobalConfig &operator=(const GlobalConfig &) = delete;

    static QString dataFolder();
    static QString defaultIniPath();
    // Mounted volumes as the system lists them.
    static QVector<Volume> systemVolumes();
    // The volume rule: the root with strictly the most free bytes (the first on a tie); the
    // system drive means the data folder; then the application name and a separator.
    static QString PickCacheRoot(const QVector<Volume> &volumes, const QString &dataFolder,
                                 const QString &appName);

    QString fileName() const;

    QString GetDataCacheDir() const;
    void SetDataCacheDir(const QString &dir);
    QString GetMediaCacheDir() const;
    void SetMediaCacheDir(const QString &dir);

    int GetDeviceDetectedFlag() const;
    void SetDeviceDetectedFlag(int flag);
    QString GetCamera() const;
    void SetCamera(const QString &name);
    QString GetMic() const;
    void SetMic(const QString &name);
    QString GetSpeaker() const;
    void SetSpeaker(const QString &name);

    int GetHighestSuperSwineScore() const;
    void SetHighestSuperSwineScore(int score);
    QString GetUploadOpenDir() const;
    void SetUploadOpenDir(const QString &dir);

    bool GetAutoOpenGL() const;
    void SetAutoOpenGL(bool on);
    bool GetFaceBeautyEnabled() const;
    void SetFaceBeautyEnabled(bool on);
    bool GetFaceMirror() const;
    void SetFaceMirror(bool on);
    bool GetHighDpiScaling() const;
    void SetHighDpiScaling(bool on);

    // The remembered password is kept only in the protected form that the login work
    // produces. Until that protection exists no password is stored: the setter writes the
    // account with an empty pwd and flag 0, and the getter never reports a password.
    void GetLoginInfo(QString &account, QByteArray &pwd, int &flag) const;
    void SetLoginInfo(const QString &account, const QByteArray &pwd, int flag);

    QString GetAvatar() const;
    void SetAvatar(const QString &url);
    QString GetNickName() const;
    void SetNickName(const QString &name);

    // Limits on unpacking one courseware package (group COURSEWARE_UNPACK): the total size of
    // its members in MiB and their number. A missing, malformed or non-positive value gives
    // the default.
    static constexpr int kDefaultCoursewareUnpackMegabytes = 2048;
    static constexpr int kDefaultCoursewareUnpackEntries = 50000;
    int GetCoursewareUnpackMegabytes() const;
    void SetCoursewareUnpackMegabytes(int megabytes);
    int GetCoursewareUnpackEntries() const;
    void SetCoursewareUnpackEntries(int entries);

    // More hosts whose web pages may receive the user's identity (group COURSEWARE, key
    // WEB_IDENTITY_HOSTS, comma separated).
    QStringList GetWebIdentityHosts() const;
    void SetWebIdentityHosts(const QStringList &hosts);

    // Settles DATACACHEDIR and rewrites MEDIACACHEDIR; run on creation.
    void InitDataSaveDir();

private:
    void keepMalformedFile() const;
    QVariant readLocked(const char *group, const char *key) const;
    void writeLocked(const char *group, const char *key, const QVariant &value);
    QString readString(const char *group, const char *key) const;
    int readInt(const char *group, const char *key, int def) const;
    bool readBool(const char *group, const char *key, bool def) const;
    void write(const char *group, const char *key, const QVariant &value, bool flush = false);

    Options m_options;
    mutable QMutex m_mutex;
    std::unique_ptr<QSettings> m_settings;
};

} // namespace OV
