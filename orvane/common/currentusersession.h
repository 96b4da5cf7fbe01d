#pragma once

#include <QString>

class QUrl;

namespace OV {

struct LoginResponse;

// The logged-in user: identity, token, role values from the login reply and the user's
// folders. At most one record exists; readers call instance() each time and test for null.
// GUI thread only.
class CurrentUserSession final
{
public:
    static CurrentUserSession *instance();
    // Creates the record for `account` unless one exists.
    static void create(const QString &account);
    // Creates the record from the reply's account unless one exists, then takes the
    // reply's uid, token, photo, nick name and role values.
    static void initFromLogin(const LoginResponse &reply);
    static void destroy();

    // The temporary folder + separator + the URL's decoded file name; empty when nobody is
    // logged in, the URL is empty, or the name is not a plain file name.
    static QString tempFilePathFor(const QUrl &url);
    // The temporary folder + separator + the URL's cache name (FileUtility::CacheFileNameForUrl),
    // so two pictures with the same file name from different URLs stay apart; empty when
    // nobody is logged in or the URL is empty.
    static QString cacheFilePathFor(const QString &url);

    CurrentUserSession(const CurrentUserSession &) = delete;
    CurrentUserSession &operator=(const CurrentUserSession &) = delete;

    QString account() const { return m_account; }
    int uid() const { return m_uid; }
    QString token() const { return m_token; }
    QString nickName() const { return m_nickName; }
    QString photoUrl() const { return m_photoUrl; }
    int bizRole() const { return m_bizRole; }
    int bizType() const { return m_bizType; }
    int monitor() const { return m_monitor; }
    QString userDataDir() const { return m_userDataDir; }
    // With a trailing separator.
    QString coursewareCacheDir() const;
    QString replayDir() const { return m_replayDir; }
    QString tempDir() const { return m_tempDir; }

    void setAccount(const QString &account) { m_account = account; }
    void setUid(int uid) { m_uid = uid; }
    void setToken(const QString &token) { m_token = token; }
    void setNickName(const QString &name) { m_nickName = name; }
    void setPhotoUrl(const QString &url) { m_photoUrl = url; }
    void setBizRole(int role) { m_bizRole = role; }
    void setBizType(int type) { m_bizType = type; }
    void setMonitor(int monitor) { m_monitor = monitor; }

    // The account as one folder name: separators and dot names cannot leave the parent.
    static QString folderNameFor(const QString &account);
    // The per-user data folder of an account, without making a record or the folder.
    static QString userDataDirFor(const QString &account);

private:
    explicit CurrentUserSession(const QString &account);

    QString m_userDataDir;
    QString m_account;
    int m_uid = 0;
    QString m_token;
    QString m_photoUrl;
    QString m_nickName;
    int m_bizRole = 0;
    int m_bizType = 0;
    QString m_coursewareCacheDir;
    QString m_replayDir;
    QString m_tempDir;
    int m_monitor = 0;
};

} // namespace OV
