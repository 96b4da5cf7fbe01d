/*
 * Keeps the list of files being uploaded to cloud folders as a Qt table model and takes each row
 * from local checks, through registration with the server, to the transfer itself. addFile()
 * checks a file and registerItem() announces its name, MD5 and size; the reply then finishes the
 * row, rejects it or leads to startUpload(). Progress comes back by local path and is matched
 * through m_inFlight, which holds one row per path, while other rows for the same file wait in
 * m_pending. m_rows owns the items and the other two containers only borrow them. Replies find
 * their row by net path, because row numbers shift as files are added and removed.
 */
#include "orvane/mainwindow/filesystem/filesystemuploadtablemodel.h"

#include "base/fileutility.h"
#include "base/locale.h"
#include "orvane/common/currentusersession.h"
#include "orvane/common/protocol/vocabulary.h"
#include "orvane/http/filesystemhttphelper.h"
#include "orvane/mainwindow/filesystem/filesystemitem.h"

#include <QColor>
#include <QDebug>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QRegularExpression>

namespace OV {
namespace {

constexpr qint64 kPptLimit = 31457280;   // 30 MiB
constexpr qint64 kFileLimit = 104857600; // 100 MiB
// Counted in UTF-16 units with the suffix included: 50 passes and 51 fails, and a character
// outside the basic plane, such as an emoji, counts as two.
constexpr int kNameLimit = 50;

QString uploadText(const char *key)
{
    return Locale::instance().GetStringFromID(QString::fromLatin1(key));
}

bool hasForbiddenCharacter(const QString &name)
{
    // These are the characters Windows refuses in file names; other systems allow most of them, so
    // a local file can carry one. Being static, the string needs no capture in the lambda.
    static const QString forbidden = QStringLiteral("\\/:*?\"<>|");
    return std::any_of(name.begin(), name.end(), [](QChar c) { return forbidden.contains(c); });
}

QString suffixOf(const QString &name)
{
    // Only the last dot counts: "a.tar.gz" gives "gz", ".png" gives "png", and "name." gives an
    // empty suffix just as a name without a dot does.
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot + 1);
}

std::string uidText()
{
    CurrentUserSession *user = CurrentUserSession::instance();
    // The cast makes the number unsigned, so an id of -1 would read 4294967295. Without a session
    // the text is empty.
    return user ? std::to_string(static_cast<unsigned int>(user->uid())) : std::string();
}

} // namespace

FileSystemUploadTableModel *FileSystemUploadTableModel::instance()
{
    static FileSystemUploadTableModel model;
    // The second static makes the connections once, after the constructor has returned. Nothing
    // called from there may call instance() again, since re-entering the initialisation of a
    // static is undefined.
    static const bool connected = (model.createConnections(), true);
    Q_UNUSED(connected);
    return &model;
}

FileSystemUploadTableModel::FileSystemUploadTableModel()
{
    // Registered under the spelling used in signal signatures, so that queued connections can
    // carry the pointer.
    qRegisterMetaType<const OV::UploadFileInfoItem *>("const OV::UploadFileInfoItem*");
}

FileSystemUploadTableModel::~FileSystemUploadTableModel()
{
    qDeleteAll(m_rows);
}

void FileSystemUploadTableModel::createConnections()
{
    // A miss is only logged, because startUpload() and remove() ask connectedUploader() again.
    if (!connectedUploader())
        qCritical() << "FileSystemHttpHelper::uploadFileReply connect filesystem uploader signal failed!";
}

// Connects to the uploader the first time there is one (nobody may be logged in when the
// list is made), so progress reaches the rows from then on.
FileSystemUploader *FileSystemUploadTableModel::connectedUploader()
{
    FileSystemUploader *uploader = FileSystemUploader::instance();
    // The comparison keeps later calls from connecting the same uploader again, which would
    // deliver each progress step twice.
    if (uploader && uploader != m_uploader) {
        m_uploader = uploader;
        connect(uploader, &FileSystemUploader::signal_fileUploadProgress, this,
                &FileSystemUploadTableModel::updateProgressByLocalPath);
        connect(uploader, &FileSystemUploader::reinitialised, this,
                &FileSystemUploadTableModel::onUploaderReinitialised);
    }
    return uploader;
}

