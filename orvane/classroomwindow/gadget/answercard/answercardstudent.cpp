/*
 * Runs a student's side of an answer card, from the first question to the marked results. A
 * prepare command or a status with flag 1 opens the choice dialog, which sends one answer at a
 * time and moves on when the reply comes back with code 0. Once every question is committed, a
 * waiting view with blank results replaces the dialog, and an end command or a status with flag 2
 * fills in the correct answers. The two dialogs are held by guarded pointers, and whether each is
 * set decides what an incoming command or status does. Answers have to be read from the choice
 * dialog before it is closed.
 */
#include "orvane/classroomwindow/gadget/answercard/answercardstudent.h"

#include "base/widgets/commontitlebar.h"
#include "base/widgets/toastwidget.h"
#include "orvane/classroomwindow/gadget/answercard/answerhttpproxy.h"

#include <QButtonGroup>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace OV {

namespace {



// A question set a student may show: at most five questions.
AnswerCard::PrepareData boundedQuestions(AnswerCard::PrepareData data)
{
    if (data.options.size() > kAnswerCardMaxQuestions) {
        qWarning() << "AnswerCardStudent: a card of" << data.options.size() << "questions shows the first"
                   << kAnswerCardMaxQuestions;
        // The flags are worked out while the options are still complete, and only then are both
        // lists cut to the same length. Seven questions, for instance, leave the first five
        // options with the first five flags. The results in the data are not cut here.
        data.multiple = data.multipleFlags().mid(0, kAnswerCardMaxQuestions);
        data.options = data.options.mid(0, kAnswerCardMaxQuestions);
    }
    return data;
}

} // namespace

// --- header --------------------------------------------------------------------------------

AnswerNavChoiceWidget::AnswerNavChoiceWidget(QWidget *parent)
    : AnswerNavWidget(parent)
{
}

AnswerNavChoiceWidget::~AnswerNavChoiceWidget() = default;

QString AnswerNavChoiceWidget::numeral(int number)
{
    static const char *const keys[] = {"IDS_ONE", "IDS_TWO", "IDS_THREE", "IDS_FOUR", "IDS_FIVE"};
    // The check guards the array index below: 1 reads entry 0, 5 reads entry 4, and 0 or 6 gives
    // an empty string.
    if (number < 1 || number > 5)
        return QString();
    return answerCardText(keys[number - 1]);
}

// Builds one rich-text line: the question's number in colour, the kind of choice, then the total.
// The number counts from 1, and with 0 or less the topic part is left out. The placeholders are
// filled through numeral(), so a count above five would show as nothing; the dialog keeps within
// that by bounding its questions first.
void AnswerNavChoiceWidget::setHeader(bool multiple, int number, int count)
{
    setTabMode(false);
    QString text = QStringLiteral("<font color=\"#4BB8FF\">");
    if (number > 0)
        text += answerCardText("IDS_TOPIC_NUMBER").replace(QLatin1String("%1"), numeral(number));
    text += QLatin1Char('(');
    text += answerCardText(multiple ? "IDS_MULTI_CHOICE" : "IDS_SINGLE_CHOICE");
    text += QStringLiteral(")</font>");
    text += answerCardText("IDS_CHOICE_ANSWER");
    text += QStringLiteral("     ");
    text += answerCardText("IDS_TOPIC_COUNT").replace(QLatin1String("%1"), numeral(count));
    m_label->setTextFormat(Qt::RichText);
    m_label->setText(text);
    m_layout->addStretch();
    m_layout->addWidget(m_label);
    m_layout->addStretch();
}

// --- one question --------------------------------------------------------------------------

AnswerOptionChoiceWidget::AnswerOptionChoiceWidget(const QString &letters, bool multiple, QWidget *parent)
    : AnswerOptionWidget(parent)
    , m_multiple(multiple)
{
    // An exclusive group lets one button at a time stay checked, which is what makes a
    // single-choice question single.
    m_group->setExclusive(!multiple);
    // Only the last letter decides how many buttons appear, since the loop adds each kind from 1
    // up to it. "ABCD" and "D" therefore give the same row. An empty string gives no buttons and
    // no warning, while a last letter of kind 0 gives none and is logged.
    const int last = letters.isEmpty() ? 0 : AnswerOptionBtn::kindOf(letters.back());
    if (!letters.isEmpty() && last == 0)
        qWarning() << "AnswerOptionChoiceWidget: no letters from" << letters;
    for (int kind = 1; kind <= last; ++kind)
        addOptionButton(kind);
}

