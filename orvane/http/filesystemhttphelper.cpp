/*
 * Turns cloud-disk operations into JSON POSTs and their answers into typed records handed out by
 * signal. An operation builds its body, passes it to post and connects the returned reply to a
 * slot; that slot reports a failed transfer or parses the body into a fresh record, emits it and
 * releases the reply. Parsing runs on converter lists that tie JSON keys to struct members, except
 * for folder listings, which readFSListing reads. Requests may overlap, since the one state they
 * share is deleteTaskCount, which has to be set before a batch of deletions starts.
 */
#include "orvane/http/filesystemhttphelper.h"

#include "orvane/common/currentusersession.h"
#include "orvane/common/serverconfig.h"
#include "orvane/http/filesystemhttpparts.h"
#include "orvane/http/httphelperbase.h"
#include "orvane/http/httpreply.h"
#include "orvane/http/httprequest.h"
#include "orvane/http/servicerequest.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace OV {

using FileSystemHttp::converters;
using FileSystemHttp::encodeFileUrls;

// The lists of the derived records leave out "code" and "msg", because parseRecord reads the head
// in a pass of its own. converters() runs each builder once and keeps the list, so a builder must
// not depend on anything that changes between replies.
template <>
void buildConverters<FSCommonResponse>(ConverterList<FSCommonResponse> &list)
{
    addResultCode(list, "code", &FSCommonResponse::code);
    addField(list, "msg", &FSCommonResponse::msg);
}

// Converter order differs from the declaration order: trans_zip_url comes ninth.
template <>
void buildConverters<FSFileResponse>(ConverterList<FSFileResponse> &list)
{
    addField(list, "fileurl", &FSFileResponse::fileurl);
    addField(list, "filepath", &FSFileResponse::filepath);
    addField(list, "transurl", &FSFileResponse::transurl);
    addField(list, "trans_status", &FSFileResponse::trans_status);
    addField(list, "create_time", &FSFileResponse::create_time);
    addField(list, "file_size", &FSFileResponse::file_size);
    addField(list, "upload_status", &FSFileResponse::upload_status);
    // The one signed number among the numeric fields here: a negative result code fits, while the
    // two statuses and create_time are quint32.
    addField(list, "trans_result_code", &FSFileResponse::trans_result_code);
    addField(list, "trans_zip_url", &FSFileResponse::trans_zip_url);
    addField(list, "public", &FSFileResponse::is_public);
}

template <>
void buildConverters<FSDirResponse>(ConverterList<FSDirResponse> &list)
{
    addField(list, "dir", &FSDirResponse::dir);
    addField(list, "create_time", &FSDirResponse::create_time);
    addField(list, "public", &FSDirResponse::is_public);
}

// slotCDResponse reads through readFSListing, which names these keys itself and in this order, so
// a new listing key has to be added there too. The order decides what survives a bad value: if an
// entry of "files" does not convert, the entries before it stay, while "dirs" and "public" keep
// their defaults.
template <>
void buildConverters<FSCDResponse>(ConverterList<FSCDResponse> &list)
{
    addField(list, "cd_dir", &FSCDResponse::cd_dir);
    addRepeatedMessage(list, "files", &FSCDResponse::files);
    addRepeatedMessage(list, "dirs", &FSCDResponse::dirs);
    addField(list, "public", &FSCDResponse::is_public);
}

template <>
void buildConverters<FSGetFileResponse>(ConverterList<FSGetFileResponse> &list)
{
    addNested(list, "file", &FSGetFileResponse::file);
}

template <>
void buildConverters<FSUploadFileResponse>(ConverterList<FSUploadFileResponse> &list)
{
    addField(list, "file_path", &FSUploadFileResponse::file_path);
}

namespace {

// The head and the record's own keys are two independent passes: a bad "code" does not
// keep the listing from being read, nor the other way round.
template <typename T>
void parseRecord(const QByteArray &body, T *out)
{
    // The cast picks the base part of the record, so T has to derive from FSCommonResponse. A head
    // that cannot be read leaves code at its initial -1, which callers can tell from the 0 of a
    // success.
    parseJson(body, converters<FSCommonResponse>(), static_cast<FSCommonResponse *>(out));
    parseJson(body, converters<T>(), out);
}

// Records that are nothing but a head need one pass; the general form would read the same keys
// twice. Slots with such records name FSCommonResponse explicitly, since a deduced
// FSDelDirResponse would ask for a converter list the header does not declare.
template <>
void parseRecord<FSCommonResponse>(const QByteArray &body, FSCommonResponse *out)
{
    parseJson(body, converters<FSCommonResponse>(), out);
}

void logFailure(const char *slot, const HttpReply *reply, bool withMsgLabel)
{
    if (withMsgLabel)
        qWarning().noquote() << slot << "error:" << reply->curlCode() << "msg:" << reply->errorString();
    else
        qWarning().noquote() << slot << "error:" << reply->curlCode() << reply->errorString();
}

} // namespace