// Returns the first failing check, so the order decides which error the user sees. The size is
// written before the first return and is therefore set for refused files too.
int FileSystemUploadTableModel::checkFile(const QString &localPath, qint64 *size)
{
    const QFileInfo info(localPath);
    const QString name = info.fileName();
    const qint64 bytes = info.isDir() ? 0 : info.size();
    if (size)
        *size = bytes;
    if (name.size() > kNameLimit)
        return NameTooLong;
    if (!info.isReadable())
        return ReadError;
    // Has to come before the empty-file test: a folder's size was set to 0 above, so it would
    // otherwise be reported as EmptyFile.
    if (info.isDir())
        return IsFolder;
    if (bytes == 0)
        return EmptyFile;
    // The lower limit goes first, so a 120 MiB presentation reports PptOver30M and not Over100M.
    // Both limits are exclusive: a presentation of exactly 31457280 bytes is refused.
    if (bytes >= kPptLimit && fileKindFromPath(localPath) == FileKindPPT)
        return PptOver30M;
    if (bytes >= kFileLimit)
        return Over100M;
    if (coursewareTypeFromSuffix(suffixOf(name)) == CoursewareOther)
        return InvalidType;
    if (hasForbiddenCharacter(name))
        return InvalidCharacter;
    return NoError;
}

void FileSystemUploadTableModel::resetItem(UploadFileInfoItem *item, const QString &localPath)
{
    // retry() passes the item's own local_path, so this may be a self-assignment, which QString
    // handles.
    item->local_path = localPath;
    item->finished = false;
    item->progress = 0;
    item->error_code = checkFile(localPath, &item->file_size);
    // valid is true exactly when error_code is NoError. Code that sets an error must clear valid
    // as well, since the upload steps test valid while data() shows the error.
    item->valid = item->error_code == NoError;
}

void FileSystemUploadTableModel::addFile(const QString &targetDir, const QString &localPath)
{
    const QFileInfo info(localPath);
    if (!info.exists()) {
        qWarning() << "upload list: no such file, not added:" << info.fileName();
        return;
    }
    // Joined without a separator, so targetDir must end in a slash: "/docs/" and "a.pdf" give
    // "/docs/a.pdf", but "/docs" would give "/docsa.pdf".
    const QString netPath = targetDir + info.fileName();
    beginResetModel();
    const int row = rowOfNetPath(netPath);
    if (row < 0) {
        auto *item = new UploadFileInfoItem;
        item->net_path = netPath;
        resetItem(item, localPath);
        // Newest first, and refused files are listed too so that their error can be shown. The row
        // has to be in the list before registration, because the reply looks it up there.
        m_rows.prepend(item);
        if (item->valid)
            registerItem(item);
    } else {
        UploadFileInfoItem *item = m_rows.at(row);
        // A row still under way is left alone.
        if (item->finished || !item->valid) {
            resetItem(item, localPath);
            if (item->valid)
                registerItem(item);
        }
    }
    endResetModel();
}

