// The coming-course store: a 2,000-course list into days with their objects, watch list and
// incomplete-course collector, against a plain QMap<QString, QVector<CourseInfo>> of the same
// records by the same day strings; and a storm of 1,000 mixed course notices into stores of
// 100 and 2,000 courses (five a day in both), whose cost per notice should not grow with the
// store. Both pairs run in turns on the thread's CPU clock.
#include "bench/benchsmoke.h"
#include "bench/benchtimes.h"

#include "orvane/common/currentusersession.h"
#include "orvane/http/timecalibrator.h"
#include "orvane/mainwindow/schedule/data/coursedataholder.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QMap>
#include <QVector>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

namespace {

constexpr quint32 kMe = 10001;
constexpr int kPerDay = 5;
constexpr qint64 kFirstDay = 1798761600; // 2027-01-01 00:00 UTC

OV::CourseInfo record(int i)
{
    OV::CourseInfo c;
    c.course_id = QStringLiteral("course-%1").arg(i, 6, 10, QChar('0'));
    c.course_name = QStringLiteral("Course %1").arg(i);
    c.course_time = kFirstDay + (i / kPerDay) * 86400 + 3600 + (i % kPerDay) * 5400;
    c.duration = 2700;
    c.host_uid = i % 7 == 0 ? kMe : 20001;
    c.invite_code = QString::number(4200000 + i);
    if (i % 3 != 0) {
        c.mate_info.net_path = QStringLiteral("/Lessons/%1.pdf").arg(i);
        c.mate_info.origin_url = QStringLiteral("https://cdn.example.com/netdisk/%1.pdf").arg(i);
    }
    c.teacher_info.nick_name = QStringLiteral("Teacher");
    c.class_type = -1;
    return c;
}

QSharedPointer<OV::CourseListResponse> listOf(int count)
{
    auto reply = QSharedPointer<OV::CourseListResponse>::create();
    reply->code = 0;
    reply->course_list_present = true;
    for (int i = 0; i < count; ++i)
        reply->course_list << record(i);
    return reply;
}

QJsonObject courseObject(const OV::CourseInfo &c)
{
    return QJsonObject{
        {"course_info", QJsonObject{{"course_id", c.course_id}, {"course_name", c.course_name},
                                    {"course_time", double(c.course_time)}, {"duration", c.duration},
                                    {"host_uid", double(c.host_uid)}, {"invitationCode", c.invite_code}}},
        {"mate_info", QJsonObject{{"net_path", c.mate_info.net_path}, {"origin_url", c.mate_info.origin_url}}},
        {"teacher_info", QJsonObject{{"nick_name", c.teacher_info.nick_name}}},
    };
}

struct Notice
{
    int id;
    QJsonObject payload;
};

// 1,000 notices over the first courses of any store, leaving it as large as it was: changes
// with and without a new start (moved there and back), start notices, main coursewares, and
// courses deleted or over and added again.
std::vector<Notice> storm()
{
    std::vector<Notice> notices;
    for (int round = 0; notices.size() < 1000; ++round) {
        const OV::CourseInfo c = record(round % 100);
        const QJsonObject id{{"courseid", c.course_id}};
        OV::CourseInfo renamed = c;
        renamed.course_name += QStringLiteral(" (changed)");
        OV::CourseInfo moved = c;
        moved.course_time += 600;
        notices.push_back({112, QJsonObject{{"course", courseObject(renamed)}}});
        notices.push_back({114, id});
        notices.push_back({115, id});
        notices.push_back({117, QJsonObject{{"courseid", c.course_id},
                                            {"mate_info", QJsonObject{{"net_path", "/Lessons/new.pdf"}}}}});
        notices.push_back({112, QJsonObject{{"course", courseObject(moved)}}});
        notices.push_back({112, QJsonObject{{"course", courseObject(c)}}});
        notices.push_back({113, id});
        notices.push_back({111, QJsonObject{{"course", courseObject(c)}}});
        notices.push_back({116, id});
        notices.push_back({111, QJsonObject{{"course", courseObject(c)}}});
    }
    notices.resize(1000);
    return notices;
}

void BM_CourseListReply(benchmark::State &state)
{
    const auto reply = listOf(2000);
    OV::CourseDataHolder holder;
    QMap<QString, QVector<OV::CourseInfo>> plain;
    OV::Bench::timeInTurns(
        state,
        [&] {
            plain.clear();
            for (const OV::CourseInfo &c : qAsConst(reply->course_list))
                plain[OV::TimeCalibrator::fromTime_t(unsigned(c.course_time)).date().toString(QStringLiteral("yyyy-MM-dd"))]
                    .append(c);
            benchmark::DoNotOptimize(plain.size());
        },
        [&] {
            holder.onCourseListReply(reply);
            benchmark::DoNotOptimize(holder.courseData().size());
        });
    if (holder.courseData().size() != 2000 / kPerDay || plain.size() != 2000 / kPerDay)
        state.SkipWithError("days not built");
}

void BM_PushStorm(benchmark::State &state)
{
    const std::vector<Notice> notices = storm();
    OV::CourseDataHolder small;
    OV::CourseDataHolder large;
    small.onCourseListReply(listOf(100));
    large.onCourseListReply(listOf(2000));
    const auto run = [&notices](OV::CourseDataHolder &holder) {
        for (const Notice &n : notices)
            holder.notifier()->onFutureCourseNotify(n.id, n.payload);
        benchmark::DoNotOptimize(holder.courseData().size());
    };
    OV::Bench::timeInTurns(state, [&] { run(small); }, [&] { run(large); });
    state.counters["per_notice_small_ns"] = state.counters["baseline_us"] * 1e3 / double(notices.size());
    state.counters["per_notice_large_ns"] = state.counters["ours_us"] * 1e3 / double(notices.size());
    if (small.notifier()->watchedCount() != 100 || large.notifier()->watchedCount() != 2000)
        state.SkipWithError("the storm changed the stores' sizes");
}

BENCHMARK(BM_CourseListReply)->Unit(benchmark::kMillisecond)->Apply(OV::Bench::minTime<2000>);
BENCHMARK(BM_PushStorm)->Unit(benchmark::kMillisecond)->Apply(OV::Bench::minTime<2000>);

void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Every added or deleted course writes a line; the program's log writer is a thread of
    // its own, so it is left out here.
    qInstallMessageHandler(quiet);
    OV::CurrentUserSession::create(QStringLiteral("13800000001"));
    OV::CurrentUserSession::instance()->setUid(int(kMe));
    benchmark::Initialize(&argc, argv);
    OV::Bench::TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nratios (ours against the baseline, CPU time in turns): see the \"ratio\" counters; targets: "
                "BM_CourseListReply <= 2.0 against a plain QMap of records, BM_PushStorm <= 1.3 from 100 to 2000 "
                "courses\n");
    benchmark::Shutdown();
    OV::CurrentUserSession::destroy();
    return 0;
}
