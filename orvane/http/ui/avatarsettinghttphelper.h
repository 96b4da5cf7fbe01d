#pragma once

#include "orvane/http/replypolicy.h"

#include <QByteArray>
#include <QMetaType>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QVector>

namespace OV {

class HttpReply;

struct UploadAvatarResponse
{
    int code = -1;
    QString msg;
    QString error_text;
    QString url;
};

struct UpdateNickResponse
{
    int code = -1;
    QString msg;
    QString error_text;
};

struct UserBasicInfo
{
    unsigned int uid = 0;
    QString photo_url;
    QString nick_name;
};

struct UserInfoResponse
{
    int code = -1;
    QString msg;
    QString error_text;
    QVector<UserBasicInfo> infos;
};

// The "X-Key-Filekey" value of an avatar upload: "avatar_", the MD5 of the bytes in
// lower-case hex, a point and the file's suffix as written.
QString avatarFileKey(const QString &filePath, const QByteArray &data);

// Profile requests to the user service: avatar upload, nick name change and the public
// profile of a list of users.
class AvatarSettingHttpHelper final : public QObject, public ReplyPolicyHolder
{
    Q_OBJECT
    Q_DISABLE_COPY(AvatarSettingHttpHelper)

public:
    explicit AvatarSettingHttpHelper(QObject *parent = nullptr);

    void UploadAvatar(const QString &filePath, const QByteArray &data);
    void UpdateNickName(const QString &nickName);
    void fetchUserInfo(const QVector<unsigned int> &uids);

signals:
    void signal_uploadAvatarResponse(QSharedPointer<OV::UploadAvatarResponse> resp, QString filePath);
    void signal_uploadAvatarNetError(int code, QString msg);
    void signal_updateNicknameResponse(QSharedPointer<OV::UpdateNickResponse> resp, QString nickName);
    void signal_updateNicknameNetError(int code, QString msg);
    void signal_fetchUserInfoResponse(QSharedPointer<OV::UserInfoResponse> resp);
    void signal_fetchUserInfoNetError(int code, QString msg);

public slots:
    void slotFetchUserInfoResponse();

private:
    void onUploadReply(HttpReply *reply, const QString &filePath);
    void onNickNameReply(HttpReply *reply, const QString &nickName);
};

} // namespace OV

Q_DECLARE_METATYPE(QSharedPointer<OV::UploadAvatarResponse>)
Q_DECLARE_METATYPE(QSharedPointer<OV::UpdateNickResponse>)
Q_DECLARE_METATYPE(QSharedPointer<OV::UserInfoResponse>)
