#pragma once

#include "orvane/classroomwindow/gadget/answercard/answercard.h"
#include "orvane/classroomwindow/gadget/answercard/answercardwidgets.h"

#include <QHash>
#include <QPointer>

class QLabel;
class QPushButton;
class QHBoxLayout;

namespace OV {

// The choice dialog's header: always the label, telling which question this is.
class AnswerNavChoiceWidget final : public AnswerNavWidget
{
    Q_OBJECT
    Q_DISABLE_COPY(AnswerNavChoiceWidget)

public:
    explicit AnswerNavChoiceWidget(QWidget *parent = nullptr);
    ~AnswerNavChoiceWidget() override;

    void setHeader(bool multiple, int number, int count);
    // "IDS_ONE" ... "IDS_FIVE" for 1 to 5, empty otherwise.
    static QString numeral(int number);
};

// One question to answer.
class AnswerOptionChoiceWidget final : public AnswerOptionWidget
{
    Q_OBJECT
    Q_DISABLE_COPY(AnswerOptionChoiceWidget)

public:
    AnswerOptionChoiceWidget(const QString &letters, bool multiple, QWidget *parent = nullptr);
    ~AnswerOptionChoiceWidget() override;

    bool isMultiple() const { return m_multiple; }
    bool isCommitted() const { return m_committed; }
    void setCommitted() { m_committed = true; }
    void setAnswer(const QString &letters);

private:
    bool m_multiple = false;
    bool m_committed = false;
};

// The student's dialog: the questions one after the other. A question moves on only once the
// service has taken its answer.
class AnswerChoiceWidget final : public AnswerCardBaseWidget
{
    Q_OBJECT
    Q_DISABLE_COPY(AnswerChoiceWidget)

public:
    AnswerChoiceWidget(const AnswerCard::PrepareData &data, QWidget *parent = nullptr);
    ~AnswerChoiceWidget() override;

    QStringList answers() const;
    bool allCommitted() const;
    void restoreAnswers(const QStringList &answers);
    // The answer on its way was taken: the question is committed and the next one shown.
    void onCommitAccepted();
    // It was refused or lost: the same question can be committed again.
    void onCommitFailed();
    bool isCommitInFlight() const { return m_inFlight >= 0; }

    int questionCount() const { return m_count; }
    AnswerNavChoiceWidget *header() const { return m_header; }
    AnswerAnimationStacked *pages() const { return m_pages; }
    AnswerOptionChoiceWidget *page(int index) const;
    QPushButton *commitButton() const { return m_commit; }

signals:
    void answerCommit(QString answer);

public slots:
    void onCommitBtnClicked();
    void onOptionWidgetCommittableChanged(bool checked);

private:
    void showQuestion(int index);

    AnswerNavChoiceWidget *m_header = nullptr;
    AnswerAnimationStacked *m_pages = nullptr;
    QPushButton *m_commit = nullptr;
    int m_count = 0;
    int m_inFlight = -1;
};

// The student's answers beside the correct ones, or the waiting view before the end.
class AnswerResultWidget final : public AnswerCardBaseWidget
{
    Q_OBJECT
    Q_DISABLE_COPY(AnswerResultWidget)

public:
    AnswerResultWidget(const QStringList &answers, const QStringList &results, QWidget *parent = nullptr);
    ~AnswerResultWidget() override;

    void showResults(const QStringList &results);
    void setTip(const QString &text);
    QString tip() const;

    QStringList answers() const { return m_answers; }
    // The texts of the rows of each column, top to bottom.
    QStringList myAnswerTexts() const;
    QStringList correctTexts() const;
    // The mark of row i: its object name, empty when it has no mark.
    QString markName(int index) const;
    int markCount() const { return m_marks.size(); }

private:
    QFrame *buildMyAnswers(const QStringList &results);
    QFrame *buildCorrect(const QStringList &results);
    void addRow(QFrame *column, int index, const QString &text, bool withMark);
    void setMarks(const QStringList &answers, const QStringList &results);

    QStringList m_answers;
    QLabel *m_title = nullptr;
    QHBoxLayout *m_row = nullptr;
    QFrame *m_mine = nullptr;
    QFrame *m_correct = nullptr;
    QHash<int, QLabel *> m_marks;
};

// The student's role.
class AnswerCardStudent final : public AnswerCard
{
    Q_OBJECT
    Q_DISABLE_COPY(AnswerCardStudent)

public:
    explicit AnswerCardStudent(ZoneFrameWrapper *room, QObject *parent = nullptr);
    ~AnswerCardStudent() override;

    void openChoice(const AnswerCard::PrepareData &data);
    void openResult(const QStringList &answers, const QStringList &results);
    void openWaitingResult(const QStringList &answers, int count);
    void onAnswerCommit(const QString &answer);

    AnswerChoiceWidget *choiceWidget() const { return m_choice; }
    AnswerResultWidget *resultWidget() const { return m_result; }
    bool isAnswering() const { return m_answering; }
    // The correct answers, known only once answering ended.
    QStringList results() const { return m_results; }

public slots:
    void open() override;
    void onSyncCmd(OV::AnswerCardSyncCmd *cmd) override;
    void close() override;
    void onAnswerCardStatusUpdated(OV::AnswerCardGadgetStatus status) override;

private:
    void onCommitAnswerResp(int code);
    void onCommitFailed();
    void closeChoice();

    QPointer<AnswerChoiceWidget> m_choice;
    QPointer<AnswerResultWidget> m_result;
    bool m_answering = false;
    QStringList m_results;
};

} // namespace OV
