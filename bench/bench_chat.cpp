// The chat's two hot paths. The forbidden-word search of a message against 5,000 and 50,000
// words, against a std::string::find loop over the same words; and the message list: one
// append (model, layout, one rendered frame) with 100 and 10,000 lines and a full scroll,
// against the same list with a plain Text delegate.

#include "orvane/classroomwindow/canvas/chat/chatdisplayview.h"
#include "orvane/common/room/zoneframewrapper.h"
#include "orvane/common/sensityword/sensitywordtree.h"
#include "sdk/roomwire/roomwirecontrol.h"

#include <QApplication>
#include <QFile>
#include <QQuickItem>
#include <QQuickWidget>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include "bench/benchsmoke.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Wall time from a monotonic clock, so a change of the system time cannot disturb a measurement.
double elapsedNs(Clock::time_point since)
{
    return double(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - since).count());
}

// --- search ------------------------------------------------------------------------------

// Lower-case letters and common ideographs: the same alphabet for words and texts, so the
// tree walks as deep as real chat makes it.
const std::wstring &alphabet()
{
    // 26 letters and 300 ideographs from U+4E00 make 326 symbols. All fit in one wchar_t even
    // where it has 16 bits, so picking one by index never splits a character.
    static const std::wstring letters = [] {
        std::wstring out = L"abcdefghijklmnopqrstuvwxyz";
        for (wchar_t c = 0x4E00; c < 0x4E00 + 300; ++c)
            out += c;
        return out;
    }();
    return letters;
}

std::vector<std::wstring> makeWords(int count)
{
    // The fixed seed gives the same words on each run of a build, which keeps runs comparable.
    std::mt19937 random(12345);
    std::uniform_int_distribution<size_t> letter(0, alphabet().size() - 1);
    std::uniform_int_distribution<int> length(3, 6);
    std::vector<std::wstring> words;
    words.reserve(size_t(count));
    // Words have 3 to 6 symbols. Repeats are not filtered out, so the list holds exactly count
    // entries but possibly fewer distinct words.
    for (int i = 0; i < count; ++i) {
        std::wstring word;
        for (int n = length(random); n > 0; --n)
            word += alphabet()[letter(random)];
        words.push_back(word);
    }
    return words;
}

// Chat-like text of about `bytes` bytes of UTF-8 that holds none of the words, so both
// searches go through the whole text.
std::wstring makeText(int bytes, const Base::SensityWordTree &tree)
{
    // The length is part of the seed, so the texts of 60, 150 and 500 bytes are not prefixes of
    // one another.
    std::mt19937 random(777 + unsigned(bytes));
    std::uniform_int_distribution<size_t> letter(0, alphabet().size() - 1);
    std::wstring text;
    int size = 0;
    while (size < bytes) {
        const wchar_t c = (size % 7 == 6) ? L' ' : alphabet()[letter(random)];
        // UTF-8 takes one byte for a letter or space and three for an ideograph of this range.
        const int cost = c < 0x80 ? 1 : 3;
        // The text may end up to two bytes short rather than run over: at 58 of 60 bytes an
        // ideograph would make 61, so the text stops at 58.
        if (size + cost > bytes)
            break;
        text += c;
        // The text held no word before this symbol, so a hit must come from the symbol just added.
        // It is removed and another is drawn, with size unchanged.
        if (!tree.search(text).empty()) {
            text.pop_back();
            continue;
        }
        size += cost;
    }
    return text;
}

std::string utf8(const std::wstring &text)
{
    return QString::fromStdWString(text).toStdString();
}

// One word list in two forms: the tree for the wide-character search and UTF-8 strings for the
// find loop. The texts are keyed by their byte limit.
struct SearchCase
{
    std::unique_ptr<Base::SensityWordTree> tree;
    std::vector<std::string> words;
    std::map<int, std::wstring> texts;
};

// Built on first use and then shared by both searches, which fetch it before starting their
// clocks. References stay valid because std::map does not move its elements when others are added.
SearchCase &searchCase(int wordCount)
{
    static std::map<int, SearchCase> cases;
    SearchCase &c = cases[wordCount];
    if (!c.tree) {
        c.tree = std::make_unique<Base::SensityWordTree>();
        for (const std::wstring &word : makeWords(wordCount)) {
            c.tree->insert(word);
            c.words.push_back(utf8(word));
        }
        // These sizes must match the second argument of the two search benchmarks. A size not
        // listed here would be looked up with operator[] and give an empty text.
        for (int bytes : {60, 150, 500})
            c.texts[bytes] = makeText(bytes, *c.tree);
    }
    return c;
}

