#pragma once

#include <QString>
#include <QVector>

namespace OV {

// Which diagnostic files wait for the log uploader: the SQLite file "upload_info" in the
// log folder, shared with the uploader program. Used on one thread per process.
class LogUploadRecord final
{
public:
    enum FileType { RunLog = 4, CrashDump = 11, SystemCrashReport = 16 };

    struct UploadRecord
    {
        QString logType;
        QString createTime;
        QString platform;
        QString key;
        QString v1;
        QString v2;
        QString uid;
        QString userName;
        QString userPhoneNum;
        QString system;
        QString version;
        QString model;
        QString filePath;
        int flag = 0;
    };

    static QString tableName();
    static QString defaultConnectionName();

    // `databasePath` defaults to "<data folder>/log/upload_info".
    explicit LogUploadRecord(const QString &databasePath = QString(),
                             const QString &connectionName = defaultConnectionName());
    ~LogUploadRecord();
    LogUploadRecord(const LogUploadRecord &) = delete;
    LogUploadRecord &operator=(const LogUploadRecord &) = delete;

    QString databasePath() const { return m_databasePath; }
    bool isOpen() const { return m_open; }

    bool Init();
    void Close();

    void SetKey(const QString &key) { m_key = key; }
    void SetEnvName(const QString &env) { m_envName = env; }
    void SetVersion(const QString &version) { m_version = version; }
    void SetUserInfo(int uid, const QString &phone, const QString &userName);
    // Key, environment, version, user and course of `other`, for a second connection that
    // another thread opens on the same file.
    void CopySettingsFrom(const LogUploadRecord &other);

    bool AddFileRecord(const QString &filePath, int type, int flag);
    bool AddRecord(const UploadRecord &record);
    bool GetAllRecords(QVector<UploadRecord> &records) const;
    // Number of rows, and of those held back (flag 0), without reading them.
    bool CountRecords(int &rows, int &heldBack) const;
    void MarkAllUploadable();
    bool UpdateRecordFlag(const QString &filePath, int flag);
    bool UpdateRecordOrderId(const QString &filePath, const QString &courseId);
    // Rewrites the user columns of the rows of `filePath` from the current user defaults.
    bool UpdateRecordUser(const QString &filePath);
    bool DeleteRecord(const QString &filePath);

private:
    UploadRecord recordFor(const QString &filePath, int type, int flag) const;

    QString m_databasePath;
    QString m_connectionName;
    bool m_open = false;
    QString m_envName;
    QString m_version;
    QString m_key;
    int m_uid = 0;
    QString m_phone;
    QString m_userName;
    QString m_courseId;
};

} // namespace OV
