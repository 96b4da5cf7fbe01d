/*
 * Holds the listing of one cloud folder and serves it to table views. A cd call sends a request,
 * and slotCdReply replaces the rows when the answer comes; pushes from the notifier then change
 * single records in place. m_all owns the records, while m_rows, the path index and the cached
 * names just point at them, so these must be emptied together with m_all. The filter and the sort
 * rearrange m_rows and leave m_all in the order the server sent.
 */
#include "orvane/mainwindow/filesystem/filesystemtablemodel.h"

#include "base/locale.h"
#include "orvane/http/filesystemhttphelper.h"
#include "orvane/http/ui/httperrorpresenter.h"
#include "orvane/mainwindow/filesystem/filesystemitem.h"

#include <QApplication>
#include <QBrush>
#include <QColor>
#include <QDebug>
#include <QFont>
#include <QFontMetrics>
#include <QPixmap>
#include <QPixmapCache>

#include <algorithm>

namespace OV {
namespace {

// Part of the shown name, so displayName and NameElidedRole both measure with it; they would
// disagree on what fits if one left it out.
const QString kNameIndent = QStringLiteral("     ");

QFont nameFont()
{
    QFont font = QApplication::font();
    font.setPixelSize(12);
    return font;
}

const char *iconFileFor(const FileItem &item)
{
    // Folders are decided first, by the public flag; for files the flag has no effect on the icon.
    if (item.isDir())
        return item.is_public ? "icon_shared.png" : "icon_cloud_folder.png";
    switch (item.kind) {
    case FileKindWord: return "icon_cloud_word.png";
    case FileKindPDF: return "icon_cloud_pdf.png";
    case FileKindPPT: return "icon_cloud_ppt.png";
    case FileKindVideo: return "icon_cloud_video.png";
    case FileKindAudio: return "icon_cloud_audio.png";
    case FileKindPicture: return "icon_cloud_photo.png";
    case FileKindHTML: return "icon_cloud_html.png";
    default: return "icon_cloud_unkown_file.png";
    }
}

} // namespace

FileSystemTableModel::FileSystemTableModel(QObject *parent)
    : QAbstractTableModel(parent)
    , m_client(new FileSystemHttpHelper(this))
    , m_notifier(new FileSystemNotifier(this))
{
    connect(m_client, &FileSystemHttpHelper::cdReply, this, &FileSystemTableModel::slotCdReply);
    connect(m_client, &FileSystemHttpHelper::cdNetError, this, &FileSystemTableModel::slotCDNetError);
    connect(m_notifier, &FileSystemNotifier::fileStatusUpdated, this, &FileSystemTableModel::slotFileStatusUpdated);
}

FileSystemTableModel::~FileSystemTableModel()
{
    qDeleteAll(m_all);
}

QPixmap FileSystemTableModel::iconFor(const FileItem &item)
{
    // Scaled once per kind, not per painted cell: a load from the resources asks for the file's
    // time (a stat and the zone database) and the smooth scale redraws the picture each time.
    const QLatin1String file(iconFileFor(item));
    // Keyed by picture and not by row, so rows of one kind share an entry. The cache may drop it,
    // and the next call loads it again.
    const QString key = QLatin1String("ov.cloudicon22/") + file;
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap))
        return pixmap;
    pixmap = QPixmap(QStringLiteral(":/Image/Content/Filesystem/") + file)
                 .scaled(22, 22, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

bool FileSystemTableModel::cd(const QString &path, bool isPublic)
{
    if (path.isEmpty())
        return false;
    // A result of true means that the request went out, not that the folder is open: the old rows
    // stay until the reply arrives.
    emit beginCdDir();
    m_client->cdPublic(path, isPublic);
    return true;
}

bool FileSystemTableModel::cdPath(const QString &path, bool isPublic)
{
    // The root is asked for as not public, whatever flag the caller still holds from a shared
    // folder.
    return cd(path, path == QLatin1String("/") ? false : isPublic);
}

bool FileSystemTableModel::cdRow(const QModelIndex &index)
{
    FileItem *item = itemAt(index.row());
    if (!index.isValid() || !item || !item->isDir() || item->filepath.isEmpty())
        return false;
    return cd(item->filepath, item->is_public);
}

void FileSystemTableModel::cdRoot()
{
    cd(QStringLiteral("/"), false);
}

void FileSystemTableModel::clearAll()
{
    // Runs inside a model reset, since no signal is sent from here. The maps must go with the
    // records: a new record may get an old one's address and would then show the old name. Filter
    // and current path are kept.
    m_rows.clear();
    qDeleteAll(m_all);
    m_all.clear();
    m_byPath.clear();
    m_elidedNames.clear();
    hoveredRow = -1;
}

void FileSystemTableModel::applyFilter()
{
    // Sends no signals itself, so callers wrap it in a reset. The match is case sensitive, and
    // m_rows comes out in the order of m_all: an earlier sort is lost.
    m_rows.clear();
    if (m_filter.isEmpty()) {
        m_rows = m_all;
        return;
    }
    for (FileItem *item : qAsConst(m_all)) {
        if (item->name.contains(m_filter, Qt::CaseSensitive))
            m_rows.append(item);
    }
}

void FileSystemTableModel::setFilter(const QString &text)
{
    // Check marks live in the records and outlast the filter, but hidden rows are not counted by
    // checkedCount or returned by checkedItems.
    m_filter = text;
    beginResetModel();
    applyFilter();
    endResetModel();
    emit filterChanged(text);
}

void FileSystemTableModel::setNameElideWidth(int width)
{
    if (width == m_nameElideWidth)
        return;
    m_nameElideWidth = width;
    m_elidedNames.clear();
    if (!m_rows.isEmpty())
        emit dataChanged(index(0, NameColumn), index(m_rows.size() - 1, NameColumn), {Qt::DisplayRole, NameElidedRole});
}

FileItem *FileSystemTableModel::itemAt(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows.at(row) : nullptr;
}

int FileSystemTableModel::checkedCount() const
{
    return int(std::count_if(m_rows.begin(), m_rows.end(), [](const FileItem *item) { return item->checked; }));
}

void FileSystemTableModel::checkedItems(QVector<FileItem *> &out) const
{
    // Appends to what out already holds. The pointers stay the model's and die with the next
    // clearAll.
    for (FileItem *item : m_rows) {
        if (item->checked)
            out.append(item);
    }
}

int FileSystemTableModel::checkableCount() const
{
    return int(std::count_if(m_rows.begin(), m_rows.end(), [](const FileItem *item) { return !item->is_public; }));
}

void FileSystemTableModel::setAllChecked(bool checked)
{
    for (int row = 0; row < m_rows.size(); ++row) {
        // Going through setData gives each row that changes its own dataChanged; rows already in
        // the wanted state send none.
        if (!data(index(row, CheckColumn), PublicRole).toBool())
            setData(index(row, CheckColumn), checked, CheckedRole);
    }
}

void FileSystemTableModel::sort()
{
    // Times are parsed once per row, not once per comparison.
    struct Keyed
    {
        FileItem *item;
        qint64 time;
    };
    QVector<Keyed> keyed;
    keyed.reserve(m_rows.size());
    for (FileItem *item : qAsConst(m_rows))
        keyed.append({item, FileItem::sortTime(item->create_time)});
    std::sort(keyed.begin(), keyed.end(), [](const Keyed &a, const Keyed &b) {
        return FileItem::lessThan(*a.item, a.time, *b.item, b.time);
    });
    // m_rows may share its storage with m_all after a listing; writing to it detaches a copy, so
    // m_all keeps the server's order.
    for (int i = 0; i < keyed.size(); ++i)
        m_rows[i] = keyed.at(i).item;
}

void FileSystemTableModel::sort(int, Qt::SortOrder)
{
    // Column and direction are ignored, as the listing has one fixed order, FileItem::lessThan.
    emit layoutAboutToBeChanged();
    sort();
    emit layoutChanged();
}

void FileSystemTableModel::updateItem(const FileItem &item)
{
    beginResetModel();
    const auto found = std::find_if(m_all.begin(), m_all.end(),
                                    [&](const FileItem *entry) { return entry->filepath == item.filepath; });
    // assign keeps the check mark and the public flag. The name may have changed, so its cached
    // cut goes; the filter is not run again, and the row stays where it is.
    if (found != m_all.end()) {
        (*found)->assign(item);
        m_elidedNames.remove(*found);
    }
    endResetModel();
}

QModelIndex FileSystemTableModel::index(int row, int column, const QModelIndex &parent) const
{
    if (parent.isValid() || row < 0 || row >= m_rows.size() || column < 0 || column >= ColumnCount)
        return QModelIndex();
    return createIndex(row, column, m_rows.at(row));
}

QModelIndex FileSystemTableModel::parent(const QModelIndex &) const
{
    return QModelIndex();
}

int FileSystemTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows.size();
}

int FileSystemTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QString FileSystemTableModel::displayName(const FileItem &item) const
{
    // Elided once per width: every paint of the name cell asks for it.
    auto cached = m_elidedNames.constFind(&item);
    if (cached != m_elidedNames.constEnd())
        return cached.value();
    const QFontMetrics metrics(nameFont());
    const QString text = metrics.elidedText(kNameIndent + item.name, Qt::ElideMiddle, m_nameElideWidth);
    m_elidedNames.insert(&item, text);
    return text;
}

FileItem *FileSystemTableModel::findByPath(const QString &path)
{
    // Indexed on the first push after a listing, not for every listing: the first entry of a
    // path is the one a push changes, as a scan from the start would find it.
    if (m_byPath.isEmpty() && !m_all.isEmpty()) {
        m_byPath.reserve(m_all.size());
        for (FileItem *entry : qAsConst(m_all)) {
            if (!m_byPath.contains(entry->filepath))
                m_byPath.insert(entry->filepath, entry);
        }
    }
    // The index stays right between listings because updateItem changes records whose path is
    // already equal; clearAll empties it.
    return m_byPath.value(path, nullptr);
}

QVariant FileSystemTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size() || index.column() >= ColumnCount)
        return QVariant();
    const FileItem &item = *m_rows.at(index.row());
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        switch (column) {
        case NameColumn: return displayName(item);
        case StateColumn: return item.stateText();
        case SizeColumn: return item.size;
        case TimeColumn: return item.create_time;
        default: return QVariant();
        }
    case Qt::DecorationRole:
        return column == NameColumn ? QVariant(iconFor(item)) : QVariant();
    case Qt::BackgroundRole:
        // Hovered and checked rows share one tint, which is why a change of the mark has to
        // repaint the whole row.
        if (index.row() == hoveredRow || item.checked)
            return QBrush(QColor(238, 244, 252));
        return QVariant();
    case Qt::ForegroundRole: {
        // HTML and unknown files fall outside this range and are grey in each column.
        const bool known = item.isDir() || (item.kind >= FileKindWord && item.kind <= FileKindPicture);
        if (!known)
            return QColor(198, 202, 207);
        if (column == NameColumn)
            return QColor(46, 61, 75);
        if (column == SizeColumn || column == TimeColumn)
            return QColor(127, 137, 154);
        if (column == StateColumn) {
            if (item.trans_status == 1)
                return QColor(26, 165, 255);
            if (item.trans_status == 3)
                return QColor(255, 79, 79);
            if (item.upload_status == 1)
                return QColor(26, 165, 255);
        }
        return QVariant();
    }
    // The answer depends on the column: the mark itself in the check column, whether the row is a
    // folder in the name column.
    case CheckedRole:
        if (column == CheckColumn)
            return item.checked;
        if (column == NameColumn)
            return item.isDir();
        return QVariant();
    case NameElidedRole:
        if (column != NameColumn)
            return QVariant();
        // Tells whether displayName has to cut the name, by measuring the same indented text in
        // the same font.
        return QFontMetrics(nameFont()).horizontalAdvance(kNameIndent + item.name) > m_nameElideWidth;
    case TransStatusRole: return item.trans_status;
    case UploadStatusRole: return item.upload_status;
    case TransResultCodeRole: return item.trans_result_code;
    case PublicRole: return item.is_public;
    case IconRole: return iconFor(item);
    case NameRole: return item.name;
    // The user's own folders give 1; files and shared folders give 0.
    case DropTargetRole: return item.isDir() && !item.is_public ? 1 : 0;
    default: return QVariant();
    }
}

