#pragma once

#include "orvane/http/jsonconverter.h"
#include "orvane/http/replypolicy.h"

#include <QMetaType>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QVector>

namespace OV {

class HttpReply;

// The head of every cloud-disk reply. The service's own codes travel here; callers decide
// what they mean.
struct FSCommonResponse
{
    int code = -1;
    QString msg;
};

struct FSCreateDirResponse : FSCommonResponse {};
struct FSDelDirResponse : FSCommonResponse {};
struct FSDelFileResponse : FSCommonResponse {};
struct FSTransCodeResponse : FSCommonResponse {};

// One file of the cloud disk. `is_public` is the reply's "public".
struct FSFileResponse
{
    QString fileurl;
    QString filepath;
    QString transurl;
    QString trans_zip_url;
    quint32 trans_status = 0;
    quint32 create_time = 0; // seconds since 1970-01-01 UTC
    qint64 file_size = 0;    // bytes; 64 bits, files of 2 GiB and more exist
    quint32 upload_status = 0;
    int trans_result_code = 0;
    bool is_public = false;
};

// One folder; note the signed create_time against the unsigned one of a file.
struct FSDirResponse
{
    QString dir;
    int create_time = 0;
    bool is_public = false;
};

// The listing of one folder.
struct FSCDResponse : FSCommonResponse
{
    QString cd_dir;
    QVector<FSFileResponse> files;
    QVector<FSDirResponse> dirs;
    bool is_public = false;
};

struct FSGetFileResponse : FSCommonResponse
{
    FSFileResponse file;
};

struct FSUploadFileResponse : FSCommonResponse
{
    QString file_path; // where the service registered the file
};

struct FSUploadFileRequest
{
    QString upload_dir;
    QString filename;
    QString md5; // hexadecimal MD5 of the contents
    qint64 file_size = 0;
};

template <> void buildConverters<FSCommonResponse>(ConverterList<FSCommonResponse> &list);
template <> void buildConverters<FSFileResponse>(ConverterList<FSFileResponse> &list);
template <> void buildConverters<FSDirResponse>(ConverterList<FSDirResponse> &list);
template <> void buildConverters<FSCDResponse>(ConverterList<FSCDResponse> &list);
template <> void buildConverters<FSGetFileResponse>(ConverterList<FSGetFileResponse> &list);
template <> void buildConverters<FSUploadFileResponse>(ConverterList<FSUploadFileResponse> &list);

// Reads a listing body (already inflated) the way the listing slot does: head, own keys,
// then the file URLs re-encoded (filesystemlisting.cpp).
void readFSListing(const QByteArray &body, FSCDResponse *out);

// Client of the cloud-disk service: one JSON POST per operation, one typed record per reply.
class FileSystemHttpHelper final : public QObject, public ReplyPolicyHolder
{
    Q_OBJECT
    Q_DISABLE_COPY(FileSystemHttpHelper)

public:
    explicit FileSystemHttpHelper(QObject *parent = nullptr);

    // Deletions still awaited in the current batch: the caller sets it before a batch;
    // every deletion reply counts it down, failed or not, and the last one emits
    // deleteTaskFinished.
    int deleteTaskCount = 0;

    void cd(const QString &dir);
    void cdPublic(const QString &dir, bool isPublic);
    void createDir(const QString &dir);
    void delDir(const QString &path);
    void delFile(const QString &path);
    // Sends nothing while nobody is logged in.
    void fetchFile(const QString &path);
    void moveFile(const QString &src, const QString &dest);
    void transCode(const QString &path);
    void uploadFile(const FSUploadFileRequest &request);

signals:
    void cdReply(QSharedPointer<OV::FSCDResponse> resp);
    void cdNetError(int code, QString msg);
    void fetchFileReply(QSharedPointer<OV::FSGetFileResponse> resp);
    void fetchFileNetError(int code, QString msg);
    void delDirReply(QSharedPointer<OV::FSDelDirResponse> resp);
    void delDirNetError(int code, QString msg);
    void delFileReply(QSharedPointer<OV::FSDelFileResponse> resp);
    void delFileNetError(int code, QString msg);
    void createDirReply(QSharedPointer<OV::FSCreateDirResponse> resp);
    void createDirNetError(int code, QString msg);
    void transCodeReply(QSharedPointer<OV::FSTransCodeResponse> resp);
    void transCodeNetError(int code, QString msg);
    void commonReply(QSharedPointer<OV::FSCommonResponse> resp);
    void uploadFileReply(QSharedPointer<OV::FSUploadFileResponse> resp);
    void uploadFileNetError();
    void deleteTaskFinished();
    void moveFileReply();
    // The transfer failed, or the service answered with a code other than 0.
    void moveFileNetError();

private slots:
    void slotCDResponse();
    void slotFetchFileResponse();
    void slotDelDirResponse();
    void slotDelFileResponse();
    void slotCreateDirResponse();
    void slotTransCodeResponse();
    void slotUploadFileResponse();
    void slotMoveFileResponse();

private:
    enum class JsonForm { Indented, Compact };
    HttpReply *post(const char *endpoint, const QJsonObject &body, JsonForm form);
    void countDeletion();
};

} // namespace OV

Q_DECLARE_METATYPE(QSharedPointer<OV::FSCDResponse>)
Q_DECLARE_METATYPE(QSharedPointer<OV::FSGetFileResponse>)
Q_DECLARE_METATYPE(QSharedPointer<OV::FSDelDirResponse>)
Q_DECLARE_METATYPE(QSharedPointer<OV::FSDelFileResponse>)
Q_DECLARE_METATYPE(QSharedPointer<OV::FSCreateDirResponse>)
Q_DECLARE_METATYPE(QSharedPointer<OV::FSTransCodeResponse>)
Q_DECLARE_METATYPE(QSharedPointer<OV::FSCommonResponse>)
Q_DECLARE_METATYPE(QSharedPointer<OV::FSUploadFileResponse>)
