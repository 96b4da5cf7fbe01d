/*
 * Works out the figures for each question of an answer card and shows them as a summary, a chart
 * and a table in one window. updateStatus keeps a copy of the incoming status and hands it to the
 * visible page, whose summary is recomputed in full while its table only gains rows. The other
 * pages are left as they were until changeCurrentWidget opens them and feeds them the kept status.
 * Between statuses a one-second timer advances a local copy of the server's time, which drives the
 * elapsed-time label.
 */
#include "orvane/classroomwindow/gadget/answercard/answerstatistics.h"

#include "base/widgets/commontitlebar.h"
#include "orvane/classroomwindow/gadget/answercard/answercard.h"
#include "base/widgets/toastwidget.h"
#include "orvane/common/room/zoneframewrapper.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QTimer>
#include <QVBoxLayout>
#include <QtCharts/QBarCategoryAxis>
#include <QtCharts/QBarSet>
#include <QtCharts/QChart>
#include <QtCharts/QStackedBarSeries>
#include <QtCharts/QValueAxis>

using namespace QtCharts;

namespace OV {

namespace {

// 1:39:59 is 3600 + 2340 + 59 = 5999 seconds, so the cap is 5,999,000 ms and fits the int that
// QTime::addMSecs takes.
constexpr qint64 kMaxAnswerMs = (1 * 3600 + 39 * 60 + 59) * 1000LL;
const QColor kChartBackground(238, 241, 245);
const QColor kLabelColor(51, 51, 51);
const QColor kTableText(46, 61, 75);

// Milliseconds are cut off, not rounded: a time of 5.5 seconds reads 00:05.
QString mmss(const QTime &time)
{
    return time.toString(QStringLiteral("mm:ss"));
}

// The letters A to F of an option text, in order; anything else is left out.
QString offeredLetters(const QString &options)
{
    QString letters;
    for (const QChar c : options) {
        // The contains test drops repeats and the order of the text is kept, so "BAAX" gives "BA".
        if (AnswerOptionBtn::kindOf(c) > 0 && !letters.contains(c))
            letters += c;
        if (letters.size() == AnswerOptionWidget::kMaxOptions)
            break;
    }
    return letters;
}

QLabel *centredLabel(const QString &text, const char *objectName, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(objectName));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// The layout is returned without a parent; the caller must add it to another layout, which then
// owns it.
QVBoxLayout *pair(QLabel *value, QLabel *caption)
{
    auto *layout = new QVBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(value);
    layout->addWidget(caption);
    return layout;
}

QLabel *separator(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QStringLiteral("AnswerStatisticsSummary_cutting"));
    label->setFixedSize(1, 50);
    return label;
}

} // namespace

QString AnswerQuestionSummary::countText() const
{
    return QString::number(answered) + QLatin1Char('/') + QString::number(total);
}

QString AnswerQuestionSummary::rateText() const
{
    // With no students the division below would be by zero.
    if (total < 1)
        return QStringLiteral("0%");
    // The share is of all students in the status, including those who have not answered, and the
    // cast drops the fraction: 2 correct out of 3 is 66.67, shown as 66%.
    return QString::number(int(float(correct) / float(total) * 100.0f)) + QLatin1Char('%');
}

QString AnswerQuestionSummary::averageText() const
{
    return mmss(average);
}

QTime clampedAnswerTime(qint64 ms)
{
    // Zero and negative durations, which answerDurationMs can return, are raised to one second.
    // Clamping before the cast also keeps a huge 64-bit value from being cut down to a wrong int.
    if (ms < 1000)
        ms = 1000;
    else if (ms > kMaxAnswerMs)
        ms = kMaxAnswerMs;
    return QTime(0, 0).addMSecs(int(ms));
}

qint64 answerDurationMs(const QVector<AnswerCardAnswer> &answers, int question, qint64 startMs)
{
    // A question the student has not reached counts as 0 ms. Callers that must tell this apart
    // from a real duration check the size first, as both callers here do.
    if (question < 0 || question >= answers.size())
        return 0;
    // Each answer is timed from the one before it. With a start at 1000 and answers at 5000 and
    // 12000, question 0 took 4000 ms and question 1 took 7000 ms.
    const qint64 from = question == 0 ? startMs : answers.at(question - 1).answer_ts;
    return answers.at(question).answer_ts - from;
}