void FileSystemUploadTableModel::registerItem(UploadFileInfoItem *item)
{
    FSUploadFileRequest request;
    // "/docs/a.pdf" has its last slash at 5 and splits into "/docs" and "a.pdf". For "/a.pdf" the
    // slash is at 0 and left(0) would be empty, so the root is named explicitly.
    const int slash = item->net_path.lastIndexOf(QLatin1Char('/'));
    request.upload_dir = slash > 0 ? item->net_path.left(slash) : QStringLiteral("/");
    request.filename = item->net_path.mid(slash + 1);
    request.md5 = FileUtility::GetFileMd5(item->local_path);
    request.file_size = item->file_size;
    item->md5 = request.md5;

    // One client per registration; the reply is matched to the row it was sent for.
    auto *client = new FileSystemHttpHelper(this);
    // The lambdas capture a copy of the path and not the item, which may have been removed and
    // deleted before the reply arrives.
    const QString netPath = item->net_path;
    connect(client, &FileSystemHttpHelper::uploadFileReply, this,
            [this, client, netPath](QSharedPointer<FSUploadFileResponse> resp) {
                // Deferred, because the client is still emitting the signal that runs this lambda.
                client->deleteLater();
                if (!resp) {
                    onUploadFileNetError(netPath);
                    return;
                }
                handleReply(netPath, *resp);
            });
    connect(client, &FileSystemHttpHelper::uploadFileNetError, this, [this, client, netPath] {
        client->deleteLater();
        onUploadFileNetError(netPath);
    });
    client->uploadFile(request);
}

void FileSystemUploadTableModel::onUploadFileReply(QSharedPointer<FSUploadFileResponse> resp)
{
    // Relies on the path named in the reply, whereas the lambda in registerItem() uses the path
    // the request was sent for.
    if (resp)
        handleReply(resp->file_path, *resp);
    // sender() is null when this is called directly and not through a signal; the cast then gives
    // null and nothing is deleted.
    if (auto *client = qobject_cast<FileSystemHttpHelper *>(sender()))
        client->deleteLater();
}

void FileSystemUploadTableModel::handleReply(const QString &netPath, const FSUploadFileResponse &resp)
{
    qInfo() << "FileSystemHttpHelper::uploadFileReply, code: " << resp.code << ", path: " << resp.file_path;
    const int row = rowOfNetPath(netPath);
    if (row < 0) {
        qCritical() << "FileSystemHttpHelper::uploadFileReply, upload item not found," << netPath;
        return;
    }
    UploadFileInfoItem *item = m_rows.at(row);
    if (!item->valid || item->finished)
        return; // removed and added again, or answered twice
    if (resp.code == 0) {
        qInfo() << "FileSystemHttpHelper::uploadFileReply, upload item already in server," << netPath;
        // Nothing is transferred, so the row goes straight to 100 without entering m_inFlight, and
        // no transferEnded() is needed.
        setProgress(item, 100);
    } else if (resp.code == 35) {
        if (item->error_code == NoError) {
            item->error_code = NameRejected;
            item->valid = false;
        }
        qInfo() << "FileSystemHttpHelper::uploadFileReply, item rejected, " << netPath;
        signalColumns(StatusColumn, ActionColumn);
    } else if (resp.code < 0) {
        // An unreadable reply is no request to transfer.
        failTransfer(item, "unreadable registration reply");
    } else {
        qInfo() << "FileSystemHttpHelper::uploadFileReply, start upload item, " << netPath;
        startUpload(item);
    }
}

void FileSystemUploadTableModel::onUploadFileNetError(const QString &netPath)
{
    const int row = rowOfNetPath(netPath);
    if (row < 0)
        return;
    UploadFileInfoItem *item = m_rows.at(row);
    item->error_code = NetError;
    item->valid = false;
    // The action column is included because a NetError row offers a retry where it offered
    // deletion before.
    signalColumns(StatusColumn, ActionColumn);
}

