/*
 * Looks up a maker function by courseware type in one table shared by the whole process; create()
 * calls the one it finds with its own arguments unchanged, so a type has to be registered before
 * its first window is asked for.
 */
#include "orvane/classroomwindow/canvas/base/coursewarefactory.h"

#include "orvane/classroomwindow/canvas/base/coursewarebasewidget.h"

#include <QDebug>
#include <QHash>

namespace OV {

namespace {

// Being local to the function, the table exists even for a registration made during static
// initialization.
QHash<int, CoursewareFactory::Creator> &creators()
{
    static QHash<int, CoursewareFactory::Creator> table;
    return table;
}

} // namespace

void CoursewareFactory::registerType(int type, Creator creator)
{
    if (creator)
        creators().insert(type, std::move(creator));
    else
        creators().remove(type);
}

bool CoursewareFactory::isRegistered(int type)
{
    return creators().contains(type);
}

CoursewareBaseWidget *CoursewareFactory::create(CoursewareContext *context, ClassMode mode,
                                                const CoursewareInfo &info, QWidget *parent)
{
    const auto it = creators().constFind(info.type);
    if (it == creators().constEnd()) {
        qWarning() << "unsupported courseware type" << info.type << "for courseware" << info.id;
        return nullptr;
    }
    return (*it)(context, mode, info, parent);
}

} // namespace OV
