// Reading service replies into records: a cloud-disk listing of 10 000 files (converter
// templates) and a course list of 1 000 courses (hand-written course readers), each against a
// plain QJsonDocument walk over the same text that touches every value once.
#include "bench/benchtimes.h"
#include "orvane/http/courseinfo.h"
#include "orvane/http/filesystemhttphelper.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

// Times two ways of reading the same JSON replies: into record structs, and as a plain recursive
// walk that serves as the baseline. Both texts are generated in memory on first use and then
// shared, so the two benchmarks of a pair parse identical bytes. Parsing is inside the timed loop
// on both sides. main runs the benchmarks through a reporter that keeps their times, then looks
// them up by benchmark name to print one ratio for each pair.
QByteArray listingText(int files)
{
    QJsonArray fileArray;
    for (int i = 0; i < files; ++i) {
        // One arg() call fills every %1 in a string, so i = 3 gives "/Lessons/lesson 3/slides
        // 3.pptx". The index in the paths, times and sizes makes each entry differ.
        fileArray.append(QJsonObject{
            {"fileurl", QStringLiteral("https://cdn.example.com/netdisk/10001/lesson %1/slides %1.pptx").arg(i)},
            {"filepath", QStringLiteral("/Lessons/lesson %1/slides %1.pptx").arg(i)},
            {"transurl", QStringLiteral("https://cdn.example.com/trans/10001/slides %1/index.html").arg(i)},
            {"trans_status", 2},
            {"create_time", 1765000000 + i},
            {"file_size", 400000 + i},
            {"upload_status", 1},
            {"trans_result_code", 0},
            {"trans_zip_url", QStringLiteral("https://cdn.example.com/trans/10001/%1.zip").arg(i)},
            {"public", false},
        });
    }
    QJsonArray dirs;
    // The number of directories stays at 20 whatever `files` is, so the size of the reply is
    // governed by the file entries.
    for (int i = 0; i < 20; ++i)
        dirs.append(QJsonObject{{"dir", QStringLiteral("/Lessons/lesson %1").arg(i)}, {"create_time", 1765000000}, {"public", false}});
    return QJsonDocument(QJsonObject{{"code", 0}, {"msg", "ok"}, {"cd_dir", "/Lessons"}, {"files", fileArray},
                                     {"dirs", dirs}, {"public", false}})
        .toJson(QJsonDocument::Compact);
}

// Builds a reply whose courses each nest three objects, so a reader has to descend two levels
// below the list entry's array to reach a value.
QByteArray courseListText(int courses)
{
    QJsonArray list;
    for (int i = 0; i < courses; ++i) {
        // The index is padded with zeros to 14 digits, so every id has 22 characters; course 7
        // ends in 00000000000007.
        list.append(QJsonObject{
            {"course_info", QJsonObject{{"course_id", QStringLiteral("20261215%1").arg(i, 14, 10, QLatin1Char('0'))},
                                        {"course_name", QStringLiteral("Course %1").arg(i)},
                                        {"create_uid", 10001}, {"create_phone", "13800000001"},
                                        {"host_uid", 10001}, {"host_phone", "13800000001"},
                                        {"room_id", 60000 + i}, {"invitationCode", "4200001"},
                                        {"course_time", 1766000000.0 + i * 3600}, {"duration", 2700},
                                        {"flag", 0}, {"isrecord", 0}, {"recordurl", ""}, {"record_md5", ""},
                                        {"record_dura", 0}, {"can_give_score", 1}, {"isallowgood", 1},
                                        {"class_type", 1}, {"classmode", 0}, {"class_member_cnt", 30},
                                        {"on_course_cnt", 0}, {"stagecount", 6}}},
            {"mate_info", QJsonObject{{"net_path", "/Lessons/week 1.pptx"},
                                      {"origin_url", "https://cdn.example.com/netdisk/10001/week 1.pptx"},
                                      {"trans_url", "https://cdn.example.com/trans/10001/week 1/index.html"},
                                      {"trans_status", 2}, {"trans_zip_url", ""}, {"trans_zip_md5", ""},
                                      {"md5", "4a8a08f09d37b73795649038408b5f33"}}},
            {"teacher_info", QJsonObject{{"photo_url", "https://cdn.example.com/p.png"}, {"nick_name", "Teacher"}}},
        });
    }
    return QJsonDocument(QJsonObject{{"code", 0}, {"msg", "ok"}, {"kind", 1}, {"course_list", list}})
        .toJson(QJsonDocument::Compact);
}