FileSystemHttpHelper::FileSystemHttpHelper(QObject *parent)
    : QObject(parent)
{
    // A static initialiser runs once per process, however many helpers are created. Queued
    // connections, such as those across threads, can carry the shared records only after their
    // types are registered, so this happens before any helper can emit.
    static const bool registered = [] {
        qRegisterMetaType<QSharedPointer<FSCDResponse>>();
        qRegisterMetaType<QSharedPointer<FSGetFileResponse>>();
        qRegisterMetaType<QSharedPointer<FSDelDirResponse>>();
        qRegisterMetaType<QSharedPointer<FSDelFileResponse>>();
        qRegisterMetaType<QSharedPointer<FSCreateDirResponse>>();
        qRegisterMetaType<QSharedPointer<FSTransCodeResponse>>();
        qRegisterMetaType<QSharedPointer<FSCommonResponse>>();
        qRegisterMetaType<QSharedPointer<FSUploadFileResponse>>();
        return true;
    }();
    Q_UNUSED(registered)
}

// The endpoint is appended as it stands, with no slash put in between. The form changes only the
// white space of the body. QJsonObject keeps its keys sorted, so the order in a caller's braces is
// not the order sent: moveFile's body starts with "dest_path". Callers connect to the reply after
// this returns, so finished must not be emitted before then.
HttpReply *FileSystemHttpHelper::post(const char *endpoint, const QJsonObject &body, JsonForm form)
{
    const QString url = ServerConfig::instance().GetNetdiskApiUrl() + QLatin1String(endpoint);
    const QByteArray text = QJsonDocument(body).toJson(form == JsonForm::Indented ? QJsonDocument::Indented
                                                                                  : QJsonDocument::Compact);
    return postServiceRequest(withReplyPolicy(makeServiceRequest(url, text)), this);
}

void FileSystemHttpHelper::cd(const QString &dir)
{
    qInfo() << "cd " << " dir:" << dir;
    HttpReply *reply = post("cd", {{"cd_dir", dir}}, JsonForm::Indented);
    connect(reply, &HttpReply::finished, this, &FileSystemHttpHelper::slotCDResponse);
}

// Shares its slot and signals with cd. cdNetError does not say which folder failed, so a caller
// with several listings under way cannot match an error to its request.
void FileSystemHttpHelper::cdPublic(const QString &dir, bool isPublic)
{
    HttpReply *reply = post("cd_pc", {{"cd_dir", dir}, {"public", isPublic ? 1 : 0}}, JsonForm::Compact);
    connect(reply, &HttpReply::finished, this, &FileSystemHttpHelper::slotCDResponse);
}

void FileSystemHttpHelper::createDir(const QString &dir)
{
    qInfo() << "createDir" << " dir:" << dir;
    HttpReply *reply = post("create_dir", {{"create_dir", dir}}, JsonForm::Indented);
    connect(reply, &HttpReply::finished, this, &FileSystemHttpHelper::slotCreateDirResponse);
}

void FileSystemHttpHelper::delDir(const QString &path)
{
    qInfo() << "delDir" << " path:" << path;
    HttpReply *reply = post("del_dir", {{"del_dir", path}}, JsonForm::Indented);
    connect(reply, &HttpReply::finished, this, &FileSystemHttpHelper::slotDelDirResponse);
}

void FileSystemHttpHelper::delFile(const QString &path)
{
    qInfo() << "delFile" << " path:" << path;
    HttpReply *reply = post("del_file", {{"file_path", path}}, JsonForm::Indented);
    connect(reply, &HttpReply::finished, this, &FileSystemHttpHelper::slotDelFileResponse);
}

