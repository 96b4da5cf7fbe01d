#pragma once
#include <algorithm>
#include <mutex>
#include <vector>

namespace MediaFileRecorder {

// The data callbacks of a capture: registered and removed from any thread, called in order
// under the same lock, so a callback that is removed is never called afterwards.
template <typename Callback>
class CallbackList
{
public:
    int Add(Callback *cb)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (!cb || std::find(m_list.begin(), m_list.end(), cb) != m_list.end())
            return -1;
        m_list.push_back(cb);
        return 0;
    }

    int Remove(Callback *cb)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        auto it = std::find(m_list.begin(), m_list.end(), cb);
        if (it == m_list.end())
            return -1;
        m_list.erase(it);
        return 0;
    }

    template <typename Call>
    void ForEach(Call call)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        for (Callback *cb : m_list)
            call(cb);
    }

private:
    std::mutex m_lock;
    std::vector<Callback *> m_list;
};

} // namespace MediaFileRecorder