AnswerOptionChoiceWidget::~AnswerOptionChoiceWidget() = default;

// Puts back an answer the service already holds. A letter without a matching button is skipped,
// and the question counts as committed in the end even if nothing was checked.
void AnswerOptionChoiceWidget::setAnswer(const QString &letters)
{
    for (const QChar c : letters) {
        for (AnswerOptionBtn *option : qAsConst(m_options)) {
            if (option->letter() == QString(c)) {
                option->setChecked(true);
                break;
            }
        }
    }
    setCommitted();
}

// --- choice dialog -------------------------------------------------------------------------

AnswerChoiceWidget::AnswerChoiceWidget(const AnswerCard::PrepareData &data, QWidget *parent)
    : AnswerCardBaseWidget(parent)
{
    // From here on only the bounded copy is used, so pages, count and header numerals all stay
    // within five.
    const AnswerCard::PrepareData questions = boundedQuestions(data);
    QWidget *title = initDialog(QSize(410, 328));
    m_header = new AnswerNavChoiceWidget(contentFrame());
    m_pages = new AnswerAnimationStacked(contentFrame());
    m_commit = commonButton("IDS_COMMIT");
    // There is nothing to send until the shown page reports a checked option.
    m_commit->setEnabled(false);
    auto *row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(m_commit);
    row->addStretch();
    auto *layout = new QVBoxLayout(contentFrame());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(title);
    layout->addWidget(m_header);
    layout->addWidget(m_pages);
    layout->addLayout(row);
    layout->addSpacing(34);
    connect(m_commit, &QPushButton::clicked, this, &AnswerChoiceWidget::onCommitBtnClicked);

    m_count = questions.options.size();
    for (int i = 0; i < questions.options.size(); ++i) {
        auto *page = new AnswerOptionChoiceWidget(questions.options.at(i), questions.isMultiple(i), m_pages);
        connect(page, &AnswerOptionWidget::commitableChanged, this, &AnswerChoiceWidget::onOptionWidgetCommittableChanged);
        m_pages->addWidget(page);
    }
    // Without questions there is no page to read the kind from, so the header stays unset.
    if (m_count > 0) {
        m_pages->setCurrentIndex(0);
        m_header->setHeader(page(0)->isMultiple(), 1, m_count);
    }
}

AnswerChoiceWidget::~AnswerChoiceWidget() = default;

// Gives null when the index has no page of this type. Callers whose index may be -1 or past the
// end test for that.
AnswerOptionChoiceWidget *AnswerChoiceWidget::page(int index) const
{
    return qobject_cast<AnswerOptionChoiceWidget *>(m_pages->widget(index));
}

// Collects the committed questions only. Questions are committed from the first onwards, so
// position in the list matches the question: with two of three done the list has two entries, for
// questions 1 and 2. Anything checked but not yet accepted is left out.
QStringList AnswerChoiceWidget::answers() const
{
    QStringList out;
    for (int i = 0; i < m_pages->count(); ++i) {
        if (page(i)->isCommitted())
            out << page(i)->checkedOptionsText();
    }
    return out;
}

bool AnswerChoiceWidget::allCommitted() const
{
    for (int i = 0; i < m_pages->count(); ++i) {
        if (!page(i)->isCommitted())
            return false;
    }
    return true;
}

// Pages count from 0 and the header from 1, so index 2 of five pages is announced as question
// three.
void AnswerChoiceWidget::showQuestion(int index)
{
    m_pages->setCurrentIndexAnimated(index);
    if (AnswerOptionChoiceWidget *p = page(index))
        m_header->setHeader(p->isMultiple(), index + 1, m_count);
}

