/*
 * Keeps an SDK peeker watching the teachers on the current course page. Page signals from the
 * course manager arrive with a course list; the first non-empty one creates and starts the peeker,
 * and later ones replace its list. The host and port must be set through initHostInfo before that
 * first page, because they are read only at the start. SDK events come back through the on_
 * callbacks, two of which are passed on as signals. stopPeeker ends the cycle, and the next page
 * can begin a new one.
 */
#include "orvane/supervisionwindow/peeker/supervisionpeekerservice.h"

#include "base/debugutils.h"
#include "orvane/common/currentusersession.h"
#include "orvane/http/timecalibrator.h"
#include "orvane/supervisionwindow/supervisioncoursedata.h"

#include <QDebug>

#include <algorithm>
#include <memory>

namespace OV {

namespace {

SupervisionPeekerService::CreatePeeker g_create;
SupervisionPeekerService::DestroyPeeker g_destroy;

// The page's teachers, in page order, in an array of the page size; the SDK reads it during
// the call only.
std::unique_ptr<unsigned[]> peekList(const QList<SupervisionCourseInfo> &courses, int *count)
{
    // The array has the full page size and is zero-filled past the count. A longer course list is
    // cut: with a page size of 4, six courses give a count of 4.
    const int size = supervisionPageSize();
    std::unique_ptr<unsigned[]> list(new unsigned[size]());
    *count = std::min(courses.size(), size);
    for (int i = 0; i < *count; ++i)
        list[i] = courses.at(i).host_uid;
    return list;
}

} // namespace

SupervisionPeekerService::SupervisionPeekerService(SupervisionCourseManager *courses, QObject *parent)
    : QObject(parent)
{
    // A changed page mate and a regular page update flush the peek list; an update without advance
    // does not.
    connect(courses, &SupervisionPageManager::pageMateUpdated, this, &SupervisionPeekerService::onPagedMateChanged);
    connect(courses, &SupervisionPageManager::currentPageUpdated, this,
            [this](const QList<SupervisionCourseInfo> &page) { updatedUserPeeker(page, true); });
    connect(courses, &SupervisionPageManager::currentPageUpdatedWithoutAdvance, this,
            [this](const QList<SupervisionCourseInfo> &page) { updatedUserPeeker(page, false); });
}

SupervisionPeekerService::~SupervisionPeekerService()
{
    // No SDK thread may call into a service that has gone.
    stopPeeker();
}

// The hooks are shared by all services and picked independently, so set both or neither: a peeker
// must be released by the counterpart of what created it. Empty functions bring back RoomWire.
void SupervisionPeekerService::setPeekerFactoryForTest(CreatePeeker create, DestroyPeeker destroy)
{
    g_create = std::move(create);
    g_destroy = std::move(destroy);
}

void SupervisionPeekerService::initHostInfo(const QString &address)
{
    const int colon = address.indexOf(QLatin1Char(':'));
    if (colon <= 0)
        qLogAssertImpl(false, "SupervisionPeekerService::initHostInfo: wrong address");
    if (colon < 0) {
        m_host = address;
        m_port = address.toInt();
        return;
    }
    // The first colon splits the address: "room:7000" gives host "room" and port 7000. A port that
    // is no number becomes 0, which initPeeker reports.
    m_host = address.left(colon);
    m_port = address.mid(colon + 1).toInt();
}

void SupervisionPeekerService::initPeeker(const QList<SupervisionCourseInfo> &courses)
{
    if (courses.isEmpty())
        return;
    m_peeker = g_create ? g_create() : RoomWire::create_peeker();
    if (!m_peeker) {
        qWarning() << "SupervisionPeekerService::initPeeker: no peeker";
        return;
    }
    // The sink is set before startPeek so that events raised during the start already reach this
    // service.
    m_peeker->setEventSink(this);
    int count = 0;
    const std::unique_ptr<unsigned[]> list = peekList(courses, &count);
    if (m_host.isEmpty() || m_port < 1)
        qLogAssertImpl(false, "SupervisionPeekerService::initPeeker: wrong address");
    const CurrentUserSession *user = CurrentUserSession::instance();
    // Without a session, the seconds since 1970 from the uncalibrated clock stand in for the user
    // id.
    const unsigned uid = user ? unsigned(user->uid())
                              : unsigned(TimeCalibrator::uncalibratedNow().toSecsSinceEpoch());
    // The named byte array keeps the characters behind constData alive during the call. The port
    // is clamped before narrowing, since 70000 would otherwise wrap to 4464.
    const QByteArray host = m_host.toLocal8Bit();
    const int rc = m_peeker->startPeek(uid, host.constData(), static_cast<unsigned short>(std::clamp(m_port, 0, 65535)),
                                       count, list.get(), m_filter);
    if (rc != 0)
        qWarning() << "SupervisionPeekerService::initPeeker: startPeek failed, host:" << m_host << "port:" << m_port;
}

void SupervisionPeekerService::updatedUserPeeker(const QList<SupervisionCourseInfo> &courses, bool flush)
{
    // With no peeker yet the flush flag has no use, because startPeek takes the whole list. An
    // empty page creates nothing here, but it does reach an existing peeker as a count of 0.
    if (!m_peeker) {
        initPeeker(courses);
        return;
    }
    int count = 0;
    const std::unique_ptr<unsigned[]> list = peekList(courses, &count);
    m_peeker->updatePeekList(flush, count, list.get());
}

void SupervisionPeekerService::onPagedMateChanged(int, int, const QList<SupervisionCourseInfo> &courses)
{
    if (m_peeker)
        updatedUserPeeker(courses, true);
    else
        initPeeker(courses);
}

// Safe to repeat: the pointer is nulled after the release, so a second call returns at once and
// the destructor can follow an explicit stop.
void SupervisionPeekerService::stopPeeker()
{
    if (!m_peeker)
        return;
    if (g_destroy)
        g_destroy();
    else
        RoomWire::destroy_peeker();
    m_peeker = nullptr;
}

void SupervisionPeekerService::on_connect_notify(unsigned result)
{
    qDebug() << "SupervisionPeekerService::on_connect_notify" << result;
}

// The signal is emitted on whichever thread the SDK calls from; with an automatic connection, a
// receiver living in another thread gets it queued.
void SupervisionPeekerService::on_disconnect_notify()
{
    emit disconnected();
}

void SupervisionPeekerService::on_peek_reserved()
{
}

void SupervisionPeekerService::on_peek_stopped(unsigned uid, unsigned room_id)
{
    emit singleUserPeekStopped(uid, room_id);
}

} // namespace OV