std::map<std::pair<int, int>, double> g_treeNs;
std::map<std::pair<int, int>, double> g_findNs;

void BM_FindLoop(benchmark::State &state)
{
    const int words = int(state.range(0));
    const int bytes = int(state.range(1));
    SearchCase &c = searchCase(words);
    // Converted ahead of the clock, so the loop is charged for searching only.
    const std::string text = utf8(c.texts[bytes]);
    int64_t runs = 0;
    const auto start = Clock::now();
    for (auto _ : state) {
        bool found = false;
        // The text was built to hold none of the words, so the early exit is not expected to be
        // taken: with 5,000 words one iteration means 5,000 finds.
        for (const std::string &word : c.words) {
            if (text.find(word) != std::string::npos) {
                found = true;
                break;
            }
        }
        benchmark::DoNotOptimize(found);
        ++runs;
    }
    // The library may call this function several times while it settles on an iteration count.
    // Each call overwrites the entry, so the last one is reported.
    g_findNs[{words, bytes}] = elapsedNs(start) / double(runs);
}

void BM_TreeSearch(benchmark::State &state)
{
    const int words = int(state.range(0));
    const int bytes = int(state.range(1));
    SearchCase &c = searchCase(words);
    const std::wstring &text = c.texts[bytes];
    int64_t runs = 0;
    const auto start = Clock::now();
    for (auto _ : state) {
        // The search returns its matches by value, so creating and destroying that result is part
        // of the measured time.
        benchmark::DoNotOptimize(c.tree->search(text));
        ++runs;
    }
    g_treeNs[{words, bytes}] = elapsedNs(start) / double(runs);
}

// --- message list --------------------------------------------------------------------------

// The same list as the chat's, with one plain Text per line.
const char *kPlainList = R"(
import QtQuick 2.12
Item {
    width: 270; height: 281
    ListView {
        objectName: "chatMessageView"
        anchors.fill: parent
        clip: true
        model: ListModel { id: messages }
        delegate: Text { x: 10; width: 250; text: model.message; textFormat: Text.RichText
                         color: "white"; wrapMode: Text.Wrap }
        function insertMessage(id, type, name, message, identity) {
            messages.append({ "id": id, "type": type, "name": name, "message": message,
                              "identity": identity })
            positionViewAtEnd()
        }
    }
}
)";

// Holds either the chat view or the plain list; chat is null for the plain one. The view is a
// child of host and is deleted with it, so the pointers here own nothing.
struct ListBench
{
    QWidget host;
    QQuickWidget *view = nullptr;
    OV::ChatDisplayView *chat = nullptr;
    QObject *list = nullptr;
    int lines = 0;

    void insert(int sender, int type, const QString &text)
    {
        if (chat) {
            chat->insertMessage(sender, type, text);
        } else {
            // The same rich text the chat list shows, in one Text.
            QMetaObject::invokeMethod(list, "insertMessage", Q_ARG(QVariant, sender), Q_ARG(QVariant, type),
                                      Q_ARG(QVariant, QString()),
                                      Q_ARG(QVariant, OV::ChatDisplayView::messageHtml(text)),
                                      Q_ARG(QVariant, 1));
        }
        ++lines;
    }
    // One synchronously rendered frame.
    void frame() { benchmark::DoNotOptimize(view->grabFramebuffer()); }
};

// Both point at locals of main and must be set before the benchmarks run, because makeList uses
// them.
OV::ZoneFrameWrapper *g_room = nullptr;
QTemporaryDir *g_qmlDir = nullptr;

QString lineText(int i)
{
    return QStringLiteral("line %1 with a few words [:%2:] to wrap now and then").arg(i).arg(i % 48 + 1);
}

