/*
 * Builds the rows of a cloud folder listing from server replies and works out the texts, kinds and
 * order they are shown with. fromFileResponse and fromDirResponse fill a record once, turning
 * times and sizes into text; sortTime later reads the time text back into a number for lessThan.
 * The text layout written by createTimeText and the one sortTime accepts must therefore stay the
 * same. FileSystemMovie stands apart: a use count that starts and stops a shared animation.
 */
#include "orvane/mainwindow/filesystem/filesystemitem.h"

#include "base/locale.h"
#include "orvane/common/protocol/vocabulary.h"
#include "orvane/http/filesystemhttphelper.h"
#include "orvane/http/timecalibrator.h"

#include <QDateTime>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <cmath>

namespace OV {
namespace {

const QString kTimeFormat = QStringLiteral("yyyy/MM/dd hh:mm");

struct KindSet
{
    FileKind kind;
    QSet<QString> suffixes;
};

// Tested in this order; the first set holding the suffix wins.
const QVector<KindSet> &kindSets()
{
    static const QVector<KindSet> sets{
        {FileKindWord, {"docx", "doc"}},
        {FileKindPDF, {"pdf"}},
        {FileKindPPT, {"pptx", "ppt", "pptm", "zip"}},
        {FileKindPicture, {"bmp", "png", "jpg", "jpeg"}},
        {FileKindVideo, {"mp4", "3gp", "mpg", "mpeg", "3g2", "avi", "flv", "wmv", "h264", "m4v", "mj2", "mov",
                         "ogg", "ogv", "rm", "qt", "vob", "webm"}},
        {FileKindAudio, {"mp3", "wav", "wma", "aac", "flac", "m4a", "oga", "opus"}},
        {FileKindHTML, {"html"}},
    };
    return sets;
}

bool hasTime(const QString &text)
{
    return !text.isEmpty() && text != QLatin1String("-");
}

} // namespace

qint64 FileItem::sortTime(const QString &text)
{
    // Newer entries come first, so the smallest number puts rows without a usable time after dated
    // ones.
    constexpr qint64 earliest = std::numeric_limits<qint64>::min();
    if (!hasTime(text))
        return earliest;
    // "yyyy/MM/dd hh:mm" read by hand into yyyyMMddhhmm, which sorts like the time itself
    // (parsing through QDateTime asks the zone database for every row). A text that does
    // not parse counts as the earliest time.
    if (text.size() != 16 || text.at(4) != QLatin1Char('/') || text.at(7) != QLatin1Char('/')
        || text.at(10) != QLatin1Char(' ') || text.at(13) != QLatin1Char(':'))
        return earliest;
    // Reads plain digits only, so a sign or a space inside a field makes the text invalid. The
    // length test above keeps the positions in range.
    auto number = [&](int from, int length, int *out) {
        int value = 0;
        for (int i = from; i < from + length; ++i) {
            const QChar c = text.at(i);
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
            value = value * 10 + (c.unicode() - '0');
        }
        *out = value;
        return true;
    };
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
    if (!number(0, 4, &year) || !number(5, 2, &month) || !number(8, 2, &day) || !number(11, 2, &hour)
        || !number(14, 2, &minute) || !QDate::isValid(year, month, day) || hour > 23 || minute > 59)
        return earliest;
    // Two decimal places per field: "2024/03/05 14:07" becomes 202403051407. Twelve digits do not
    // fit 32 bits, hence the widened year.
    return (((qint64(year) * 100 + month) * 100 + day) * 100 + hour) * 100 + minute;
}

bool FileItem::lessThan(const FileItem &a, qint64 timeA, const FileItem &b, qint64 timeB)
{
    // Folders come before files, and public folders before the user's own. Folder records carry no
    // time, so they meet as equal and fall through to the name.
    if (a.isDir() != b.isDir())
        return a.isDir();
    if (a.isDir() && a.is_public != b.is_public)
        return a.is_public;
    // Time and name; files ignore the public flag. The times are the texts' sortTime: no
    // time, equal texts and texts that do not parse all meet as equal times.
    if (timeA == timeB)
        return a.name < b.name;
    return timeA > timeB;
}

namespace {
} // namespace

QString cloudFolderOf(const QString &path)
{
    if (path.isEmpty())
        return QString();
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    // "/a/b.pdf" gives "/a/"; a path without a slash counts as lying in the root.
    QString folder = slash < 0 ? QString() : path.left(slash);
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

FileKind fileKindFromPath(const QString &path)
{
    return fileKindFromName(cloudFileName(path));
}

FileKind fileKindFromName(const QString &name)
{
    // The last dot counts: "a.tar.gz" is looked up as "gz" and ends as FileKindOther.
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return FileKindOther;
    const QString suffix = name.mid(dot + 1).toLower();
    for (const KindSet &set : kindSets()) {
        if (set.suffixes.contains(suffix))
            return set.kind;
    }
    return FileKindOther;
}

QString fileSizeText(qint64 bytes, int kind)
{
    if (bytes <= 0)
        return kind == FileKindFolder ? QStringLiteral("-") : QStringLiteral("0KB");
    // Whole kilobytes, with the rest cut off: 1 to 2047 bytes all come out as "1.0KB".
    float value = float(bytes / 1024);
    if (value <= 1)
        return QStringLiteral("1.0KB");
    static const char *const units[] = {"KB", "MB", "GB"};
    int step = 0;
    // The test is strict, so exactly 1024 KB stays "1024.0KB" and 1536 KB becomes "1.5MB". The
    // step check returns before units could be read past "GB".
    while (value / 1024 > 1) {
        value /= 1024;
        ++step;
        if (step > 2)
            return QString();
    }
    // The same digits as Qt's "%.1f", written by hand (a number to text conversion and an
    // append per row of a listing cost more than the row's other fields): ten times the float
    // is exact in a double, and Qt rounds its halves away from zero, as std::round does.
    qint64 tenths = qint64(std::round(double(value) * 10));
    char text[24];
    // Filled from the back: 1.5 MB has 15 tenths and is written as B, M, 5, the point, then 1.
    int at = int(sizeof(text));
    text[--at] = units[step][1];
    text[--at] = units[step][0];
    text[--at] = char('0' + tenths % 10);
    text[--at] = '.';
    tenths /= 10;
    do {
        text[--at] = char('0' + tenths % 10);
        tenths /= 10;
    } while (tenths > 0);
    return QString::fromLatin1(text + at, int(sizeof(text)) - at);
}

QString createTimeText(qint64 seconds)
{
    if (seconds <= 0)
        return QStringLiteral("-");
    // fromTime_t takes an unsigned int; a larger value would wrap round to an early date without
    // the clamp.
    const qint64 clamped = qMin<qint64>(seconds, std::numeric_limits<unsigned int>::max());
    const QDateTime time = TimeCalibrator::fromTime_t(static_cast<unsigned int>(clamped));
    const QDate day = time.date();
    const QTime clock = time.time();
    const int year = day.year();
    if (!day.isValid() || !clock.isValid() || year < 0 || year > 9999)
        return time.toString(kTimeFormat);
    // "yyyy/MM/dd hh:mm" by hand: QDateTime::toString parses the format for every row.
    const auto digit = [](int n) { return QLatin1Char(char('0' + n)); };
    // Each field is padded to its full width, 2024 splitting into 2, 0, 2, 4. sortTime checks for
    // just these 16 characters.
    const QChar text[16] = {digit(year / 1000), digit(year / 100 % 10), digit(year / 10 % 10),
                            digit(year % 10), QLatin1Char('/'), digit(day.month() / 10),
                            digit(day.month() % 10), QLatin1Char('/'), digit(day.day() / 10),
                            digit(day.day() % 10), QLatin1Char(' '), digit(clock.hour() / 10),
                            digit(clock.hour() % 10), QLatin1Char(':'), digit(clock.minute() / 10),
                            digit(clock.minute() % 10)};
    return QString(text, 16);
}

bool isConvertedFileKind(int kind)
{
    return kind == FileKindWord || kind == FileKindPPT || kind == FileKindVideo || kind == FileKindAudio;
}

bool isUploadCoursewareKind(int type)
{
    return (type >= CoursewarePDF && type <= CoursewareVideo) || type == CoursewarePicture;
}

FileItem *FileItem::fromFileResponse(const FSFileResponse &file)
{
    auto *item = new FileItem;
    if (file.filepath.isEmpty())
        return item;
    item->filepath = file.filepath;
    item->fileurl = file.fileurl;
    item->transurl = file.transurl;
    item->trans_zip_url = file.trans_zip_url;
    item->trans_status = int(file.trans_status);
    item->upload_status = int(file.upload_status);
    item->trans_result_code = file.trans_result_code;
    item->is_public = file.is_public;
    item->create_time = createTimeText(file.create_time);
    // The order matters: the kind is read from the name, and the size text depends on the kind.
    item->name = cloudFileName(file.filepath);
    item->kind = fileKindFromName(item->name);
    // 64 bits: files of 2 GiB and more keep their size.
    item->size = fileSizeText(file.file_size, item->kind);
    return item;
}

FileItem *FileItem::fromDirResponse(const FSDirResponse &dir)
{
    auto *item = new FileItem;
    if (dir.dir.isEmpty())
        return item;
    item->filepath = dir.dir;
    // A folder has no upload to wait for, so it counts as complete from the start.
    item->upload_status = 2;
    item->name = cloudFileName(dir.dir);
    item->size = QStringLiteral("-");
    item->kind = FileKindFolder;
    item->is_public = dir.is_public;
    return item;
}

bool FileItem::operator<(const FileItem &other) const
{
    return lessThan(*this, sortTime(create_time), other, sortTime(other.create_time));
}

void FileItem::assign(const FileItem &other)
{
    // The whole record is copied and the two kept flags put back, so a field added later is copied
    // without a change here.
    const bool keepChecked = checked;
    const bool keepPublic = is_public;
    *this = other;
    checked = keepChecked;
    is_public = keepPublic;
}

bool FileItem::isMediaNotReady() const
{
    return (kind == FileKindVideo || kind == FileKindAudio) && (trans_status == 1 || trans_status == 3);
}

bool FileItem::isCoursewareKind() const
{
    // Depends on the order of FileKind: 2 to 7 pass, while other files, folders and HTML do not.
    return kind >= FileKindWord && kind <= FileKindPicture;
}

QString FileItem::stateText() const
{
    const Locale &locale = Locale::instance();
    // Upload state goes first: while the server still processes a file, its conversion state is
    // not shown.
    if (upload_status == 1)
        return locale.GetStringFromID(QStringLiteral("IDS_FILE_HANDLING"));
    if (trans_status == 1 || trans_status == 4)
        return locale.GetStringFromID(QStringLiteral("IDS_FILE_CONVERTING"));
    if (trans_status == 3)
        return locale.GetStringFromID(QStringLiteral("IDS_CONVERT_FAILED"));
    return QString();
}

FileSystemMovie::FileSystemMovie(const QString &fileName, const QByteArray &format, QObject *parent)
    : QMovie(fileName, format, parent)
{
}

void FileSystemMovie::acquire()
{
    // A movie that already runs is left alone, so a second cell does not restart it.
    ++m_useCount;
    if (m_useCount > 0 && state() != QMovie::Running)
        start();
}

void FileSystemMovie::release()
{
    // A release too many is ignored; a negative count would swallow the next acquire.
    if (m_useCount < 1)
        return;
    --m_useCount;
    if (m_useCount == 0 && state() == QMovie::Running)
        stop();
}

} // namespace OV