// Picks up a card that was partly answered before. With five questions and two stored answers,
// pages 0 and 1 are filled and committed and page 2 is shown. Surplus answers are ignored, and
// when every page is restored the current page does not change.
void AnswerChoiceWidget::restoreAnswers(const QStringList &answers)
{
    const int restored = qMin(answers.size(), m_pages->count());
    for (int i = 0; i < restored; ++i)
        page(i)->setAnswer(answers.at(i));
    if (restored < m_pages->count()) {
        showQuestion(restored);
        m_commit->setEnabled(page(restored)->hasChecked());
    }
}

// Depends on sender(), so it is meant to be reached through a page's signal, not by a direct call.
// While an answer is on its way the button stays disabled whatever the page reports.
void AnswerChoiceWidget::onOptionWidgetCommittableChanged(bool checked)
{
    // A click on another page than the one shown cannot happen; a stray one changes nothing.
    if (sender() == m_pages->currentWidget() && m_inFlight < 0)
        m_commit->setEnabled(checked);
}

void AnswerChoiceWidget::onCommitBtnClicked()
{
    AnswerOptionChoiceWidget *current = page(m_pages->currentIndex());
    if (!current || m_inFlight >= 0)
        return;
    // Remembers which page the coming reply belongs to and blocks a second commit until then. It
    // is set before the signal goes out, so the state is complete even if the receiver responds
    // straight away.
    m_inFlight = m_pages->currentIndex();
    // The letters stay as they are until the service has the answer.
    current->setEnabled(false);
    m_commit->setEnabled(false);
    emit answerCommit(current->checkedOptionsText());
}

// Finishes the question that was on its way. The in-flight index is cleared first, so the next
// page's changes can reach the commit button again. With nothing on its way the index is -1, no
// page is found and the call changes nothing.
void AnswerChoiceWidget::onCommitAccepted()
{
    AnswerOptionChoiceWidget *committed = page(m_inFlight);
    m_inFlight = -1;
    if (!committed)
        return;
    committed->setCommitted();
    committed->setEnabled(true);
    const int next = m_pages->indexOf(committed) + 1;
    if (next < m_count) {
        showQuestion(next);
        m_commit->setEnabled(page(next)->hasChecked());
    } else {
        m_commit->setEnabled(true);
    }
}

// Unlocks the same page with its letters still checked, so the student can send it again. The page
// is looked up before the index is reset, because the index is the only record of it.
void AnswerChoiceWidget::onCommitFailed()
{
    if (AnswerOptionChoiceWidget *p = page(m_inFlight)) {
        p->setEnabled(true);
        m_commit->setEnabled(p->hasChecked());
    }
    m_inFlight = -1;
}

// --- results dialog ------------------------------------------------------------------------

AnswerResultWidget::AnswerResultWidget(const QStringList &answers, const QStringList &results, QWidget *parent)
    : AnswerCardBaseWidget(parent)
    , m_answers(answers.mid(0, kAnswerCardMaxQuestions))
{
    QWidget *title = initDialog(QSize(410, 315));
    m_title = new QLabel(answerCardText("IDS_ANSWER_END"), contentFrame());
    m_title->setObjectName(QStringLiteral("AnswerNavWidget_Label"));
    m_title->setAlignment(Qt::AlignCenter);
    // The results get the same limit as the answers, so neither column can exceed five rows.
    const QStringList bounded = results.mid(0, kAnswerCardMaxQuestions);
    m_correct = buildCorrect(bounded);
    m_mine = buildMyAnswers(bounded);
    m_row = new QHBoxLayout;
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(0);
    m_row->addWidget(m_mine);
    m_row->addWidget(m_correct);
    auto *layout = new QVBoxLayout(contentFrame());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(title);
    layout->addSpacing(16);
    layout->addWidget(m_title);
    layout->addSpacing(16);
    layout->addLayout(m_row);
    layout->addStretch();
    // Has to come after buildMyAnswers(), which creates the mark labels that are named here.
    setMarks(m_answers, bounded);
}

AnswerResultWidget::~AnswerResultWidget() = default;