void FileSystemHttpHelper::fetchFile(const QString &path)
{
    // Without a session the call ends silently: neither fetchFileReply nor fetchFileNetError
    // follows, so a caller must not wait for one.
    const CurrentUserSession *user = CurrentUserSession::instance();
    if (!user)
        return;
    qInfo() << "fetchFile" << " path:" << path;
    // The key here is "filepath", while del_file and trans_code take "file_path".
    HttpReply *reply = post("get_file", {{"filepath", path}, {"biz_type", user->bizType()}}, JsonForm::Compact);
    connect(reply, &HttpReply::finished, this, &FileSystemHttpHelper::slotFetchFileResponse);
}

void FileSystemHttpHelper::moveFile(const QString &src, const QString &dest)
{
    const QJsonObject body{{"src_path", src}, {"dest_path", dest}};
    qDebug().noquote() << QJsonDocument(body).toJson(QJsonDocument::Compact);
    HttpReply *reply = post("move_file", body, JsonForm::Compact);
    connect(reply, &HttpReply::finished, this, &FileSystemHttpHelper::slotMoveFileResponse);
}

void FileSystemHttpHelper::transCode(const QString &path)
{
    qInfo() << "transCode" << " path:" << path;
    HttpReply *reply = post("trans_code", {{"file_path", path}}, JsonForm::Indented);
    connect(reply, &HttpReply::finished, this, &FileSystemHttpHelper::slotTransCodeResponse);
}

// Sends the name, MD5 and size, not the contents.
void FileSystemHttpHelper::uploadFile(const FSUploadFileRequest &request)
{
    qInfo() << "uploadFile" << " path:" << request.upload_dir << "name" << request.filename << "md5" << request.md5;
    HttpReply *reply = post("upload_file",
                            {{"upload_dir", request.upload_dir},
                             {"filename", request.filename},
                             {"md5", request.md5},
                             {"file_size", request.file_size}},
                            JsonForm::Indented);
    connect(reply, &HttpReply::finished, this, &FileSystemHttpHelper::slotUploadFileResponse);
}

void FileSystemHttpHelper::countDeletion()
{
    // Every outcome counts, so a batch with a failed item still finishes; the caller has
    // seen the failure signal for that item.
    if (deleteTaskCount <= 0)
        return;
    // Counted down before the signal, so a directly connected receiver may set the next batch's
    // count inside deleteTaskFinished. With a count of 2, the first reply leaves 1 and the second
    // reaches 0 and emits. Other deletions made through this helper during a batch count as well.
    --deleteTaskCount;
    if (deleteTaskCount == 0)
        emit deleteTaskFinished();
}

void FileSystemHttpHelper::slotCDResponse()
{
    // sender() is null when the slot is called directly instead of through a signal, hence the
    // check.
    auto *reply = qobject_cast<HttpReply *>(sender());
    if (!reply)
        return;
    if (reply->isFailed()) {
        logFailure("slotCDResponse", reply, true);
        emit cdNetError(reply->curlCode(), reply->errorString());
    } else {
        auto record = QSharedPointer<FSCDResponse>::create();
        // The listing is inflated first because readFSListing takes plain JSON. A body that is no
        // JSON leaves the record at its defaults, and cdReply still goes out with code -1, so
        // receivers have to check the code.
        readFSListing(gunzip(reply->data()), record.data());
        emit cdReply(record);
    }
    // Deferred, because the reply is still emitting finished while this slot runs.
    reply->deleteLater();
}

void FileSystemHttpHelper::slotFetchFileResponse()
{
    auto *reply = qobject_cast<HttpReply *>(sender());
    if (!reply)
        return;
    if (reply->isFailed()) {
        logFailure("slotFetchFileResponse", reply, true);
        emit fetchFileNetError(reply->curlCode(), reply->errorString());
    } else {
        auto record = QSharedPointer<FSGetFileResponse>::create();
        const QByteArray body = reply->data();
        qInfo().noquote() << "slotFetchFileResponse:" << loggableBody(*reply, body);
        parseRecord(body, record.data());
        // Done before the record is shared, so receivers see encoded URLs, as with listed files;
        // filepath stays as the service sent it.
        encodeFileUrls(&record->file);
        emit fetchFileReply(record);
    }
    reply->deleteLater();
}

