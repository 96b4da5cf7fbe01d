#pragma once

#include <QStringList>

#include <optional>

namespace OV {

class HttpRequest;

// How the HTTP thread takes a service reply (a GET or a POST, not a download) for one client:
// the most its body may be on the wire and once inflated, how much more it may inflate than
// it came (checked once the inflated body passes 1 MiB), whether a gzip body is inflated at
// all, how long the request may take in total or stay under one byte a second, and which
// members of the body stay out of the log besides the common secrets. Failing a bound or a
// deadline is a network error. The defaults are the program's.
struct ReplyPolicy {
    int maxReplyBytes = 16 * 1024 * 1024;
    int maxInflatedBytes = 32 * 1024 * 1024;
    int maxInflateRatio = 200;
    bool inflate = true;
    int totalTimeoutMs = 60000; // 0: none
    int lowSpeedSeconds = 15;   // 0: none
    QStringList redactedKeys;

    // What a request without a policy of its own gets. Thread-safe; a change holds for
    // transfers started afterwards (tests shorten the deadlines).
    static ReplyPolicy processDefault();
    static void setProcessDefault(const ReplyPolicy &policy);
};

// A service client's own policy, stamped on each request it sends; without one the process
// default holds for its requests.
class ReplyPolicyHolder
{
public:
    void setReplyPolicy(const ReplyPolicy &policy) { m_policy = policy; }
    void clearReplyPolicy() { m_policy.reset(); }
    bool hasReplyPolicy() const { return m_policy.has_value(); }
    // The client's own policy, else the process default.
    ReplyPolicy replyPolicy() const;
    // `request` as this client sends it.
    HttpRequest withReplyPolicy(HttpRequest request) const;

protected:
    ~ReplyPolicyHolder() = default;

private:
    std::optional<ReplyPolicy> m_policy;
};

} // namespace OV