bool FileSystemTableModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || index.row() >= m_rows.size() || index.column() >= ColumnCount)
        return false;
    FileItem &item = *m_rows.at(index.row());
    const int row = index.row();
    if (role == CheckedRole) {
        if (value.toBool() == item.checked)
            return true;
        item.checked = value.toBool();
        emit dataChanged(this->index(row, 0), this->index(row, ColumnCount - 1));
        return true;
    }
    if ((role == TransStatusRole || role == UploadStatusRole) && index.column() == StateColumn) {
        (role == TransStatusRole ? item.trans_status : item.upload_status) = value.toInt();
        emit dataChanged(this->index(row, 0), this->index(row, ColumnCount - 1));
    }
    return true;
}

QVariant FileSystemTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (role == Qt::DisplayRole) {
        switch (section) {
        case NameColumn: return Locale::instance().GetStringFromID(QStringLiteral("IDS_FILE_NAME"));
        case SizeColumn: return Locale::instance().GetStringFromID(QStringLiteral("IDS_SIZE"));
        case TimeColumn: return Locale::instance().GetStringFromID(QStringLiteral("IDS_CREATE_TIME"));
        default: return QString();
        }
    }
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    return QAbstractTableModel::headerData(section, orientation, role);
}

void FileSystemTableModel::slotCdReply(QSharedPointer<FSCDResponse> resp)
{
    if (!resp)
        return;
    // A refusal by the server leaves the old listing in place, unlike slotCDNetError, which
    // empties it.
    if (resp->code != 0) {
        qWarning() << "cd reply code:" << resp->code << "rows kept";
        emit netError();
        handleHttpError(resp->code, nullptr, QString());
        return;
    }
    beginResetModel();
    clearAll();
    // An empty cd_dir leaves path and notifier as they were. Otherwise the notifier follows the
    // new folder, so that later pushes are filtered for it.
    if (!resp->cd_dir.isEmpty()) {
        m_currentPath = resp->cd_dir;
        m_currentPublic = resp->is_public;
        m_notifier->setCurrentDir(resp->cd_dir);
    }
    m_all.reserve(resp->dirs.size() + resp->files.size());
    for (const FSDirResponse &dir : qAsConst(resp->dirs))
        m_all.append(FileItem::fromDirResponse(dir));
    for (const FSFileResponse &file : qAsConst(resp->files))
        m_all.append(FileItem::fromFileResponse(file));
    // The stored filter is not applied to a new listing.
    m_rows = m_all;
    endResetModel();
    // Sent after the reset has ended, so that listeners already find the new rows.
    emit pathChanged(m_currentPath, resp->is_public);
}

