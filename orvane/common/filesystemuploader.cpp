/*
 * Wraps the C upload library in one object created on first use. instance() hands the library the
 * logged-in user's folder and identity, and does so again when the session's uid differs; the
 * first call needs a session, or it returns null. Uploads and cancels go straight to the library,
 * while progress comes back on the library's thread through a plain function that finds the object
 * in an atomic pointer and emits a signal.
 */
#include "orvane/common/filesystemuploader.h"

#include "orvane/common/currentusersession.h"
#include "orvane/common/serverconfig.h"
#include "sdk/ferrybox/ferrybox.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>

#include <atomic>
#include <map>

namespace OV {
namespace {

constexpr const char kTrackVersion[] = "2.0.2.13";

// Read by the library's thread in the progress callback; written on the GUI thread only
// before the callback is registered and after the library has stopped.
std::atomic<FileSystemUploader *> s_uploader{nullptr};

QString &configFolderOverride()
{
    static QString folder;
    return folder;
}

QString configFolder()
{
    const QString folder = configFolderOverride();
    return folder.isEmpty() ? QCoreApplication::applicationDirPath() : folder;
}

ServerConfig environment()
{
    // An override moves the server settings along with the library's folder: they come from the
    // "config" file inside it instead of the process's ServerConfig.
    if (configFolderOverride().isEmpty())
        return ServerConfig::instance();
    return ServerConfig::fromConfigFile(QDir(configFolderOverride()).filePath(QStringLiteral("config")));
}

std::string utf8(const QString &text)
{
    return text.toUtf8().toStdString();
}

// The user's folder is named after the account (a phone number), which stays out of the log.
QString loggableFolder(const QString &folder)
{
    const QFileInfo info(folder);
    return QDir::cleanPath(info.path()) + QStringLiteral("/<user>");
}

void onProgress(const char *filePath, int progress, void *)
{
    FileSystemUploader *uploader = s_uploader.load();
    if (!uploader || !filePath)
        return;
    // Emitted on the library's thread, so receivers living on the GUI thread need a queued
    // connection, which Qt's default type picks by itself.
    emit uploader->signal_fileUploadProgress(QString::fromUtf8(filePath), progress);
}

} // namespace

FileSystemUploader::FileSystemUploader(QObject *parent)
    : QObject(parent)
{
}

FileSystemUploader::~FileSystemUploader()
{
    // No callback arrives once this returns.
    destroy_upload_sdk();
}

FileSystemUploader *FileSystemUploader::instance()
{
    FileSystemUploader *uploader = s_uploader.load();
    CurrentUserSession *user = CurrentUserSession::instance();
    if (uploader) {
        // With nobody logged in the existing object is kept, so callers can still reach it to
        // cancel an upload.
        if (!user || user->uid() == uploader->m_uid)
            return uploader;
        qInfo() << "upload sdk initialised again for another user";
        if (uploader->init()) {
            emit uploader->reinitialised();
            return uploader;
        }
        // After a failed second init the next call starts from nothing; pointers that callers kept
        // are dangling from here on.
        destroyInstance();
        return nullptr;
    }
    auto *created = new FileSystemUploader;
    // Stored first: the library may report as soon as it is registered.
    s_uploader.store(created);
    // The callback is registered only when init() succeeds, so after a failure here none can be
    // using the pointer being cleared.
    if (!created->init()) {
        s_uploader.store(nullptr);
        delete created;
        return nullptr;
    }
    return created;
}

bool FileSystemUploader::exists()
{
    return s_uploader.load() != nullptr;
}

void FileSystemUploader::destroyInstance()
{
    FileSystemUploader *uploader = s_uploader.load();
    delete uploader; // stops the library first
    // Cleared last, because a callback may load the pointer until the destructor has stopped the
    // library.
    s_uploader.store(nullptr);
}

void FileSystemUploader::setConfigFolder(const QString &folder)
{
    configFolderOverride() = folder;
}

bool FileSystemUploader::init()
{
    CurrentUserSession *user = CurrentUserSession::instance();
    if (!user) {
        qCritical() << "init upload sdk failed, user config not created";
        return false;
    }
    const QString uploadDir = user->userDataDir();
    const QString configDir = configFolder();
    TrackInfo track;
    track.version = kTrackVersion;
    track.uid = user->uid();
    track.account = utf8(user->account());
    const std::string env = utf8(environment().GetNetdiskUploadEnv());
    const bool ready = init_upload_sdk(utf8(uploadDir), utf8(configDir), &track, env.c_str());
    qInfo() << "upload_dir" << loggableFolder(uploadDir) << "config_dir" << configDir << "init_upload_sdk result"
            << ready;
    m_ready = ready;
    // This is the uid instance() compares with the session's to decide whether the library must be
    // initialised again.
    m_uid = ready ? user->uid() : 0;
    if (ready)
        register_progress(onProgress, nullptr);
    return ready;
}

QString FileSystemUploader::fileKeyFor(const QString &netPath)
{
    // Flattens the cloud path on a copy, so "/a/b.pdf" becomes "_a_b.pdf" and the caller's string
    // stays as it was.
    return QString(netPath).replace(QLatin1Char('/'), QLatin1Char('_'));
}

bool FileSystemUploader::upload(const std::string &uidText, const UploadFileInfoItem &item)
{
    CurrentUserSession *user = CurrentUserSession::instance();
    const ServerConfig env = environment();
    // The uid text comes from the caller, while the account comes from the session and is sent
    // empty when nobody is logged in.
    FerryboxHeaders headers{
        {"X-Key-Biz", "orVane"},
        {"X-Key-Uid", uidText},
        {"X-Key-Filekey", utf8(fileKeyFor(item.net_path))},
        {"X-File-Type", "7"},
        {"Forward-Service-Name", utf8(env.GetNetdiskServiceName())},
        {"X-Mervik-Uid", uidText},
        {"X-Mervik-Md5", utf8(item.md5)},
        {"X-Mervik-Filepath", utf8(item.net_path)},
        {"X-Mervik-Filesize", std::to_string(item.file_size)},
        {"X-Status-Notify", "1"},
        {"X-Key-Telephone", user ? utf8(user->account()) : std::string()},
    };
    // The raw result is kept because the return value only tells accepted from not accepted. The
    // UTF-8 path is a temporary that lives until this statement ends.
    m_lastUploadResult = upload_file(item.local_path.toUtf8().constData(), headers);
    return m_lastUploadResult == kFerryboxAccepted;
}

bool FileSystemUploader::cancel(const QString &localPath)
{
    // The local path alone names the upload, so it should be the text given to upload() as
    // local_path.
    return cancel_upload(localPath.toUtf8().constData()) != 0;
}

} // namespace OV