// Touches every value of every object below `value`.
qint64 walk(const QJsonValue &value)
{
    // Containers return the sum of their children, and leaves a number taken from their value, so
    // the result depends on the whole tree. {"code": 0, "msg": "ok", "kind": 1} gives 0 + 2 + 1 =
    // 3.
    if (value.isObject()) {
        qint64 sum = 0;
        // Both iterators must come from one object; calling toObject() separately for begin and
        // end would compare iterators of different copies.
        const QJsonObject object = value.toObject();
        for (auto it = object.constBegin(); it != object.constEnd(); ++it)
            sum += walk(it.value());
        return sum;
    }
    if (value.isArray()) {
        qint64 sum = 0;
        for (const QJsonValue &element : value.toArray())
            sum += walk(element);
        return sum;
    }
    if (value.isString())
        return value.toString().size();
    return qint64(value.toDouble());
}

const QByteArray &listing()
{
    // The first call builds the text and later calls return the same bytes. The count here must
    // match the one BM_ListingRecords checks.
    static const QByteArray text = listingText(10000);
    return text;
}

const QByteArray &courseList()
{
    static const QByteArray text = courseListText(1000);
    return text;
}

void BM_ListingPlainWalk(benchmark::State &state)
{
    // The sum goes to DoNotOptimize so that the compiler cannot drop the walk as unused work.
    for (auto _ : state)
        benchmark::DoNotOptimize(walk(QJsonDocument::fromJson(listing()).object()));
    // Total bytes parsed over all iterations, from which the library derives the throughput.
    state.SetBytesProcessed(state.iterations() * listing().size());
}

void BM_ListingRecords(benchmark::State &state)
{
    for (auto _ : state) {
        // A new record for each iteration keeps results from piling up across iterations; creating
        // and destroying it is part of the measured time.
        OV::FSCDResponse record;
        OV::readFSListing(listing(), &record);
        // A reply that was rejected or cut short would otherwise pass for a very fast read.
        if (record.files.size() != 10000)
            state.SkipWithError("listing not read");
        benchmark::DoNotOptimize(record.files.data());
    }
    state.SetBytesProcessed(state.iterations() * listing().size());
}

void BM_CourseListPlainWalk(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(walk(QJsonDocument::fromJson(courseList()).object()));
    state.SetBytesProcessed(state.iterations() * courseList().size());
}

void BM_CourseListRecords(benchmark::State &state)
{
    for (auto _ : state) {
        OV::CourseListResponse record;
        OV::readCourseReply(courseList(), &record);
        // Must equal the count given to courseListText() in courseList().
        if (record.course_list.size() != 1000)
            state.SkipWithError("course list not read");
        benchmark::DoNotOptimize(record.course_list.data());
    }
    state.SetBytesProcessed(state.iterations() * courseList().size());
}

} // namespace

// The macro registers each benchmark under its function's name, and main looks the times up by
// that text, so a renamed function needs its entry in `pairs` changed too.
BENCHMARK(BM_ListingPlainWalk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListingRecords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CourseListPlainWalk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CourseListRecords)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    OV::Bench::TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\nreading into records against a plain QJsonDocument walk (time per reply, lower is better):\n");
    // The record reader comes first and its baseline second. Swapping them would invert the ratio:
    // 30 ms against 20 ms prints 1.50, and a lower figure is better.
    const std::pair<const char *, const char *> pairs[] = {
        {"BM_ListingRecords", "BM_ListingPlainWalk"},
        {"BM_CourseListRecords", "BM_CourseListPlainWalk"},
    };
    for (const auto &pair : pairs) {
        double ours = 0;
        double base = 0;
        // A false result leaves the line out, so the starting zeros never reach the division.
        if (!reporter.pair(pair.first, pair.second, &ours, &base))
            continue;
        std::printf("  %-22s ratio %.2f (%.2f ms against %.2f ms)\n", pair.first, ours / base, ours, base);
    }
    benchmark::Shutdown();
    return 0;
}
