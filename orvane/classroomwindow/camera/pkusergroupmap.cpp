/*
 * Keeps the team of each uid and reports each change to the tile hooks after the map is updated,
 * so a hook that reads the map back finds the new state.
 */
#include "orvane/classroomwindow/camera/pkusergroupmap.h"

namespace OV {

PKUserGroupMap &PKUserGroupMap::instance()
{
    static PKUserGroupMap map;
    return map;
}

void PKUserGroupMap::setGroup(uint uid, int team)
{
    if (team < 0)
        m_groups.remove(uid);
    else
        m_groups.insert(uid, team);
    if (m_onGroup)
        m_onGroup(uid, team);
}

int PKUserGroupMap::groupOf(uint uid) const
{
    return m_groups.value(uid, -1);
}

void PKUserGroupMap::clear()
{
    m_groups.clear();
    if (m_onClear)
        m_onClear();
}

void PKUserGroupMap::setTileHooks(GroupHook onGroup, ClearHook onClear)
{
    m_onGroup = std::move(onGroup);
    m_onClear = std::move(onClear);
}

} // namespace OV