void FileSystemHttpHelper::slotDelDirResponse()
{
    auto *reply = qobject_cast<HttpReply *>(sender());
    if (!reply)
        return;
    if (reply->isFailed()) {
        logFailure("slotDelDirResponse", reply, true);
        emit delDirNetError(reply->curlCode(), reply->errorString());
    } else {
        auto record = QSharedPointer<FSDelDirResponse>::create();
        const QByteArray body = reply->data();
        qInfo().noquote() << "slotDelDirResponse:" << loggableBody(*reply, body);
        parseRecord<FSCommonResponse>(body, record.data());
        emit delDirReply(record);
    }
    // Counted after the result signal, so a directly connected receiver has handled the last item
    // before deleteTaskFinished arrives.
    countDeletion();
    reply->deleteLater();
}

void FileSystemHttpHelper::slotDelFileResponse()
{
    auto *reply = qobject_cast<HttpReply *>(sender());
    if (!reply)
        return;
    // Only the transport decides here: an error page still reads as a reply (code -1).
    if (reply->curlCode() != 0) {
        logFailure("slotDelFileResponse", reply, true);
        emit delFileNetError(reply->curlCode(), reply->errorString());
    } else {
        auto record = QSharedPointer<FSDelFileResponse>::create();
        const QByteArray body = reply->data();
        qInfo().noquote() << "slotDelFileResponse:" << loggableBody(*reply, body);
        parseRecord<FSCommonResponse>(body, record.data());
        // The signal alone does not mean the file is gone; resp->code tells.
        emit delFileReply(record);
    }
    countDeletion();
    reply->deleteLater();
}

void FileSystemHttpHelper::slotCreateDirResponse()
{
    auto *reply = qobject_cast<HttpReply *>(sender());
    if (!reply)
        return;
    if (reply->isFailed()) {
        logFailure("slotCreateDirResponse", reply, true);
        emit createDirNetError(reply->curlCode(), reply->errorString());
    } else {
        auto record = QSharedPointer<FSCreateDirResponse>::create();
        const QByteArray body = reply->data();
        qInfo().noquote() << "slotCreateDirResponse:" << loggableBody(*reply, body);
        parseRecord<FSCommonResponse>(body, record.data());
        // A refusal by the service also arrives here, with its code in the record.
        emit createDirReply(record);
    }
    reply->deleteLater();
}

void FileSystemHttpHelper::slotTransCodeResponse()
{
    auto *reply = qobject_cast<HttpReply *>(sender());
    if (!reply)
        return;
    if (reply->isFailed()) {
        logFailure("slotTransCodeResponse", reply, false);
        emit transCodeNetError(reply->curlCode(), reply->errorString());
    } else {
        auto record = QSharedPointer<FSTransCodeResponse>::create();
        const QByteArray body = reply->data();
        qInfo().noquote() << "slotTransCodeResponse:" << loggableBody(*reply, body);
        parseRecord<FSCommonResponse>(body, record.data());
        emit transCodeReply(record);
    }
    reply->deleteLater();
}

void FileSystemHttpHelper::slotUploadFileResponse()
{
    auto *reply = qobject_cast<HttpReply *>(sender());
    if (!reply)
        return;
    if (reply->isFailed()) {
        // uploadFileNetError carries no details, so the code and text are kept in the log alone.
        logFailure("slotUploadFileResponse", reply, true);
        emit uploadFileNetError();
    } else {
        auto record = QSharedPointer<FSUploadFileResponse>::create();
        const QByteArray body = reply->data();
        qInfo().noquote() << "slotUploadFileResponse:" << loggableBody(*reply, body);
        parseRecord(body, record.data());
        emit uploadFileReply(record);
    }
    reply->deleteLater();
}

void FileSystemHttpHelper::slotMoveFileResponse()
{
    auto *reply = qobject_cast<HttpReply *>(sender());
    if (!reply)
        return;
    if (reply->isFailed()) {
        logFailure("slotMoveFileResponse", reply, false);
        emit moveFileNetError();
    } else {
        // A refused move (code not 0, or no readable code) is no success.
        FSCommonResponse head;
        // The head lives on the stack because moveFileReply carries no record. It starts at -1, so
        // a body without a readable code takes the refused branch below.
        parseRecord(reply->data(), &head);
        if (head.code == 0) {
            emit moveFileReply();
        } else {
            // The transfer itself worked, so the service's own code and message are logged instead
            // of the transport's.
            qWarning() << "slotMoveFileResponse refused, code:" << head.code << "msg:" << head.msg;
            emit moveFileNetError();
        }
    }
    reply->deleteLater();
}

} // namespace OV