void FileSystemUploadTableModel::startUpload(UploadFileInfoItem *item)
{
    // Without a session the row stays valid at its current progress; at 0 it goes on showing the
    // waiting text.
    if (!CurrentUserSession::instance())
        return;
    if (!item->valid) {
        qInfo() << "start upload failed for invaild item :" << errorText(item->error_code);
        return;
    }
    FileSystemUploader *uploader = connectedUploader();
    if (!uploader)
        return; // keeps waiting
    // Progress reports name only the local path, so two simultaneous transfers of one file, say to
    // two folders, couldn't be told apart.
    if (m_inFlight.contains(item->local_path)) {
        // The same file is on its way for another row: this one follows when it ends.
        if (m_inFlight.value(item->local_path) != item && !m_pending.contains(item))
            m_pending.append(item);
        return;
    }
    if (uploader->upload(uidText(), *item)) {
        // Entered only after the library accepts the file, so a refused one doesn't occupy its
        // path.
        m_inFlight.insert(item->local_path, item);
        return;
    }
    qWarning() << "upload library refused the file, result" << uploader->lastUploadResult();
    failTransfer(item, "refused by the upload library");
}

// Marks the row as failed and stops it from waiting, but leaves m_inFlight alone: a caller whose
// transfer was running has to release the path itself.
void FileSystemUploadTableModel::failTransfer(UploadFileInfoItem *item, const char *why)
{
    qWarning() << "upload failed:" << why << item->net_path;
    item->error_code = NetError;
    item->valid = false;
    m_pending.removeAll(item);
    signalColumns(BarColumn, ActionColumn);
}

void FileSystemUploadTableModel::transferEnded(const QString &localPath)
{
    // Must come first, or startUpload() would find the path still taken and put the waiting row
    // back into m_pending.
    m_inFlight.remove(localPath);
    for (int i = 0; i < m_pending.size(); ++i) {
        UploadFileInfoItem *next = m_pending.at(i);
        if (next->local_path == localPath) {
            // Taken out before the start, because startUpload() can change m_pending itself. The
            // return then leaves the loop, so it doesn't continue over a changed list, and at most
            // one waiting row is started.
            m_pending.removeAt(i);
            startUpload(next);
            return;
        }
    }
}

void FileSystemUploadTableModel::onUploaderReinitialised()
{
    // Another user: the library dropped what it was sending.
    const auto inFlight = m_inFlight;
    // Cleared before the rows are failed, so that none of them still counts as transferring when
    // the views are told; the loop runs over the copy.
    m_inFlight.clear();
    for (UploadFileInfoItem *item : inFlight)
        failTransfer(item, "upload library set up again");
    // Sets the fields directly because failTransfer() removes the item from m_pending, which would
    // alter the list during this loop.
    for (UploadFileInfoItem *item : qAsConst(m_pending)) {
        item->error_code = NetError;
        item->valid = false;
    }
    m_pending.clear();
    signalColumns(BarColumn, ActionColumn);
}

void FileSystemUploadTableModel::updateProgressByLocalPath(const QString &filePath, int ratio)
{
    if (filePath.isEmpty())
        return;
    // value() gives null for an unknown path, so late reports for a cancelled or ended transfer
    // are dropped.
    UploadFileInfoItem *item = m_inFlight.value(filePath);
    if (!item || !item->valid || item->finished)
        return;
    if (ratio < 0) {
        // The library gave up: the row offers a retry instead of waiting for good.
        failTransfer(item, "transfer stopped by the upload library");
        // Called after the row is marked invalid; it frees the path and starts the next row
        // waiting for the same file.
        transferEnded(filePath);
        return;
    }
    // The cut matters because setProgress() finishes a row only at exactly 100: a ratio of 103
    // would otherwise leave it unfinished.
    setProgress(item, qMin(ratio, 100));
    if (item->finished)
        transferEnded(filePath);
}

void FileSystemUploadTableModel::setProgress(UploadFileInfoItem *item, int progress)
{
    // Besides saving repaints, this keeps a repeated 100 from announcing the same row as finished
    // twice.
    if (progress == item->progress)
        return;
    item->progress = progress;
    if (progress == 100) {
        // Set before the signals, so that allFinished() already counts this row.
        item->finished = true;
        emit oneTaskFinished(item);
        if (allFinished())
            emit allTaskFinished();
    }
    signalColumns(BarColumn, StatusColumn);
}