std::unique_ptr<ListBench> makeList(bool plain, int lines)
{
    auto bench = std::make_unique<ListBench>();
    bench->host.resize(290, 300);
    if (plain) {
        // QQuickWidget loads its source from a URL, so the QML text is first written to the
        // temporary directory.
        const QString path = g_qmlDir->filePath(QStringLiteral("PlainList.qml"));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(kPlainList);
        file.close();
        auto *view = new QQuickWidget(&bench->host);
        view->setResizeMode(QQuickWidget::SizeViewToRootObject);
        // A local file loads synchronously, so the root object is there for the lookup of the list
        // two lines down.
        view->setSource(QUrl::fromLocalFile(path));
        bench->view = view;
        bench->list = view->rootObject()->findChild<QObject *>(QStringLiteral("chatMessageView"));
    } else {
        bench->chat = new OV::ChatDisplayView(&bench->host, g_room);
        bench->view = bench->chat;
        bench->list = bench->chat->messageList();
    }
    bench->host.show();
    // A smoke run only shows that every path works: a list of 10,000 lines takes about half a
    // minute to fill, so it gets a short one.
    const int fill = OV::Bench::smoke() ? std::min(lines, 300) : lines;
    // Sender and type cycle together: 1000 with type 1, 1001 with type 2, 1002 with type 3. These
    // are the three people main puts in the room.
    for (int i = 0; i < fill; ++i)
        bench->insert(1000 + i % 3, 1 + i % 3, lineText(i));
    // Rendering once here keeps the layout work left over from filling out of the first measured
    // frame.
    bench->frame();
    return bench;
}

// Filling a list with 10,000 lines takes a while, so each list is made once; they go before
// the application object.
std::map<std::pair<bool, int>, std::unique_ptr<ListBench>> g_lists;

// Callers share the list and whatever they add to it: appends made by BM_ListAppend are still
// there when BM_ListFullScroll asks for the same list.
ListBench &cachedList(bool plain, int lines)
{
    std::unique_ptr<ListBench> &list = g_lists[{plain, lines}];
    if (!list)
        list = makeList(plain, lines);
    return *list;
}

std::map<std::pair<bool, int>, double> g_appendNs;
std::map<bool, double> g_scrollMaxNs;
std::map<bool, double> g_scrollMeanNs;
std::map<bool, double> g_scrollP99Ns;

void BM_ListAppend(benchmark::State &state)
{
    const bool plain = state.range(0) == 1;
    const int lines = int(state.range(1));
    // Fetched before the loop, so filling the list is not measured. It grows by one line per
    // iteration, so the line count in the report is the starting size.
    ListBench *bench = &cachedList(plain, lines);
    int64_t runs = 0;
    double total = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        // The frame is timed along with the insert because layout and drawing of the new line may
        // be put off until rendering.
        bench->insert(1001, 2, lineText(int(runs)));
        bench->frame();
        total += elapsedNs(start);
        ++runs;
    }
    g_appendNs[{plain, lines}] = total / double(runs);
}

void BM_ListFullScroll(benchmark::State &state)
{
    const bool plain = state.range(0) == 1;
    ListBench *bench = &cachedList(plain, 10000);
    std::vector<double> times;
    for (auto _ : state) {
        QMetaObject::invokeMethod(bench->list, "positionViewAtBeginning");
        const qreal height = bench->list->property("height").toReal();
        // The frame is drawn before the end test, so both the first and the last page are timed. A
        // list 1000 high in a view of 281 is drawn at 0, 281, 562 and 843, which makes four
        // frames.
        for (;;) {
            const auto start = Clock::now();
            bench->frame();
            times.push_back(elapsedNs(start));
            if (bench->list->property("atYEnd").toBool())
                break;
            // The position is read back each time instead of being summed up here, since a
            // ListView can shift its origin as it learns the real heights of its lines.
            const qreal y = bench->list->property("contentY").toReal();
            bench->list->setProperty("contentY", y + height);
        }
    }
    state.counters["frames"] = double(times.size());
    // Sorted so that the percentile and the worst frame can be read by position.
    std::sort(times.begin(), times.end());
    double sum = 0;
    for (double t : times)
        sum += t;
    g_scrollMeanNs[plain] = times.empty() ? 0 : sum / double(times.size());
    // For 250 frames this is index 247. The index stays below the size, and with 100 frames or
    // fewer it is the last one, so the figure equals the worst frame.
    g_scrollP99Ns[plain] = times.empty() ? 0 : times[times.size() * 99 / 100];
    g_scrollMaxNs[plain] = times.empty() ? 0 : times.back();
}

} // namespace

