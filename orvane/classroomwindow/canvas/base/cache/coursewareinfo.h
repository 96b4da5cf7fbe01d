#pragma once

#include "orvane/common/cloudpath.h"
#include "orvane/common/protocol/commands.h"

#include <QString>
#include <QVector>

namespace OV {

struct CourseInfo;
struct MateInfo;

// "cw_flags" bits.
constexpr int CWFlagMainBoard = 1;
constexpr int CWFlagMainCourseware = 2;

// Ids of the two coursewares the canvas opens for every class.
constexpr ushort kMainBoardCoursewareId = 1;
constexpr ushort kMainCoursewareId = 2;

// The description of one courseware that its window holds (and shares through the meta
// command).
struct CoursewareInfo
{
    ushort id = 0;
    ushort zOrder = 0;
    bool operable = false;
    bool writable = false;
    int flags = 0;
    int uid = 0;
    int type = 0; // an OV::CoursewareType
    QString netPath;
    QString name;
    QString originUrl;
    QString convertedUrl;
    QString packageUrl;
    QVector<CWBookmark> bookmarks;
};

// The kind of a file by the text after the last "." of its name, in lower case; 0 without ".".
int coursewareTypeFromFileName(const QString &fileName);


// A PowerPoint courseware uploaded as a zip package downloads that upload as its package:
// for type 4 with an empty package URL and an origin URL whose path ends with "zip", the package URL
// becomes the origin URL. Courseware windows apply it before they ask the cache.
void completePackageUrl(CoursewareInfo *info);

// The course's main courseware as the canvas opens it from "mate_info": id 2, flags 2,
// operable and writable, uid = the host, the kind by the file name, the URLs of the record
// (a converted medium plays from its converted URL). False, and `info` untouched, when the
// record names no file or names a picture (the canvas logs which). The z-order is the
// canvas's to give.
bool mainCoursewareFromCourse(const CourseInfo &course, CoursewareInfo *info);
bool mainCoursewareFromMate(const MateInfo &mate, CoursewareInfo *info);

// The meta command that tells every participant what a courseware is: every field of the
// description but the local rights. "cw_package_url" stays empty unless `withPackageUrl`
// (only the PowerPoint window shares its package).
CWMetaSyncCmd coursewareMetaCmd(const CoursewareInfo &info, bool withPackageUrl);
// The description a received meta command gives, with the local user's rights. False (and
// `info` untouched) when its id or z-order does not fit the 16 bits they travel in.
bool coursewareInfoFromMeta(const CWMetaSyncCmd &meta, bool operable, bool writable, CoursewareInfo *info);

} // namespace OV
