/*
 * Declares the statistics window of an answer card and the parts it is built from, together with
 * the functions that compute its figures. The window holds one content widget per question, and
 * each of these pairs a summary with a table. The calculations are free functions on a status and
 * need no widget. Statuses are passed down from the window by update calls, while user actions
 * come back up as signals: changePage stays inside a question, and endAnswer and restart leave the
 * window.
 */
#pragma once

#include "orvane/classroomwindow/gadget/answercard/answercardwidgets.h"
#include "orvane/http/gadget/gadgethttphelper.h"

#include <QAbstractTableModel>
#include <QMap>
#include <QSet>
#include <QTableView>
#include <QTime>
#include <QtCharts/QChartView>

class QLabel;
class QPushButton;
class QTimer;
class QSortFilterProxyModel;

namespace OV {

class ZoneFrameWrapper;

// What one question's page shows, worked out from a status.
struct AnswerQuestionSummary
{
    // Students whose answer list reaches this question.
    int answered = 0;
    // All students in the status, whether they have answered or not; countText shows
    // answered/total, such as 12/30.
    int total = 0;
    int correct = 0;
    QTime average = QTime(0, 0);
    // Empty when the status holds no result for the question; correct then stays 0.
    QString correctAnswer;
    // Every letter offered (starting at 0) plus any other letter A to F that was answered.
    QMap<QChar, int> letterCounts;

    QString countText() const;
    QString rateText() const;
    QString averageText() const;
};

// A time of day 00:00:00 plus `ms`, kept between one second and 01:39:59.
QTime clampedAnswerTime(qint64 ms);
// The time a student took for question q: from the previous answer, or from the start.
qint64 answerDurationMs(const QVector<AnswerCardAnswer> &answers, int question, qint64 startMs);
// The question is counted from 0. An index out of range is accepted and gives a summary with no
// answers.
AnswerQuestionSummary summarizeQuestion(int question, const AnswerCardGadgetStatus &status);

class AnswerStatisticsChartView final : public QtCharts::QChartView
{
    Q_OBJECT
    Q_DISABLE_COPY(AnswerStatisticsChartView)

public:
    // Colours of the bars for letters outside and inside the correct answer.
    static const QColor kWrongColor;
    static const QColor kRightColor;

    explicit AnswerStatisticsChartView(QtCharts::QChart *chart, QWidget *parent = nullptr);
    ~AnswerStatisticsChartView() override;

protected:
    // The chart can be neither zoomed nor dragged.
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
};

// The first page of a question: count, rate and average above a bar chart of the letters. Each
// update replaces all of it.
class AnswerStatisticsSummary final : public QFrame
{
    Q_OBJECT
    Q_DISABLE_COPY(AnswerStatisticsSummary)

public:
    AnswerStatisticsSummary(int question, const AnswerCardGadgetStatus &status, QWidget *parent = nullptr);
    ~AnswerStatisticsSummary() override;

    void update(int question, const AnswerCardGadgetStatus &status);

    const AnswerQuestionSummary &summary() const { return m_summary; }
    QLabel *countLabel() const { return m_count; }
    QLabel *rateLabel() const { return m_rate; }
    QLabel *averageLabel() const { return m_average; }
    QPushButton *detailButton() const { return m_detail; }
    AnswerStatisticsChartView *chartView() const { return m_chartView; }
    // Owned by the chart view. Series and axes are deleted and made anew on each update, so
    // pointers to them must not be kept across one.
    QtCharts::QChart *chart() const { return m_chart; }

signals:
    void changePage();

private:
    void redrawChart();

    AnswerQuestionSummary m_summary;
    QLabel *m_count = nullptr;
    QLabel *m_rate = nullptr;
    QLabel *m_average = nullptr;
    QPushButton *m_detail = nullptr;
    QtCharts::QChart *m_chart = nullptr;
    AnswerStatisticsChartView *m_chartView = nullptr;
};

// One row per student who has answered the question, in the order in which the answers were first
// seen. Rows are added but never changed or removed, so one model must serve only one question.
class AnswerStatisticsTableModel final : public QAbstractTableModel
{
    Q_OBJECT
    Q_DISABLE_COPY(AnswerStatisticsTableModel)

public:
    // Asks for a row's time as mm:ss text in any column; the table view sets it as the proxy's
    // sort role.
    static constexpr int kTimeRole = Qt::UserRole + 1;

    struct Row
    {
        int uid = 0;
        QString name;
        QTime time;
        QString answer;
    };

    explicit AnswerStatisticsTableModel(ZoneFrameWrapper *room, QObject *parent = nullptr);
    ~AnswerStatisticsTableModel() override;