void FileSystemTableModel::slotCDNetError(int code, const QString &msg)
{
    qWarning() << "cd failed:" << code << msg;
    beginResetModel();
    // The rows go, but m_currentPath and the notifier's folder still name the last folder that was
    // opened.
    clearAll();
    endResetModel();
    emit netError();
}

void FileSystemTableModel::slotFileStatusUpdated(const FileStatusInfo &info)
{
    // The notifier lets failures through from any folder. With "/a/" open, a failure of
    // "/b/x.pptx" ends here.
    if (info.trans_status == 3 && cloudFolderOf(info.filepath) != m_currentPath)
        return;
    FileItem *found = findByPath(info.filepath);
    if (!found)
        return;
    // The record is changed even when the filter hides it, so it shows the right state once it is
    // listed again; row is then -1 and no signal is sent.
    found->trans_status = info.trans_status;
    found->upload_status = info.upload_status;
    found->trans_result_code = info.trans_result_code;
    // Only the changed row, and only what a status shows: the state text and its colour, the
    // busy or failure icon beside it.
    const int row = m_rows.indexOf(found);
    if (row >= 0)
        emit dataChanged(index(row, StateColumn), index(row, Spare1Column), statusRoles());
    qInfo() << "update file status suc!";
}

const QVector<int> &FileSystemTableModel::statusRoles()
{
    // A role in data() that comes to depend on the status must be added here, or views that go by
    // the roles will not refresh it.
    static const QVector<int> roles{Qt::DisplayRole, Qt::ForegroundRole, TransStatusRole, UploadStatusRole,
                                    TransResultCodeRole};
    return roles;
}

GlobalFileSystemModel *GlobalFileSystemModel::instance()
{
    // Built on the first call and destroyed at program exit; callers share it and must not delete
    // it.
    static GlobalFileSystemModel model;
    return &model;
}

} // namespace OV