BENCHMARK(BM_FindLoop)->ArgsProduct({{5000, 50000}, {60, 150, 500}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TreeSearch)->ArgsProduct({{5000, 50000}, {60, 150, 500}})->Unit(benchmark::kMicrosecond);
// Arguments: 1 for the plain list, then the lines already in the list.
BENCHMARK(BM_ListAppend)->ArgsProduct({{0, 1}, {100, 10000}})->Unit(benchmark::kMillisecond)
    ->Apply(OV::Bench::iterations<200>);
// Registered after the appends, so in a full run it reuses the 10,000-line lists instead of
// filling them again.
BENCHMARK(BM_ListFullScroll)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Apply(OV::Bench::iterations<1>);

int main(int argc, char **argv)
{
    QStandardPaths::setTestModeEnabled(true);
    // The software scene graph: the same frames with and without a GPU.
    QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
    QApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    QTemporaryDir qmlDir;
    g_qmlDir = &qmlDir;

    // Names come from a room of three, as in a class.
    RoomWire::IZoneFrame *frame = RoomWire::Control::createFrame();
    OV::ZoneFrameWrapper room(frame);
    room.init();
    RoomWire::JoinInfo join;
    join.room_id = 91;
    join.uid = 1000;
    join.user_name = "Teacher";
    RoomWire::Control::setIdentity(1000, RoomWire::kIdentityTeacher);
    frame->connectRoom(&join);
    RoomWire::Control::addRemoteUser(91, {1001, RoomWire::kStateChat, RoomWire::kIdentityStudent, "Ann"});
    RoomWire::Control::addRemoteUser(91, {1002, RoomWire::kStateChat, RoomWire::kIdentityAssistant, "Helper"});
    // The room's pending work is flushed and Qt's queued events are handled before the first list
    // is made.
    RoomWire::Control::flush(frame);
    QCoreApplication::processEvents();
    g_room = &room;

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();

    std::printf("\nForbidden-word search, tree against a std::string::find loop:\n");
    // Walks the tree results, so nothing is printed for cases in which the tree search did not
    // run. With 2,000 ns for the tree and 500,000 ns for the loop the line shows 2.00 us, 500.00
    // us and 250.0x.
    for (const auto &entry : g_treeNs) {
        const double find = g_findNs[entry.first];
        std::printf("  %6d words, %3d bytes: tree %8.2f us, find loop %9.2f us, %7.1fx faster\n",
                    entry.first.first, entry.first.second, entry.second / 1000, find / 1000,
                    find / entry.second);
    }
    const double at100 = g_appendNs[{false, 100}];
    const double at10k = g_appendNs[{false, 10000}];
    const double plain10k = g_appendNs[{true, 10000}];
    std::printf("\nMessage list, one append with its frame:\n");
    // A ratio near 1 means that an append costs about the same however long the list already is.
    std::printf("  chat list:  %7.3f ms at 100 lines, %7.3f ms at 10,000 (%.2fx of 100)\n",
                at100 / 1e6, at10k / 1e6, at10k / at100);
    std::printf("  plain list: %7.3f ms at 100 lines, %7.3f ms at 10,000; chat at 10,000 is %.2fx of plain\n",
                g_appendNs[{true, 100}] / 1e6, plain10k / 1e6, at10k / plain10k);
    for (bool plain : {false, true})
        std::printf("  full scroll of 10,000 lines, %s list: frames mean %.2f ms, 99%% under %.2f ms, worst %.2f ms\n",
                    plain ? "plain" : "chat", g_scrollMeanNs[plain] / 1e6, g_scrollP99Ns[plain] / 1e6,
                    g_scrollMaxNs[plain] / 1e6);

    // The map is global and would otherwise outlive main's locals. The lists hold widgets and were
    // given the room, so they go while the application and the room still exist.
    g_lists.clear();
    g_room = nullptr;
    // The wrapper was built over this frame, so it is shut down before the frame is destroyed.
    room.uninit();
    RoomWire::Control::destroyFrame(frame);
    return 0;
}