AnswerQuestionSummary summarizeQuestion(int question, const AnswerCardGadgetStatus &status)
{
    AnswerQuestionSummary s;
    // value() gives an empty string for an index out of range, so a question without a stored
    // result still gets a summary, only with nothing counted as correct.
    s.correctAnswer = status.card_result.value(question);
    // Offered letters start at 0 so that an option nobody chose still gets its place on the chart.
    for (const QChar letter : offeredLetters(status.card_option.value(question)))
        s.letterCounts.insert(letter, 0);
    qint64 sum = 0;
    int dropped = 0;
    for (auto it = status.user_answers_map.constBegin(); it != status.user_answers_map.constEnd(); ++it) {
        const QVector<AnswerCardAnswer> &answers = it.value();
        // A student who has not reached this question is left out of the answered count and the
        // average, but still counts in the total below.
        if (question < 0 || question >= answers.size())
            continue;
        const QString &answer = answers.at(question).answer;
        ++s.answered;
        // The whole string must match, so with "AB" as the result a student who answered only "A"
        // is not correct. An empty result matches nobody, not even an empty answer.
        if (!s.correctAnswer.isEmpty() && answer == s.correctAnswer)
            ++s.correct;
        sum += answerDurationMs(answers, question, status.card_start_ts);
        for (const QChar c : answer) {
            // operator[] creates a missing entry at 0 before the increment, so a valid letter that
            // was not offered still shows up in the counts.
            if (AnswerOptionBtn::kindOf(c) > 0)
                ++s.letterCounts[c];
            else
                ++dropped;
        }
    }
    if (dropped)
        qWarning() << "AnswerStatistics: question" << question + 1 << "dropped" << dropped << "foreign letters";
    s.total = status.user_answers_map.size();
    // With no answers, or a sum of exactly 0, the average stays at 00:00 instead of being raised
    // to the one-second minimum. Durations of 4000 and 7000 ms average 5500 ms, which is shown as
    // 00:05.
    if (s.answered >= 1 && sum != 0)
        s.average = clampedAnswerTime(sum / s.answered);
    return s;
}

// --- chart view ----------------------------------------------------------------------------

const QColor AnswerStatisticsChartView::kWrongColor(161, 201, 238);
const QColor AnswerStatisticsChartView::kRightColor(33, 201, 149);

AnswerStatisticsChartView::AnswerStatisticsChartView(QChart *chart, QWidget *parent)
    : QChartView(chart, parent)
{
}

AnswerStatisticsChartView::~AnswerStatisticsChartView() = default;

// The three handlers do not call the base class, so the rubber band that the summary switches on
// never gets a press to start from.
void AnswerStatisticsChartView::mousePressEvent(QMouseEvent *) {}
void AnswerStatisticsChartView::mouseReleaseEvent(QMouseEvent *) {}
void AnswerStatisticsChartView::mouseMoveEvent(QMouseEvent *) {}

// --- summary -------------------------------------------------------------------------------

AnswerStatisticsSummary::AnswerStatisticsSummary(int question, const AnswerCardGadgetStatus &status, QWidget *parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("AnswerStatisticsSummary"));
    m_count = centredLabel(QString(), "AnswerStatisticsSummary_answerCount", this);
    m_rate = centredLabel(QString(), "AnswerStatisticsSummary_correctRate", this);
    m_average = centredLabel(QStringLiteral("00:00"), "AnswerStatisticsSummary_answerCount", this);

    auto *row = new QHBoxLayout;
    row->setContentsMargins(45, 0, 45, 10);
    row->setSpacing(0);
    row->addLayout(pair(m_count, centredLabel(answerCardText("IDS_ANSWER_COUNT"), "AnswerStatisticsSummary_msg", this)));
    row->addSpacing(33);
    row->addWidget(separator(this), 0, Qt::AlignBottom);
    row->addSpacing(23);
    row->addLayout(pair(m_rate, centredLabel(answerCardText("IDS_CORRECT_RATE"), "AnswerStatisticsSummary_msg", this)));
    row->addSpacing(23);
    row->addWidget(separator(this), 0, Qt::AlignBottom);
    row->addSpacing(33);
    row->addLayout(pair(m_average, centredLabel(answerCardText("IDS_AVERAGE_TIME"), "AnswerStatisticsSummary_msg", this)));

    // The view takes ownership of the chart, so the summary keeps m_chart only as a plain pointer
    // and must not delete it.
    m_chart = new QChart;
    m_chartView = new AnswerStatisticsChartView(m_chart, this);
    m_chartView->setBackgroundBrush(kChartBackground);
    m_chartView->setRenderHint(QPainter::Antialiasing);
    m_chartView->setFixedSize(360, 190);
    m_chartView->setRubberBand(QChartView::RectangleRubberBand);
    m_chartView->setContentsMargins(0, 0, 0, 0);

    m_detail = new QPushButton(answerCardText("IDS_ANSWER_DETAIL"), this);
    m_detail->setObjectName(QStringLiteral("CourseInfoBox_btm_cwBtn"));
    m_detail->setFlat(true);
    m_detail->setCursor(Qt::PointingHandCursor);
    connect(m_detail, &QPushButton::clicked, this, &AnswerStatisticsSummary::changePage);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(row);
    layout->addSpacing(40);
    layout->addWidget(m_chartView, 0, Qt::AlignHCenter);
    layout->addWidget(m_detail, 0, Qt::AlignHCenter);
    // This has to come last: it writes to the three labels and draws into the chart made above.
    // The name hides QWidget::update(), so a plain repaint of this widget needs the base class
    // name in front.
    update(question, status);
}