void FileSystemUploadTableModel::remove(int row)
{
    if (row < 0 || row >= m_rows.size())
        return;
    beginResetModel();
    UploadFileInfoItem *item = m_rows.at(row);
    bool taken = true;
    // Only the row that holds the path has a transfer to cancel; a row waiting for the same file
    // must not stop the other's upload.
    if (item->valid && m_inFlight.value(item->local_path) == item) {
        FileSystemUploader *uploader = connectedUploader();
        // A nonzero result from cancel() means failure, and the row then stays in the list. With
        // no uploader there is nothing to cancel, and removal goes ahead.
        if (uploader && uploader->cancel(item->local_path)) {
            qCritical() << "cancel upload failed :" << item->local_path;
            taken = false;
        } else {
            transferEnded(item->local_path);
        }
    }
    if (taken) {
        // m_pending only borrows the pointer, so it has to let go before the delete. The net path
        // is copied below for the same reason: the signal needs it after the item is gone.
        m_pending.removeAll(item);
        m_rows.removeAt(row);
        const QString netPath = item->net_path;
        delete item;
        emit oneTaskRemoved(netPath);
        if (allFinished())
            emit allTaskFinished();
    }
    endResetModel();
}

void FileSystemUploadTableModel::retry(int row)
{
    UploadFileInfoItem *item = itemAt(row);
    // Accepts failed and finished rows; one that is waiting or under way is refused, so it isn't
    // registered twice.
    if (!item || (item->valid && !item->finished))
        return;
    // The file is checked anew, as it may have changed on disk: a NetError row whose file has
    // since been deleted comes back as ReadError.
    resetItem(item, item->local_path);
    if (item->valid)
        registerItem(item);
}

bool FileSystemUploadTableModel::allFinished() const
{
    // A failed row keeps this false until it is retried or removed. An empty list gives true, so
    // removing the last row also emits allTaskFinished().
    return std::all_of(m_rows.begin(), m_rows.end(),
                       [](const UploadFileInfoItem *item) { return item->valid && item->finished; });
}

UploadFileInfoItem *FileSystemUploadTableModel::itemAt(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows.at(row) : nullptr;
}

// addFile() reuses the row of a path already listed, so at most one row can match. The comparison
// is case-sensitive.
int FileSystemUploadTableModel::rowOfNetPath(const QString &netPath) const
{
    for (int row = 0; row < m_rows.size(); ++row) {
        if (m_rows.at(row)->net_path == netPath)
            return row;
    }
    return -1;
}

bool FileSystemUploadTableModel::isTransferring(const UploadFileInfoItem *item) const
{
    // False for a row in m_pending, whose path is held by another item.
    return item && m_inFlight.value(item->local_path) == item;
}

void FileSystemUploadTableModel::signalColumns(int first, int last)
{
    // Covers every row because the callers hold an item and not its row number. An empty list has
    // no last row to build an index from.
    if (!m_rows.isEmpty())
        emit dataChanged(index(0, first), index(m_rows.size() - 1, last));
}

QString FileSystemUploadTableModel::errorText(int code)
{
    switch (code) {
    case ReadError: return uploadText("IDS_READ_FILE_ERROR");
    case IsFolder: return uploadText("IDS_CAN_NOT_UPLOAD_DIR");
    case EmptyFile: return uploadText("IDS_FILE_CAN_NOT_EMPTY");
    case Over100M: return uploadText("IDS_FILE_EXCEED_100M");
    case PptOver30M: return uploadText("IDS_PPT_EXCEED_30M");
    case NameRejected: return uploadText("IDS_UPLOAD_FILE_NAME_INVALID");
    case NameTooLong: return uploadText("IDS_FILENAME_TOO_LONG");
    case InvalidCharacter: return uploadText("IDS_UPLOAD_INVALID_FILE_NAME");
    case InvalidType: return uploadText("IDS_UPLOAD_FILE_INVALID_TYPE");
    case NetError: return uploadText("IDS_NET_ERROR_PLEASE_RETRY");
    default: return QString();
    }
}

