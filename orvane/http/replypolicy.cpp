/*
 * Keeps the process-wide reply policy behind one mutex and lets a client's own policy take
 * precedence over it.
 */
#include "orvane/http/replypolicy.h"

#include "orvane/http/httprequest.h"

#include <mutex>

namespace OV {
namespace {

std::mutex g_defaultMutex;

ReplyPolicy &processDefaultPolicy()
{
    static ReplyPolicy policy;
    return policy;
}

} // namespace

ReplyPolicy ReplyPolicy::processDefault()
{
    std::lock_guard<std::mutex> lock(g_defaultMutex);
    return processDefaultPolicy();
}

void ReplyPolicy::setProcessDefault(const ReplyPolicy &policy)
{
    std::lock_guard<std::mutex> lock(g_defaultMutex);
    processDefaultPolicy() = policy;
}

ReplyPolicy ReplyPolicyHolder::replyPolicy() const
{
    return m_policy ? *m_policy : ReplyPolicy::processDefault();
}

HttpRequest ReplyPolicyHolder::withReplyPolicy(HttpRequest request) const
{
    // Without an own policy the request leaves unmarked, so the process default is not frozen into
    // it here.
    if (m_policy)
        request.setReplyPolicy(*m_policy);
    return request;
}

} // namespace OV