AnswerStatisticsSummary::~AnswerStatisticsSummary() = default;

void AnswerStatisticsSummary::update(int question, const AnswerCardGadgetStatus &status)
{
    // Stored before redrawChart runs, because the chart is drawn from m_summary and not from the
    // status.
    m_summary = summarizeQuestion(question, status);
    m_count->setText(m_summary.countText());
    m_rate->setText(m_summary.rateText());
    m_average->setText(m_summary.averageText());
    redrawChart();
}

void AnswerStatisticsSummary::redrawChart()
{
    // The chart is rebuilt from nothing on every status. removeAllSeries also deletes the series,
    // but removeAxis only hands the axis back to the caller, so each axis is deleted by hand or it
    // would pile up with every update. axes() returns a list of its own, which makes removing
    // inside the loop possible.
    m_chart->removeAllSeries();
    for (QAbstractAxis *axis : m_chart->axes()) {
        m_chart->removeAxis(axis);
        delete axis;
    }
    m_chart->legend()->hide();
    m_chart->setAnimationOptions(QChart::NoAnimation);
    m_chart->setBackgroundBrush(kChartBackground);

    // Two bar sets are stacked only to give the letters two colours: each letter puts its count in
    // one set and 0 in the other. With the result "A" and counts A=3, B=2, the right set holds 3,
    // 0 and the wrong set 0, 2.
    auto *series = new QStackedBarSeries;
    series->setBarWidth(0.15);
    series->setLabelsVisible(true);
    series->setLabelsPosition(QAbstractBarSeries::LabelsOutsideEnd);
    auto *wrong = new QBarSet(QString());
    auto *right = new QBarSet(QString());
    for (QBarSet *set : {wrong, right}) {
        set->setBorderColor(Qt::transparent);
        set->setLabelColor(kLabelColor);
    }
    wrong->setColor(AnswerStatisticsChartView::kWrongColor);
    right->setColor(AnswerStatisticsChartView::kRightColor);
    QStringList categories;
    int largest = 0;
    for (auto it = m_summary.letterCounts.constBegin(); it != m_summary.letterCounts.constEnd(); ++it) {
        // contains() lets a result of several letters, such as "AC", colour both bars as right.
        const bool isRight = m_summary.correctAnswer.contains(it.key());
        *right << (isRight ? it.value() : 0);
        *wrong << (isRight ? 0 : it.value());
        categories << QString(it.key());
        largest = qMax(largest, it.value());
    }
    series->append(wrong);
    series->append(right);
    m_chart->addSeries(series);
    // Default axes are made from the series on the chart, so the series must be added first; a
    // stacked bar series gets a category axis below and a value axis at the side.
    m_chart->createDefaultAxes();
    m_chart->setMargins(QMargins(10, 0, 10, 0));

    // value(0) is null when there is no such axis, and qobject_cast passes null on, so the block
    // is then skipped.
    if (auto *x = qobject_cast<QBarCategoryAxis *>(m_chart->axes(Qt::Horizontal).value(0))) {
        // The default categories are cleared so that the letters replace them instead of following
        // them. QMap keeps its keys sorted, and the bar values were added in that same order, so
        // each letter stands under its own bar.
        x->clear();
        x->setGridLineVisible(false);
        x->setLabelsColor(kLabelColor);
        x->append(categories);
    }
    if (auto *y = qobject_cast<QValueAxis *>(m_chart->axes(Qt::Vertical).value(0))) {
        y->setTickCount(2);
        // A range of 0 to 0 would leave the axis undefined.
        y->setRange(0, largest > 0 ? 1.5 * largest : 1.0);
        y->setGridLineVisible(false);
        y->setVisible(false);
    }
}

