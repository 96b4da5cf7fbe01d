#pragma once

#include "orvane/common/cloudpath.h"

#include <QMovie>
#include <QString>

namespace OV {

struct FSFileResponse;
struct FSDirResponse;

// The cloud disk's own kind of an entry, chosen by file suffix. Not a courseware type.
enum FileKind : int {
    FileKindOther = 0,
    FileKindFolder = 1,
    FileKindWord = 2,
    FileKindPDF = 3,
    FileKindPPT = 4, // PowerPoint or a zip package
    FileKindVideo = 5,
    FileKindAudio = 6,
    FileKindPicture = 7,
    FileKindHTML = 8,
};

// One entry of a cloud folder listing.
struct FileItem
{
    QString filepath; // full cloud path; the key entries are matched by
    QString fileurl;
    QString transurl;
    QString trans_zip_url;
    int trans_status = 0;  // 0 none, 1 and 4 converting, 2 converted, 3 failed
    int upload_status = 0; // 1 the server still processes the upload, 2 complete
    QString create_time;   // "yyyy/MM/dd hh:mm", "-" for no time, empty for folders
    QString name;          // last component of filepath
    QString size;          // size text, "-" for folders
    int kind = FileKindOther;
    bool checked = false;
    int trans_result_code = 0;
    bool is_public = false; // shared disk: read-only for the user

    // New records owned by the caller; an empty path gives the empty record.
    static FileItem *fromFileResponse(const FSFileResponse &file);
    static FileItem *fromDirResponse(const FSDirResponse &dir);

    // The listing order: public folders, folders, then files newest first.
    bool operator<(const FileItem &other) const;
    // The same order with the times parsed beforehand (sortTime of each create_time).
    static bool lessThan(const FileItem &a, qint64 timeA, const FileItem &b, qint64 timeB);
    static qint64 sortTime(const QString &createTime);
    // Every field but the check mark and the public flag.
    void assign(const FileItem &other);

    bool isDir() const { return kind == FileKindFolder; }
    bool isPublic() const { return is_public; }
    bool isUploadDone() const { return upload_status == 2; }
    bool isMediaNotReady() const;
    bool isCoursewareKind() const;
    QString stateText() const;
    int transResultCode() const { return trans_result_code; }
    void setTransResultCode(int code) { trans_result_code = code; }
};

FileKind fileKindFromPath(const QString &path);
// The same from the name alone (the last part of a path).
FileKind fileKindFromName(const QString &name);
// "0KB", "1.0KB", "1024.0KB", "1.0MB", "5.0GB"; "-" for an empty folder; empty above 1024 GB.
QString fileSizeText(qint64 bytes, int kind);
QString createTimeText(qint64 seconds);
// Kinds the server converts before use (Word, PowerPoint, video, audio).
bool isConvertedFileKind(int kind);
// Courseware types (not file kinds) a file uploaded in the classroom can be opened as.
bool isUploadCoursewareKind(int type);
// The folder of a cloud path with its trailing "/" ("/a.pdf" gives "/", "" gives "").
QString cloudFolderOf(const QString &path);

// A movie shared by several table cells: it runs while at least one cell uses it.
class FileSystemMovie : public QMovie
{
    Q_OBJECT

public:
    FileSystemMovie(const QString &fileName, const QByteArray &format, QObject *parent = nullptr);

    void acquire();
    void release();
    int useCount() const { return m_useCount; }

private:
    int m_useCount = 0;
};

} // namespace OV