// Adds one numbered row to a column built by buildMyAnswers() or buildCorrect(); the cast relies
// on both giving the column a QVBoxLayout. The index counts from 0 and is shown from 1. The answer
// label's object name is also the key by which rowTexts() finds it, so the two must change
// together. A mark has no object name until setMarks() gives it one.
void AnswerResultWidget::addRow(QFrame *column, int index, const QString &text, bool withMark)
{
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    row->addStretch();
    auto *number = new QLabel(QString::number(index + 1), column);
    number->setObjectName(QStringLiteral("AnswerResultWidget_msg"));
    row->addWidget(number);
    auto *answer = new QLabel(text, column);
    answer->setObjectName(QStringLiteral("AnswerResultWidget_answer"));
    answer->setMinimumSize(44, 28);
    answer->setMaximumHeight(28);
    answer->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QFont font = answer->font();
    font.setLetterSpacing(QFont::AbsoluteSpacing, 4);
    answer->setFont(font);
    row->addWidget(answer);
    if (withMark) {
        auto *mark = new QLabel(column);
        mark->setFixedSize(17, 17);
        row->addWidget(mark);
        m_marks.insert(index, mark);
    }
    row->addStretch();
    static_cast<QVBoxLayout *>(column->layout())->addLayout(row);
}

QFrame *AnswerResultWidget::buildMyAnswers(const QStringList &results)
{
    auto *column = new QFrame(contentFrame());
    column->setFixedSize(200, 200);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto *heading = new QLabel(answerCardText("IDS_MY_ANSWERS"), column);
    heading->setObjectName(QStringLiteral("AnswerResultWidget_msg"));
    heading->setAlignment(Qt::AlignCenter);
    layout->addWidget(heading);
    // The old labels belong to the column about to be replaced, so their pointers must not stay in
    // the hash.
    m_marks.clear();
    // Without results there is a row for each own answer. Otherwise the results set the number of
    // rows and "-" stands for a missing answer: answers "A" with results "A", "B", "C" give "A",
    // "-", "-".
    if (results.isEmpty()) {
        for (int i = 0; i < m_answers.size(); ++i)
            addRow(column, i, m_answers.at(i), true);
    } else {
        for (int i = 0; i < results.size(); ++i)
            addRow(column, i, i < m_answers.size() ? m_answers.at(i) : QStringLiteral("-"), true);
    }
    layout->addStretch();
    return column;
}

QFrame *AnswerResultWidget::buildCorrect(const QStringList &results)
{
    auto *column = new QFrame(contentFrame());
    column->setFixedSize(200, 200);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto *heading = new QLabel(answerCardText("IDS_RIGHT_RESULTS"), column);
    heading->setObjectName(QStringLiteral("AnswerResultWidget_msg"));
    heading->setAlignment(Qt::AlignCenter);
    layout->addWidget(heading);
    // An empty list gives five numbered blank rows. The waiting view passes a list of empty
    // strings instead, which gives as many blank rows as there are questions.
    if (results.isEmpty()) {
        for (int i = 0; i < 5; ++i)
            addRow(column, i, QString(), false);
    } else {
        for (int i = 0; i < results.size(); ++i)
            addRow(column, i, results.at(i), false);
    }
    layout->addStretch();
    return column;
}

// Names each mark by comparing whole strings, so "A" against "AC" counts as wrong. A row whose
// result is still blank keeps its mark unnamed, and so does a "-" row, because the loop covers
// only the answers given. Answers "A", "BC" with results "A", "B", "D" give right, wrong and no
// name.
void AnswerResultWidget::setMarks(const QStringList &answers, const QStringList &results)
{
    if (answers.isEmpty() || results.isEmpty())
        return;
    for (int i = 0; i < answers.size(); ++i) {
        QLabel *mark = m_marks.value(i);
        if (!mark || i >= results.size() || results.at(i).isEmpty())
            continue;
        mark->setObjectName(answers.at(i) == results.at(i) ? QStringLiteral("AnswerResultWidget_right")
                                                            : QStringLiteral("AnswerResultWidget_wrong"));
        // Style sheet rules that select by object name are not applied again on a rename, so the
        // label is polished anew.
        mark->style()->unpolish(mark);
        mark->style()->polish(mark);
    }
}