// --- table ---------------------------------------------------------------------------------

AnswerStatisticsTableModel::AnswerStatisticsTableModel(ZoneFrameWrapper *room, QObject *parent)
    : QAbstractTableModel(parent)
    , m_room(room)
{
}

AnswerStatisticsTableModel::~AnswerStatisticsTableModel() = default;

void AnswerStatisticsTableModel::update(int question, const AnswerCardGadgetStatus &status)
{
    QVector<Row> fresh;
    for (auto it = status.user_answers_map.constBegin(); it != status.user_answers_map.constEnd(); ++it) {
        const int uid = int(it.key().uid);
        // Rows are final once added: a student already listed is skipped, so a later status never
        // changes the time or answer shown for that uid.
        if (m_known.contains(uid) || question < 0 || question >= it.value().size())
            continue;
        Row row;
        row.uid = uid;
        row.name = it.key().name;
        RoomWire::UserInfo who;
        // The room's current name wins over the one in the status. Without a room, or when the
        // user is not found there, the name from the status stays.
        if (m_room && m_room->findUser(it.key().uid, who))
            row.name = QString::fromStdString(who.name);
        row.time = clampedAnswerTime(answerDurationMs(it.value(), question, status.card_start_ts));
        row.answer = it.value().at(question).answer;
        fresh.append(row);
    }
    // A status without new answers returns before the model reset, which would make the view drop
    // its current state for nothing.
    if (fresh.isEmpty())
        return;
    beginResetModel();
    for (const Row &row : qAsConst(fresh)) {
        // The first loop tests only the uids known before this update. Two map entries with the
        // same uid would both reach fresh, and this second test keeps just the first of them.
        if (m_known.contains(row.uid))
            continue;
        m_rows.append(row);
        m_known.insert(row.uid);
    }
    endResetModel();
}

int AnswerStatisticsTableModel::rowCount(const QModelIndex &parent) const
{
    // The table is flat, so a valid parent, which is a cell, has no children.
    return parent.isValid() ? 0 : m_rows.size();
}

int AnswerStatisticsTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 3;
}

QVariant AnswerStatisticsTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_rows.size() || index.column() < 0
        || index.column() > 2)
        return QVariant();
    const Row &row = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        if (index.column() == 0)
            return row.name;
        if (index.column() == 1)
            return mmss(row.time);
        return row.answer;
    case Qt::TextAlignmentRole:
        return int(Qt::AlignCenter);
    case Qt::ForegroundRole:
        return kTableText;
    // The same value is given for every column, so the proxy sorts by time whichever column it is
    // asked to sort.
    case kTimeRole:
        return mmss(row.time);
    default:
        return QVariant();
    }
}

QVariant AnswerStatisticsTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return QVariant();
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignCenter);
    if (role != Qt::DisplayRole)
        return QVariant();
    switch (section) {
    case 0: return answerCardText("IDS_NAME");
    case 1: return answerCardText("IDS_TIME");
    case 2: return answerCardText("IDS_ANSWER");
    default: return QVariant();
    }
}

AnswerStatisticsTableView::AnswerStatisticsTableView(int question, const AnswerCardGadgetStatus &status,
                                                     ZoneFrameWrapper *room, QWidget *parent)
    : QTableView(parent)
{
    setObjectName(QStringLiteral("AnswerStatisticsTableView"));
    m_model = new AnswerStatisticsTableModel(room, this);
    m_proxy = new QSortFilterProxyModel(this);
    m_proxy->setSortRole(AnswerStatisticsTableModel::kTimeRole);
    m_proxy->setSourceModel(m_model);
    // The model must be set before the header calls below, because resize modes and widths apply
    // to columns that already exist.
    setModel(m_proxy);
    setFixedSize(360, 315);
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(45);
    horizontalHeader()->setFixedHeight(27);
    horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    horizontalHeader()->setSectionResizeMode(0, QHeaderView::Fixed);
    horizontalHeader()->setSectionResizeMode(1, QHeaderView::Fixed);
    horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    // The fixed columns take 116 + 130 = 246 of the 360 pixels; the stretched answer column gets
    // what is left after the frame and any scroll bar.
    setColumnWidth(0, 116);
    setColumnWidth(1, 130);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::NoSelection);
    setShowGrid(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    update(question, status);
}

AnswerStatisticsTableView::~AnswerStatisticsTableView() = default;

