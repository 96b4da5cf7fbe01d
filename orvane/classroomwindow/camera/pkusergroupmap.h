#pragma once

#include <QHash>

#include <functional>

namespace OV {

// The uid -> team map of a running team competition (0 red, 1 blue, -1 none). GUI thread.
class PKUserGroupMap
{
public:
    PKUserGroupMap() = default;
    static PKUserGroupMap &instance();

    void setGroup(uint uid, int team);
    // -1 when the uid has no team.
    int groupOf(uint uid) const;
    void clear();
    int size() const { return m_groups.size(); }

    // The tile registry follows the map through these: a changed entry, and the map emptied.
    // Whoever owns the tiles installs them (null hooks are skipped).
    using GroupHook = std::function<void(uint uid, int team)>;
    using ClearHook = std::function<void()>;
    void setTileHooks(GroupHook onGroup, ClearHook onClear);

private:
    QHash<uint, int> m_groups;
    GroupHook m_onGroup;
    ClearHook m_onClear;
};

} // namespace OV