// Rebuilds both columns, since the number of rows may differ from the waiting view, and swaps them
// into the existing row. Building the new answer column already points the marks at its own
// labels, so the old columns can be deleted before setMarks() runs.
void AnswerResultWidget::showResults(const QStringList &results)
{
    const QStringList bounded = results.mid(0, kAnswerCardMaxQuestions);
    QFrame *mine = buildMyAnswers(bounded);
    QFrame *correct = buildCorrect(bounded);
    // The layout hands back the old columns' items; they are ours to free.
    delete m_row->replaceWidget(m_mine, mine);
    delete m_row->replaceWidget(m_correct, correct);
    delete m_mine;
    delete m_correct;
    m_mine = mine;
    m_correct = correct;
    setMarks(m_answers, bounded);
    setTip(answerCardText("IDS_ANSWER_END"));
}

void AnswerResultWidget::setTip(const QString &text)
{
    m_title->setText(text);
}

QString AnswerResultWidget::tip() const
{
    return m_title->text();
}

namespace {
// The labels are direct children of the column and were created row by row, which gives the order
// from top to bottom.
QStringList rowTexts(QFrame *column)
{
    QStringList out;
    for (QLabel *label : column->findChildren<QLabel *>(QStringLiteral("AnswerResultWidget_answer"),
                                                        Qt::FindDirectChildrenOnly))
        out << label->text();
    return out;
}
} // namespace

QStringList AnswerResultWidget::myAnswerTexts() const
{
    return rowTexts(m_mine);
}

QStringList AnswerResultWidget::correctTexts() const
{
    return rowTexts(m_correct);
}

QString AnswerResultWidget::markName(int index) const
{
    QLabel *mark = m_marks.value(index);
    return mark ? mark->objectName() : QString();
}

// --- student -------------------------------------------------------------------------------

AnswerCardStudent::AnswerCardStudent(ZoneFrameWrapper *room, QObject *parent)
    : AnswerCard(room, parent)
{
    // A refused answer and a lost one end the same way: onCommitAnswerResp() passes any code other
    // than 0 on to onCommitFailed().
    connect(proxy(), &AnswerHttpProxy::commitAnswerResp, this, &AnswerCardStudent::onCommitAnswerResp);
    connect(proxy(), &AnswerHttpProxy::commitAnswerNetError, this, &AnswerCardStudent::onCommitFailed);
}

AnswerCardStudent::~AnswerCardStudent()
{
    // The dialogs are parented to the canvas side and not to this object, so they would stay open
    // without this.
    close();
}

// Does nothing, because a student cannot start a card. The dialogs come from onSyncCmd() and
// onAnswerCardStatusUpdated().
void AnswerCardStudent::open()
{
}

void AnswerCardStudent::openChoice(const AnswerCard::PrepareData &data)
{
    // A repeated prepare command must not replace a dialog in which the student may already have
    // answered.
    if (m_choice)
        return;
    m_choice = new AnswerChoiceWidget(data, parentWidget());
    connect(m_choice, &AnswerChoiceWidget::answerCommit, this, &AnswerCardStudent::onAnswerCommit);
    m_choice->show();
}

void AnswerCardStudent::openResult(const QStringList &answers, const QStringList &results)
{
    if (m_result)
        return;
    m_result = new AnswerResultWidget(answers, results, parentWidget());
    m_result->show();
}

// Opens the results view with one blank result per question, so that each question has its row and
// no mark is set. Three questions give three empty strings. If a results view is already there,
// openResult() leaves it alone and just the tip changes.
void AnswerCardStudent::openWaitingResult(const QStringList &answers, int count)
{
    QStringList empty;
    for (int i = 0; i < qMin(count, kAnswerCardMaxQuestions); ++i)
        empty << QString();
    openResult(answers, empty);
    m_result->setTip(answerCardText("IDS_WAIT_FOR_RESULTS"));
}

// Only the letters are put into the request, not the question's index. The dialog lets a single
// answer be on its way, and that is how the reply is matched to its page.
void AnswerCardStudent::onAnswerCommit(const QString &answer)
{
    CommitAnswerRequest request;
    request.answer = answer;
    proxy()->commitAnswer(request);
}