QString FileSystemUploadTableModel::progressText(const UploadFileInfoItem &item)
{
    // Covers a row not yet registered as well as one whose transfer hasn't reported progress.
    if (item.progress <= 0)
        return uploadText("IDS_WAIT_UPLOAD");
    if (item.progress > 100)
        return QString();
    const QString size = fileSizeText(item.file_size, FileKindOther);
    // Takes the number out of the finished size text so that both figures share its unit: with
    // "4.0MB" at 50 percent the result is "2.0/4.0MB". A size text without a decimal point doesn't
    // match and gives an empty string.
    static const QRegularExpression number(QStringLiteral("\\d+\\.\\d+"));
    const QRegularExpressionMatch match = number.match(size);
    if (!match.hasMatch())
        return QString();
    const float total = match.captured(0).toFloat();
    const float done = total * float(item.progress) / 100.0f;
    return QString::asprintf("%.1f", double(done)) + QLatin1Char('/') + match.captured(0)
        + size.mid(match.capturedEnd(0));
}

QModelIndex FileSystemUploadTableModel::index(int row, int column, const QModelIndex &parent) const
{
    if (parent.isValid() || row < 0 || row >= m_rows.size() || column < 0 || column >= ColumnCount)
        return QModelIndex();
    return createIndex(row, column);
}

int FileSystemUploadTableModel::rowCount(const QModelIndex &parent) const
{
    // A table has no child rows, and Qt expects 0 below a valid index; otherwise a view could
    // treat cells as parents.
    return parent.isValid() ? 0 : m_rows.size();
}

int FileSystemUploadTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant FileSystemUploadTableModel::data(const QModelIndex &index, int role) const
{
    const UploadFileInfoItem *item = index.isValid() ? itemAt(index.row()) : nullptr;
    if (!item)
        return QVariant();
    const int column = index.column();
    // Answered before the column is looked at, so any cell of the row can be asked. NetError comes
    // first, as only it leads to a retry; rows refused by the local checks offer deletion.
    if (role == ActionRole) {
        if (item->error_code == NetError)
            return ActionRetry;
        return item->finished ? ActionNone : ActionDelete;
    }
    switch (column) {
    case NameColumn:
        if (role == Qt::DisplayRole) {
            QFont font;
            font.setPointSize(12);
            // Measured with a fixed 12-point font and 155 pixels, whatever the view uses, so a
            // change of font or column width there has to be matched here. Eliding in the middle
            // keeps the suffix readable.
            return QFontMetrics(font).elidedText(QFileInfo(item->local_path).fileName(), Qt::ElideMiddle, 155);
        }
        break;
    case BarColumn:
        if (role == ProgressRole)
            return item->progress;
        break;
    case PercentColumn:
        if (role == Qt::DisplayRole)
            return QString(QString::number(item->progress) + QLatin1Char('%'));
        break;
    case StatusColumn:
        // An error replaces the progress text, even when part of the file had been sent.
        if (role == Qt::DisplayRole)
            return item->error_code != NoError ? errorText(item->error_code) : progressText(*item);
        if (role == Qt::ForegroundRole && !item->valid)
            return QColor(255, 79, 79);
        break;
    case ActionColumn:
        // The same role gives a bool here and a number in the bar column, so a delegate has to
        // read it by column.
        if (role == ProgressRole)
            return item->finished;
        break;
    default:
        break;
    }
    return QVariant();
}

void FileSystemUploadTableModel::clearForTesting()
{
    beginResetModel();
    // The borrowed pointers go before the items are deleted. Running transfers aren't cancelled;
    // their later reports find no entry and are ignored.
    m_inFlight.clear();
    m_pending.clear();
    qDeleteAll(m_rows);
    m_rows.clear();
    endResetModel();
}

} // namespace OV
