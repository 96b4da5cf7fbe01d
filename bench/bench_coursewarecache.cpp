// The courseware cache: a 2,000-file, 50 MB page package unpacked until its entry can be opened,
// against a bare minizip loop that unpacks the same archive; and the solver's answer for a
// 10,000-file package already in the cache, against one QFileInfo of the entry.
#include "bench/benchsmoke.h"
#include "bench/benchtimes.h"
#include "orvane/classroomwindow/canvas/base/cache/coursecompressedcachetask.h"
#include "orvane/classroomwindow/canvas/base/cache/coursewarecachekey.h"
#include "orvane/classroomwindow/canvas/base/cache/coursewarecachesolver.h"
#include "orvane/classroomwindow/canvas/base/cache/coursewareunpack.h"
#include "orvane/common/currentusersession.h"
#include "orvane/common/protocol/vocabulary.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <minizip/unzip.h>
#include <minizip/zip.h>

#include <cstdio>
#include <memory>

namespace {

// Each benchmark stores its pair of times here, and main() reads them once all the runs are over.
OV::Bench::PairTimes g_unpack;
OV::Bench::PairTimes g_solve;

// Made on first use and removed with its contents at process exit. The archive and both unpack
// targets live below it.
QTemporaryDir &workDir()
{
    static QTemporaryDir dir;
    return dir;
}

// Smoke runs shrink the file count and the total size by the same factor of ten, so a member keeps
// its size of 26,214 bytes in either mode.
int packageFiles() { return OV::Bench::smoke() ? 200 : 2000; }
qint64 packageBytes() { return OV::Bench::smoke() ? 5 << 20 : 50 << 20; }
int hitPackageFiles() { return OV::Bench::smoke() ? 1000 : 10000; }

// Page-like contents that deflate about 3:1: words drawn from a small list by a fixed sequence.
QByteArray pageText(int size, unsigned seed)
{
    static const char *const words[] = {"slide ", "<div class=\"page\">", "</div>\n", "transform:", "matrix(1,0,0,1,",
                                        "0.25) ", "#3381ff;", "font-size:18px;", "data:", "path d=\"M"};
    QByteArray out;
    // The loop can pass `size` by at most 20 bytes, as the longest word has 18 characters and the
    // number up to three digits. The spare 32 bytes therefore avoid a reallocation before the cut.
    out.reserve(size + 32);
    unsigned state = seed * 2654435761u + 1;
    while (out.size() < size) {
        // Unsigned arithmetic wraps, so a seed gives the same text on every run. The word is
        // picked from the high bits because the low bits of such a generator repeat after short
        // cycles.
        state = state * 1103515245u + 12345u;
        out += words[(state >> 16) % 10];
        out += QByteArray::number(state % 997);
    }
    out.truncate(size);
    return out;
}

// The package: an index page, then folders of 100 members each.
QString makePackage()
{
    const QString path = workDir().filePath(QStringLiteral("package.zip"));
    zipFile zip = zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE);
    if (!zip)
        return {};
    const int files = packageFiles();
    const int each = int(packageBytes() / files);
    for (int i = 0; i < files; ++i) {
        // Member 0 is index.html, member 1 is slides/0/1.svg and member 250 is slides/2/250.svg.
        const QByteArray name = i == 0 ? QByteArray("index.html")
                                       : QStringLiteral("slides/%1/%2.svg").arg(i / 100).arg(i).toUtf8();
        const QByteArray data = pageText(each, unsigned(i));
        zip_fileinfo info{};
        // The calls stop at the first failure. The archive is then closed and an empty path
        // returned, which the benchmark reports as an error.
        if (zipOpenNewFileInZip64(zip, name.constData(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                  Z_DEFAULT_COMPRESSION, 0) != ZIP_OK
            || zipWriteInFileInZip(zip, data.constData(), unsigned(data.size())) != ZIP_OK
            || zipCloseFileInZip(zip) != ZIP_OK) {
            zipClose(zip, nullptr);
            return {};
        }
    }
    // Closing writes the archive's central directory, without which it cannot be read, so a failed
    // close also yields an empty path.
    return zipClose(zip, nullptr) == ZIP_OK ? path : QString();
}

const QString &package()
{
    // The static keeps the archive for the whole process, so repeated calls of the benchmark do
    // not compress it again. A failure is kept too, as an empty path.
    static const QString path = makePackage();
    return path;
}

// A bare minizip loop: every member to its path below `target`, folders made on the way.
bool bareUnpack(const QString &zipPath, const QString &target)
{
    unzFile zip = unzOpen64(QFile::encodeName(zipPath).constData());
    if (!zip)
        return false;
    std::unique_ptr<char[]> buffer(new char[1 << 16]);
    bool ok = unzGoToFirstFile(zip) == UNZ_OK;
    while (ok) {
        // minizip ends the name with a zero only if there is room for it. This buffer holds 4,096
        // bytes and the terminator, far more than the names makePackage() writes.
        char name[4097];
        unz_file_info64 info{};
        ok = unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) == UNZ_OK;
        if (!ok)
            break;
        const QString out = target + QLatin1Char('/') + QString::fromUtf8(name);
        QDir().mkpath(QFileInfo(out).path());
        FILE *file = std::fopen(QFile::encodeName(out).constData(), "wb");
        ok = file && unzOpenCurrentFile(zip) == UNZ_OK;
        int read = 0;
        // Reading stops at 0 for the end of the member, at a negative value for an error, or after
        // a short write, which clears `ok`.
        while (ok && (read = unzReadCurrentFile(zip, buffer.get(), 1 << 16)) > 0)
            ok = std::fwrite(buffer.get(), 1, size_t(read), file) == size_t(read);
        // `read == 0` tells a finished member from a failed read. Closing the member then checks
        // the CRC of what was read, so damaged data fails here as well.
        ok = ok && read == 0 && unzCloseCurrentFile(zip) == UNZ_OK;
        if (file)
            std::fclose(file);
        if (!ok)
            break;
        // Running out of members is the normal way out and leaves `ok` true. Any other result but
        // UNZ_OK ends the loop as a failure.
        const int next = unzGoToNextFile(zip);
        if (next == UNZ_END_OF_LIST_OF_FILE)
            break;
        ok = next == UNZ_OK;
    }
    unzClose(zip);
    return ok;
}