    // Resets the model only when the status brings a student not yet listed.
    void update(int question, const AnswerCardGadgetStatus &status);
    const QVector<Row> &rows() const { return m_rows; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    // Used to look up current names and may be null. The model does not delete it, so it must
    // outlive the model.
    ZoneFrameWrapper *m_room = nullptr;
    QVector<Row> m_rows;
    // The uids in m_rows, kept as a set so that a status can be checked without searching the
    // rows. The two must change together.
    QSet<int> m_known;
};

class AnswerStatisticsTableView final : public QTableView
{
    Q_OBJECT
    Q_DISABLE_COPY(AnswerStatisticsTableView)

public:
    AnswerStatisticsTableView(int question, const AnswerCardGadgetStatus &status, ZoneFrameWrapper *room,
                              QWidget *parent = nullptr);
    ~AnswerStatisticsTableView() override;

    void update(int question, const AnswerCardGadgetStatus &status);
    AnswerStatisticsTableModel *tableModel() const { return m_model; }

private:
    AnswerStatisticsTableModel *m_model = nullptr;
    // Stands between the view and m_model, so an index from the view needs mapToSource before it
    // is used on the model.
    QSortFilterProxyModel *m_proxy = nullptr;
};

// One question: the summary (page 0) and the table of answers (page 1).
class AnswerStatisticsContentWidget final : public AnswerAnimationStacked
{
    Q_OBJECT
    Q_DISABLE_COPY(AnswerStatisticsContentWidget)

public:
    AnswerStatisticsContentWidget(int question, const AnswerCardGadgetStatus &status, ZoneFrameWrapper *room,
                                  QWidget *parent = nullptr);
    ~AnswerStatisticsContentWidget() override;

    void update(const AnswerCardGadgetStatus &status);
    int question() const { return m_question; }
    AnswerStatisticsSummary *summary() const { return m_summary; }
    AnswerStatisticsTableView *table() const { return m_table; }
    QPushButton *backButton() const { return m_back; }

private:
    // Fixed at construction; the table keeps its rows, so a page cannot be switched to another
    // question.
    int m_question = 0;
    AnswerStatisticsSummary *m_summary = nullptr;
    AnswerStatisticsTableView *m_table = nullptr;
    QPushButton *m_back = nullptr;
};

// The teacher's (and, without controls, the assistant's) live statistics of a card.
class AnswerStatisticsWidget final : public AnswerCardBaseWidget
{
    Q_OBJECT
    Q_DISABLE_COPY(AnswerStatisticsWidget)

public:
    AnswerStatisticsWidget(const AnswerCardGadgetStatus &status, QWidget *parent = nullptr,
                           ZoneFrameWrapper *room = nullptr);
    ~AnswerStatisticsWidget() override;

    // Stores the status and sets the clock without touching a page; updateStatus does the same and
    // then refreshes the visible page.
    void setStatus(const AnswerCardGadgetStatus &status);
    void updateStatus(const AnswerCardGadgetStatus &status);
    // Shows a network error and enables the end button again.
    void onRequestFailed();
    void onAnswerEnded();
    // Hides the window, end and restart buttons when false is passed; true leaves everything as it
    // is.
    void hideControls(bool keep);
    void stopTiming();

    AnswerNavWidget *tabs() const { return m_tabs; }
    AnswerAnimationStacked *pages() const { return m_pages; }
    AnswerStatisticsContentWidget *page(int index) const;
    QPushButton *endButton() const { return m_end; }
    QPushButton *restartButton() const { return m_restart; }
    QLabel *timingLabel() const { return m_timing; }
    QTimer *timingTimer() const { return m_timer; }
    const AnswerCardGadgetStatus &status() const { return m_status; }

signals:
    // Emitted on the click itself, before any outcome is known. The owner reports back through
    // onAnswerEnded or onRequestFailed.
    void endAnswer();
    void restart();

public slots:
    void onEndAnswerClicked();
    void onRestartClicked();
    void changeCurrentWidget(int index);
    void updateTiming();

private:
    AnswerNavWidget *m_tabs = nullptr;
    AnswerAnimationStacked *m_pages = nullptr;
    QPushButton *m_end = nullptr;
    QPushButton *m_restart = nullptr;
    QLabel *m_timing = nullptr;
    QTimer *m_timer = nullptr;
    AnswerCardGadgetStatus m_status;
    // The server's time in milliseconds, set by each status and moved on by 1000 with each tick.
    qint64 m_nowMs = 0;
};

} // namespace OV
