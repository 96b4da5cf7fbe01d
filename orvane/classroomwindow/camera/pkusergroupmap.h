#pragma once

#include <QHash>

namespace OV {

// The uid -> team map of a running team competition (0 red, 1 blue, -1 none). GUI thread.
class PKUserGroupMap
{
public:
    static PKUserGroupMap &instance();

    void setGroup(uint uid, int team);
    // -1 when the uid has no team.
    int groupOf(uint uid) const;
    void clear();
    int size() const { return m_groups.size(); }

private:
    PKUserGroupMap() = default;
    QHash<uint, int> m_groups;
};

} // namespace OV
