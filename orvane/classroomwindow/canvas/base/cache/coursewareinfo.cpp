/*
 * Builds the description of a courseware from a course's mate record or from a received meta
 * command, and turns a description back into the command that shares it. The two builders fill a
 * local object and copy it out at the very end, so a false return leaves the caller's object as it
 * was. The course variant runs the mate variant first and adds the uid afterwards.
 */
#include "orvane/classroomwindow/canvas/base/cache/coursewareinfo.h"

#include "orvane/common/protocol/vocabulary.h"
#include "orvane/http/courseinfo.h"

#include <QDebug>
#include <QUrl>

namespace OV {

int coursewareTypeFromFileName(const QString &fileName)
{
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    // A name such as "notes" has no suffix to look up. With "unit.v2.PPTX" the last dot decides,
    // and "pptx" is looked up.
    if (dot < 0)
        return CoursewareOther;
    return coursewareTypeFromSuffix(fileName.mid(dot + 1).toLower());
}

void completePackageUrl(CoursewareInfo *info)
{
    // The path alone is compared, so a query behind it, as in a.zip?x=1, does not hide the ending.
    if (info->type == CoursewarePPT && info->packageUrl.isEmpty() && QUrl(info->originUrl, QUrl::TolerantMode).path().endsWith(QLatin1String("zip")))
        info->packageUrl = info->originUrl;
}

bool mainCoursewareFromMate(const MateInfo &mate, CoursewareInfo *info)
{
    if (mate.net_path.isEmpty())
        return false;
    const QString name = cloudFileName(mate.net_path);
    const int type = coursewareTypeFromFileName(name);
    if (type == CoursewarePicture)
        return false;
    CoursewareInfo made;
    made.id = kMainCoursewareId;
    made.operable = true;
    made.writable = true;
    made.flags = CWFlagMainCourseware;
    made.type = type;
    made.name = name;
    made.netPath = mate.net_path;
    made.originUrl = mate.origin_url;
    made.convertedUrl = mate.trans_url;
    made.packageUrl = mate.trans_zip_url;
    // An empty converted URL leaves the origin URL of the record in place.
    if ((type == CoursewareAudio || type == CoursewareVideo) && !made.convertedUrl.isEmpty())
        made.originUrl = made.convertedUrl;
    *info = made;
    return true;
}

CWMetaSyncCmd coursewareMetaCmd(const CoursewareInfo &info, bool withPackageUrl)
{
    CWMetaSyncCmd meta;
    meta.cw_id = info.id;
    meta.cw_zorder = info.zOrder;
    meta.cw_type = info.type;
    meta.cw_flags = info.flags;
    meta.uid = info.uid;
    meta.cw_name = info.name;
    meta.cw_netpath = info.netPath;
    meta.cw_ori_url = info.originUrl;
    meta.cw_conv_url = info.convertedUrl;
    if (withPackageUrl)
        meta.cw_package_url = info.packageUrl;
    meta.bookmark = info.bookmarks;
    return meta;
}

bool coursewareInfoFromMeta(const CWMetaSyncCmd &meta, bool operable, bool writable, CoursewareInfo *info)
{
    // Checked before the casts below, which would turn 65536 into id 0 and -1 into 65535.
    auto fits16 = [](qint32 v) { return v >= 0 && v <= 0xFFFF; };
    if (!fits16(meta.cw_id) || !fits16(meta.cw_zorder)) {
        qWarning() << "courseware meta dropped, id" << meta.cw_id << "z-order" << meta.cw_zorder;
        return false;
    }
    CoursewareInfo made;
    made.id = ushort(meta.cw_id);
    made.zOrder = ushort(meta.cw_zorder);
    made.operable = operable;
    made.writable = writable;
    made.flags = meta.cw_flags;
    made.uid = meta.uid;
    made.type = meta.cw_type;
    made.netPath = meta.cw_netpath;
    made.name = meta.cw_name;
    made.originUrl = meta.cw_ori_url;
    made.convertedUrl = meta.cw_conv_url;
    made.packageUrl = meta.cw_package_url;
    made.bookmarks = meta.bookmark;
    *info = made;
    return true;
}

bool mainCoursewareFromCourse(const CourseInfo &course, CoursewareInfo *info)
{
    if (!mainCoursewareFromMate(course.mate_info, info))
        return false;
    // Set after the call, because the builder replaces the whole object and with it the uid.
    info->uid = int(course.host_uid);
    return true;
}

} // namespace OV