void AnswerStatisticsTableView::update(int question, const AnswerCardGadgetStatus &status)
{
    m_model->update(question, status);
}

// --- one question --------------------------------------------------------------------------

AnswerStatisticsContentWidget::AnswerStatisticsContentWidget(int question, const AnswerCardGadgetStatus &status,
                                                             ZoneFrameWrapper *room, QWidget *parent)
    : AnswerAnimationStacked(parent)
    , m_question(question)
{
    m_summary = new AnswerStatisticsSummary(question, status, this);
    auto *detail = new QWidget(this);
    auto *layout = new QVBoxLayout(detail);
    layout->setContentsMargins(26, 0, 0, 0);
    layout->setSpacing(0);
    m_back = new QPushButton(detail);
    m_back->setObjectName(QStringLiteral("AnswerStatisticsContentWidget_btn"));
    m_back->setFixedSize(20, 20);
    m_back->setCursor(Qt::PointingHandCursor);
    m_table = new AnswerStatisticsTableView(question, status, room, detail);
    layout->addWidget(m_back, 0, Qt::AlignLeft);
    layout->addSpacing(15);
    layout->addWidget(m_table, 0, Qt::AlignLeft);
    // The order sets the page numbers that the two buttons rely on: the detail button steps from 0
    // to 1, and the back button returns to 0.
    addWidget(m_summary);
    addWidget(detail);
    connect(m_summary, &AnswerStatisticsSummary::changePage, this,
            [this] { setCurrentIndexAnimated(currentIndex() + 1); });
    connect(m_back, &QPushButton::clicked, this, [this] { setCurrentIndexAnimated(0); });
}

AnswerStatisticsContentWidget::~AnswerStatisticsContentWidget() = default;

void AnswerStatisticsContentWidget::update(const AnswerCardGadgetStatus &status)
{
    // Both halves are refreshed, the hidden one too, so switching between them needs no new
    // status.
    m_summary->update(m_question, status);
    m_table->update(m_question, status);
}

// --- window --------------------------------------------------------------------------------

AnswerStatisticsWidget::AnswerStatisticsWidget(const AnswerCardGadgetStatus &status, QWidget *parent,
                                               ZoneFrameWrapper *room)
    : AnswerCardBaseWidget(parent)
{
    QWidget *title = initDialog(QSize(410, 550));
    initWindowButtons(CloseButton);
    // The window buttons stay hidden while the card runs; onAnswerEnded brings them back together
    // with the restart button.
    setWindowButtonsVisible(false);

    m_tabs = new AnswerNavWidget(contentFrame());
    m_tabs->setRemovable(false);
    m_tabs->setFixedHeight(42);
    m_pages = new AnswerAnimationStacked(contentFrame());
    m_end = commonButton("IDS_END_ANSWER");
    m_restart = commonButton("IDS_RESTART_ANSWER");
    m_restart->hide();

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addStretch();
    buttons->addWidget(m_end);
    buttons->addWidget(m_restart);
    buttons->addStretch();
    auto *layout = new QVBoxLayout(contentFrame());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(title);
    layout->addWidget(m_tabs);
    layout->addWidget(m_pages);
    layout->addStretch();
    layout->addLayout(buttons);
    layout->addSpacing(30);

    // The label is a child of the window itself and sits at a fixed position outside the layout.
    // It stays hidden until the first tick has given it a text.
    m_timing = new QLabel(this);
    m_timing->setObjectName(QStringLiteral("AnswerStatisticsSummary_timing"));
    m_timing->move(308, 480);
    m_timing->hide();
    m_timer = new QTimer(this);
    m_timer->setInterval(1000);

    connect(m_end, &QPushButton::clicked, this, &AnswerStatisticsWidget::onEndAnswerClicked);
    connect(m_restart, &QPushButton::clicked, this, &AnswerStatisticsWidget::onRestartClicked);
    connect(m_tabs, &AnswerNavWidget::navTo, this, &AnswerStatisticsWidget::changeCurrentWidget);
    connect(m_timer, &QTimer::timeout, this, &AnswerStatisticsWidget::updateTiming);

    // Pages and tabs are made in pairs up to this limit, so a tab index is also the page index and
    // the question number counted from 0.
    const int questions = qMin(status.card_option.size(), kAnswerCardMaxQuestions);
    if (status.card_option.size() > kAnswerCardMaxQuestions)
        qWarning() << "AnswerStatisticsWidget: a card of" << status.card_option.size() << "questions shows the first"
                   << kAnswerCardMaxQuestions;
    for (int i = 0; i < questions; ++i) {
        m_pages->addWidget(new AnswerStatisticsContentWidget(i, status, room, m_pages));
        m_tabs->addNavButton(i);
    }
    m_pages->setCurrentIndex(0);
    m_tabs->setCurrentTab(0);
    setStatus(status);
    // A window opened on a card that is already over goes straight to the ended state; setStatus
    // has not started the clock for it.
    if (status.card_flag == 2)
        onAnswerEnded();
}

