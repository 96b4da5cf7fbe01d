// One state change of the roster (a user's microphone bit): the model's update, what it tells
// the table, and the repaint of the visible rows, with 50 and 500 users; against the same
// table told about one changed row through dataChanged.

#include "orvane/classroomwindow/userlist/userlistitemmodel.h"
#include "orvane/classroomwindow/userlist/userlisttable.h"
#include "orvane/common/room/zoneframewrapper.h"

#include <QApplication>
#include <QStandardPaths>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>

namespace {

using Clock = std::chrono::steady_clock;

struct Roster
{
    std::unique_ptr<OV::ZoneFrameWrapper> room;
    std::unique_ptr<OV::UserListItemModel> model;
    std::unique_ptr<OV::UserListTable> table;

    explicit Roster(int users)
        : room(std::make_unique<OV::ZoneFrameWrapper>(nullptr))
        , model(std::make_unique<OV::UserListItemModel>(nullptr, room.get()))
        , table(std::make_unique<OV::UserListTable>())
    {
        for (int i = 0; i < users; ++i) {
            const uint identity = i % 25 == 0 ? RoomWire::kIdentityAssistant : RoomWire::kIdentityStudent;
            model->OnUserAdd({uint(10000 + i), RoomWire::kStateChat | (i % 3 ? 0u : uint(RoomWire::kStateStage)),
                              identity, "Student " + std::to_string(i)});
        }
        table->setItemModel(model.get());
        table->setOperable(true);
        table->resize(612, 300);
        table->show();
        QCoreApplication::processEvents();
        table->viewport()->repaint();
    }
    // A user in the visible rows, so the change is one the user sees.
    uint visibleUid() const { return model->userAt(2).uid; }
};

std::map<std::pair<bool, int>, double> g_ns;

void BM_StateChange(benchmark::State &state)
{
    const bool baseline = state.range(0) == 1;
    const int users = int(state.range(1));
    Roster roster(users);
    const uint uid = roster.visibleUid();
    bool on = false;
    double total = 0;
    int64_t runs = 0;
    for (auto _ : state) {
        on = !on;
        const auto start = Clock::now();
        if (baseline) {
            const QModelIndex first = roster.model->index(2, 0);
            const QModelIndex last = roster.model->index(2, OV::UserListItemModel::ColumnCount - 1);
            emit roster.model->dataChanged(first, last);
        } else {
            roster.model->OnUserMicStateChange(uid, on);
        }
        QCoreApplication::sendPostedEvents();
        roster.table->viewport()->repaint();
        total += double(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count());
        ++runs;
    }
    g_ns[{baseline, users}] = total / double(runs);
}

} // namespace

// Arguments: 1 for the single-row baseline, then the number of users.
BENCHMARK(BM_StateChange)->ArgsProduct({{0, 1}, {50, 500}})->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::printf("\nOne state change with its repaint, roster against a single-row dataChanged:\n");
    for (int users : {50, 500}) {
        const double roster = g_ns[{false, users}];
        const double single = g_ns[{true, users}];
        std::printf("  %3d users: roster %7.3f ms, single row %7.3f ms, %.2fx\n", users, roster / 1e6,
                    single / 1e6, roster / single);
    }
    return 0;
}