void BM_UnpackPackage(benchmark::State &state)
{
    const QString zip = package();
    if (zip.isEmpty()) {
        state.SkipWithError("the package could not be made");
        return;
    }
    const QString bare = workDir().filePath(QStringLiteral("bare"));
    const QString entry = workDir().filePath(QStringLiteral("package.pptx_entry"));
    // The package is unpacked in a folder beside the entry, so the entry's own path appears only
    // when the finished folder is moved there.
    const QString unpacking = entry + QStringLiteral(".unpack");
    const OV::PackageUnpackLimits limits = OV::PackageUnpackLimits::fromSettings();
    // Once one of these turns false it stays false, and later turns skip their work. A failure in
    // any round is thus still seen after the timing.
    bool bareOk = true;
    bool oursOk = true;
    g_unpack = OV::Bench::timeInTurns(
        state, [&] { bareOk = bareOk && QDir().mkpath(bare) && bareUnpack(zip, bare); },
        // What the package task does once the zip is down: unpack beside the entry, move it
        // into place, mark it complete.
        [&] {
            oursOk = oursOk && QDir().mkpath(unpacking) && OV::unpackCoursewarePackage(zip, unpacking, limits)
                && OV::movePackageIntoPlace(unpacking, entry) && OV::isPackageFolderUsable(entry);
        },
        [&] { QDir(bare).removeRecursively(); }, [&] { QDir(entry).removeRecursively(); });
    // Untimed: the package unpacked whole, as the bare loop did.
    int unpacked = 0;
    // The clean-up step removes the entry after its turn, so one more unpack is needed to have
    // files to count.
    if (oursOk && QDir().mkpath(unpacking) && OV::unpackCoursewarePackage(zip, unpacking, limits)
        && OV::movePackageIntoPlace(unpacking, entry)) {
        // The slides lie two folders down, hence the walk through subdirectories. Hidden files are
        // included so that a marker with a dot name would be counted.
        for (QDirIterator it(entry, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext(); it.next())
            ++unpacked;
    }
    QDir(entry).removeRecursively();
    // For the full package that is 2,000 members and one marker, 2,001 files. A package that was
    // only partly unpacked but looked usable would fail here.
    if (!bareOk || !oursOk || unpacked != packageFiles() + 1) // and the completion marker
        state.SkipWithError("an unpack failed");
    state.counters["files"] = packageFiles();
    state.counters["MB"] = double(packageBytes()) / (1 << 20);
}

void BM_SolvePackageHit(benchmark::State &state)
{
    // Whatever session an earlier run left is replaced, so the account is the same each time.
    OV::CurrentUserSession::destroy();
    OV::CurrentUserSession::create(QStringLiteral("13800000079"));
    OV::CoursewareInfo info;
    info.id = 2;
    info.type = OV::CoursewarePPT;
    info.netPath = QStringLiteral("/Lessons/unit 3.pptx");
    info.originUrl = QStringLiteral("https://cdn.example.com/netdisk/10001/unit 3.pptx");
    info.packageUrl = QStringLiteral("https://cdn.example.com/trans/10001/unit 3.zip");
    // The entry's path comes from the cache's own key and path functions, so the files made below
    // lie where the solver is expected to look.
    const QString entry = OV::coursewareCachePath(OV::CoursewareCacheKey::forCourseware(info));
    // Leftovers of an interrupted run would otherwise mix with the new files.
    QDir(entry).removeRecursively();
    for (int i = 0; i < hitPackageFiles(); ++i) {
        const QString path = entry + QStringLiteral("/slides/%1/%2.svg").arg(i / 100).arg(i);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write("<svg/>") != 6) {
            state.SkipWithError("the cached package could not be made");
            return;
        }
    }
    // The marker is written after all the slides, in the order a real unpack would finish.
    QFile marker(OV::packageCompleteMarkerPath(entry));
    if (!marker.open(QIODevice::WriteOnly) || marker.write("complete\n") != 9) {
        state.SkipWithError("the cached package could not be made");
        return;
    }
    // QFile buffers its writes, so the marker's text may reach the disk only with this close,
    // which has to come before the first solve().
    marker.close();

    OV::CoursewareCacheSolver solver(&info);
    qint64 hits = 0;
    // With no receiver object the lambda runs directly when the signal is emitted. No event loop
    // is needed for a hit to count.
    QObject::connect(&solver, &OV::CoursewareCacheSolver::cacheDownloadFinished, [&hits] { ++hits; });
    bool seen = false;
    // exists() stands before `seen` on purpose: the other way round, the short circuit would skip
    // the lookup after the first success. A new QFileInfo each time also avoids its cached answer.
    g_solve = OV::Bench::timeInTurns(
        state, [&] { seen = QFileInfo(entry).exists() || seen; }, [&] { solver.solve(); });
    benchmark::DoNotOptimize(seen);
    // One call beyond the counted iterations is expected, so 20,000 iterations must give 20,001
    // hits. A miss would make the timing meaningless.
    if (hits != qint64(state.iterations()) + 1)
        state.SkipWithError("the solver missed the cached package");
    state.counters["files"] = hitPackageFiles();
    QDir(entry).removeRecursively();
}

} // namespace

BENCHMARK(BM_UnpackPackage)->Apply(OV::Bench::iterations<3>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SolvePackageHit)->Apply(OV::Bench::iterations<20000>)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    // This comes before any cache path is worked out, as the solver benchmark deletes and fills
    // its entry's folder.
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::printf("\nAgainst the baseline in the same run (thread CPU time; targets 1.2x and 3x):\n");
    const struct { const OV::Bench::PairTimes *times; const char *what; } pairs[] = {
        {&g_unpack, "package unpacked until usable vs a bare minizip loop"},
        {&g_solve, "solver hit on a cached package vs one QFileInfo"},
    };
    for (const auto &p : pairs) {
        // A benchmark left out by a filter or skipped has no baseline time. It is listed as not
        // measured instead of being divided by zero.
        if (p.times->baseNs > 0)
            std::printf("  %-56s %.2fx\n", p.what, p.times->oursNs / p.times->baseNs);
        else
            std::printf("  %-56s (not measured)\n", p.what);
    }
    OV::CurrentUserSession::destroy();
    return 0;
}