AnswerStatisticsWidget::~AnswerStatisticsWidget() = default;

AnswerStatisticsContentWidget *AnswerStatisticsWidget::page(int index) const
{
    // Gives null for anything that is not a statistics page, which is why callers test the result
    // before using it.
    return qobject_cast<AnswerStatisticsContentWidget *>(m_pages->widget(index));
}

void AnswerStatisticsWidget::setStatus(const AnswerCardGadgetStatus &status)
{
    m_status = status;
    // Taking the server's time anew with each status removes whatever error the local ticks have
    // built up.
    m_nowMs = status.server_now_ts;
    // This only ever starts the clock. After the end button or stopTiming has stopped it, the next
    // status with flag 1 sets it going again.
    if (status.card_flag == 1 && !m_timer->isActive())
        m_timer->start();
}

void AnswerStatisticsWidget::updateStatus(const AnswerCardGadgetStatus &status)
{
    setStatus(status);
    // Only the visible page is refreshed; setStatus has already kept what the others need when
    // they are opened.
    if (AnswerStatisticsContentWidget *current = page(m_pages->currentIndex()))
        current->update(status);
}

void AnswerStatisticsWidget::onEndAnswerClicked()
{
    emit endAnswer();
    // Disabled so that a second click cannot emit endAnswer again while the first is being
    // handled; onRequestFailed enables it for another try.
    m_end->setEnabled(false);
    m_timer->stop();
}

void AnswerStatisticsWidget::onRestartClicked()
{
    emit restart();
    m_restart->setEnabled(false);
}

void AnswerStatisticsWidget::onRequestFailed()
{
    ToastWidget::showToast(this, answerCardText("IDS_NET_ERROR"), 3000);
    // The clock that the end click stopped is not restarted here; the next status with flag 1 does
    // that.
    m_end->setEnabled(true);
}

void AnswerStatisticsWidget::onAnswerEnded()
{
    setWindowButtonsVisible(true);
    m_end->hide();
    m_restart->show();
}

void AnswerStatisticsWidget::hideControls(bool keep)
{
    // Passing true changes nothing and does not bring hidden controls back. Since onAnswerEnded
    // shows the window buttons and the restart button, hiding must come after it to last.
    if (keep)
        return;
    setWindowButtonsVisible(false);
    m_end->hide();
    m_restart->hide();
}

void AnswerStatisticsWidget::stopTiming()
{
    m_timer->stop();
}

void AnswerStatisticsWidget::changeCurrentWidget(int index)
{
    AnswerStatisticsContentWidget *leaving = page(m_pages->currentIndex());
    // Read before the switch, while the page being left is still the current one. Someone looking
    // at the table of one question then also lands on the table of the next.
    const int inner = leaving ? leaving->currentIndex() : 0;
    m_pages->setCurrentIndexAnimated(index);
    if (AnswerStatisticsContentWidget *entering = page(index)) {
        // The page may have missed any number of statuses while hidden, so it catches up from the
        // kept one.
        entering->update(m_status);
        entering->setCurrentIndex(inner);
    }
}

void AnswerStatisticsWidget::updateTiming()
{
    // The step must equal the timer interval set in the constructor, or the clock would run fast
    // or slow between statuses.
    m_nowMs += 1000;
    // The bounds keep the value within one day, since QTime wraps at midnight, and turn a start
    // later than the current time into 00:00:00. With a start at 10000 and m_nowMs now at 76000,
    // 66000 ms remain and the label reads 00:01:06.
    const qint64 elapsed = qBound<qint64>(0, m_nowMs - m_status.card_start_ts, 24LL * 3600 * 1000 - 1);
    m_timing->setText(QTime(0, 0).addMSecs(int(elapsed)).toString(QStringLiteral("hh:mm:ss")));
    // No layout manages this label, so it has to be sized to its text and raised above its sibling
    // widgets by hand.
    m_timing->adjustSize();
    m_timing->show();
    m_timing->raise();
}

} // namespace OV
