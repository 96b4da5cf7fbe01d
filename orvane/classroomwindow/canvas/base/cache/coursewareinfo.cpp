#include "orvane/classroomwindow/canvas/base/cache/coursewareinfo.h"

#include "orvane/common/protocol/vocabulary.h"
#include "orvane/http/courseinfo.h"

#include <QUrl>

namespace OV {

int coursewareTypeFromFileName(const QString &fileName)
{
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return CoursewareOther;
    return coursewareTypeFromSuffix(fileName.mid(dot + 1).toLower());
}

QString cloudFileName(const QString &netPath)
{
    const int slash = qMax(netPath.lastIndexOf(QLatin1Char('/')), netPath.lastIndexOf(QLatin1Char('\\')));
    return netPath.mid(slash + 1);
}

void completePackageUrl(CoursewareInfo *info)
{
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
    if ((type == CoursewareAudio || type == CoursewareVideo) && !made.convertedUrl.isEmpty())
        made.originUrl = made.convertedUrl;
    *info = made;
    return true;
}

bool mainCoursewareFromCourse(const CourseInfo &course, CoursewareInfo *info)
{
    if (!mainCoursewareFromMate(course.mate_info, info))
        return false;
    info->uid = int(course.host_uid);
    return true;
}

} // namespace OV