void AnswerCardStudent::onCommitAnswerResp(int code)
{
    if (code != 0) {
        onCommitFailed();
        return;
    }
    // The dialog can be gone by the time the reply arrives, for instance after an end command; the
    // reply is then dropped without a sync.
    if (!m_choice)
        return;
    m_choice->onCommitAccepted();
    // Only an answer the service holds is worth a status fetch on the teacher's side.
    syncHelper()->syncCommitAnswer();
    // Checked after onCommitAccepted(), which sets the last question's committed flag. The answers
    // are read before closeChoice() drops the dialog.
    if (m_choice->allCommitted()) {
        openWaitingResult(m_choice->answers(), m_choice->questionCount());
        closeChoice();
    }
}

void AnswerCardStudent::onCommitFailed()
{
    if (!m_choice)
        return;
    ToastWidget::showToast(m_choice, answerCardText("IDS_NET_ERROR"), kAnswerCardToastMs);
    m_choice->onCommitFailed();
}

void AnswerCardStudent::closeChoice()
{
    if (m_choice)
        m_choice->close();
    // Cleared at once, because the guarded pointer would otherwise stay set until the widget is
    // really deleted.
    m_choice = nullptr;
}

void AnswerCardStudent::close()
{
    closeChoice();
    if (m_result)
        m_result->close();
    m_result = nullptr;
}

// Brings the dialogs in line with what the service holds, which also covers a student who joins
// late. With flag 1 and three questions, one stored answer opens the dialog at question two, while
// three stored answers open the waiting view. With flag 2 the results are shown whichever dialog
// is open, or in a new view if none is.
void AnswerCardStudent::onAnswerCardStatusUpdated(AnswerCardGadgetStatus status)
{
    m_answering = status.card_flag != 0;
    QStringList mine;
    for (const AnswerCardAnswer &answer : qAsConst(status.user_answers))
        mine << answer.answer;
    if (status.card_flag == 1) {
        AnswerCard::PrepareData data;
        data.options = toStringList(status.card_option);
        data.multiple = status.card_multiple;
        // From a service that still sends the results, take only the multiple-choice flags.
        if (data.multiple.isEmpty()) {
            // A result with more than one letter means multiple choice: "AC" gives true, "B" gives
            // false. The results themselves are not kept while answering is still going on.
            for (const QString &result : qAsConst(status.card_result))
                data.multiple.append(result.size() > 1);
        }
        const int n = qMin(data.options.size(), kAnswerCardMaxQuestions);
        if (mine.size() < n) {
            if (!m_choice) {
                openChoice(data);
                // Restoring happens only in a dialog opened just now, so a status arriving later
                // cannot disturb answers in progress.
                if (!mine.isEmpty())
                    m_choice->restoreAnswers(mine);
            }
        } else if (!m_result) {
            openWaitingResult(mine, n);
        }
    } else if (status.card_flag == 2) {
        m_results = toStringList(status.card_result);
        if (m_choice) {
            openResult(m_choice->answers(), m_results);
            closeChoice();
        } else if (m_result) {
            m_result->showResults(m_results);
        } else {
            openResult(mine, m_results);
        }
    }
}

void AnswerCardStudent::onSyncCmd(AnswerCardSyncCmd *cmd)
{
    if (!cmd)
        return;
    // Until a card is known, only a prepare command means anything; an end or destroy command is
    // ignored.
    if (!m_answering && cmd->type != AnswerPrepareCard)
        return;
    switch (cmd->type) {
    case AnswerPrepareCard: {
        m_answering = true;
        AnswerCard::PrepareData data;
        data.options = cmd->options;
        data.multiple = cmd->multiple;
        openChoice(data);
        break;
    }
    case AnswerEndAnswer:
        m_results = cmd->results;
        // Questions not yet accepted are missing from answers(), so the results view shows them as
        // "-". If neither dialog is open, the results are just remembered.
        if (m_choice) {
            openResult(m_choice->answers(), m_results);
            closeChoice();
        } else if (m_result) {
            m_result->showResults(m_results);
        }
        break;
    case AnswerDestroyCard:
        close();
        break;
    default:
        break;
    }
}

} // namespace OV
