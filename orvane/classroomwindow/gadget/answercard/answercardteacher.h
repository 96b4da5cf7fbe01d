/*
 * Gives the teacher and the assistant their sides of the answer card. AnswerSettingWidget combines
 * the question tabs and sliding pages of the shared widgets, with an AnswerOptionSettingWidget for
 * a question's letters, and hands the composed data out through its prepareAnswer signal.
 * AnswerCardTeacher holds that dialog and the statistics window through guarded pointers, since
 * either may be gone while the card lives on. AnswerCardAdmin derives from it and replaces how the
 * card opens, takes sync commands and opens its statistics, while close and the status update stay
 * the teacher's.
 */
#pragma once

#include "orvane/classroomwindow/gadget/answercard/answercard.h"
#include "orvane/classroomwindow/gadget/answercard/answercardwidgets.h"

#include <QPointer>

class QPushButton;

namespace OV {

class AnswerStatisticsWidget;

// One question of the setting dialog: its letters, an add-option button after them and a
// remove button over the last letter.
class AnswerOptionSettingWidget final : public AnswerOptionWidget
{
    Q_OBJECT
    Q_DISABLE_COPY(AnswerOptionSettingWidget)

public:
    explicit AnswerOptionSettingWidget(QWidget *parent = nullptr);
    ~AnswerOptionSettingWidget() override;

    // AnswerOptionWidget::addDefaultOptions calls addOption virtually, so this version also runs
    // for each of the four default letters.
    void addOption() override;
    AnswerOptionBtn *addOneButton() const { return m_addOne; }
    QPushButton *removeButton() const { return m_remove; }

public slots:
    void onAddOneClicked();
    void onCloseBtnClicked();

protected:
    // The base class installs this object as event filter on each button that addOptionButton
    // creates, so the letters' events arrive here before the button handles them; returning true
    // keeps an event from the button.
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    bool removeOffered() const;
    void showRemoveButton();

    AnswerOptionBtn *m_addOne = nullptr;
    QPushButton *m_remove = nullptr;
};

// The teacher's dialog that composes the questions of a card.
class AnswerSettingWidget final : public AnswerCardBaseWidget
{
    Q_OBJECT
    Q_DISABLE_COPY(AnswerSettingWidget)

public:
    explicit AnswerSettingWidget(QWidget *parent = nullptr);
    ~AnswerSettingWidget() override;

    // The start failed: a toast, and the dialog can be changed and closed again.
    void onPrepareFailed();

    AnswerNavWidget *tabs() const { return m_tabs; }
    AnswerAnimationStacked *pages() const { return m_pages; }
    int pageCount() const;
    AnswerOptionSettingWidget *page(int index) const;
    QPushButton *addButton() const { return m_add; }
    QPushButton *startButton() const { return m_start; }

signals:
    void prepareAnswer(OV::AnswerCard::PrepareData data);

public slots:
    void addOne();
    void removeOne();
    // Has the signature of AnswerOptionWidget::commitableChanged, which follows clicks on letters;
    // calling setChecked on a letter or adding one does not emit it.
    void onCommitStateChanged(bool checked);
    void prepare();

private:
    AnswerOptionSettingWidget *newPage();
    void updateStartButton();
    void updateMark(AnswerOptionSettingWidget *page);

    AnswerNavWidget *m_tabs = nullptr;
    AnswerAnimationStacked *m_pages = nullptr;
    QPushButton *m_add = nullptr;
    QPushButton *m_start = nullptr;
};

// The teacher's role: the setting dialog, the statistics and the card's life on the service.
class AnswerCardTeacher : public AnswerCard
{
    Q_OBJECT
    Q_DISABLE_COPY(AnswerCardTeacher)

public:
    explicit AnswerCardTeacher(ZoneFrameWrapper *room, QObject *parent = nullptr);
    ~AnswerCardTeacher() override;

    AnswerSettingWidget *settingWidget() const { return m_setting; }
    AnswerStatisticsWidget *statisticsWidget() const { return m_statistics; }
    QStringList options() const { return m_options; }
    QStringList results() const { return m_results; }

public slots:
    void open() override;
    void onSyncCmd(OV::AnswerCardSyncCmd *cmd) override;
    void close() override;
    void onAnswerCardStatusUpdated(OV::AnswerCardGadgetStatus status) override;
    virtual void openStatistics(const OV::AnswerCardGadgetStatus &status);

protected:
    void openSetting();

    // A dialog set up by initDialog deletes itself on close, so a plain pointer would dangle
    // afterwards. QPointer turns null instead, and callers of settingWidget() and
    // statisticsWidget() must expect null.
    QPointer<AnswerSettingWidget> m_setting;
    QPointer<AnswerStatisticsWidget> m_statistics;

private:
    // Has the signature of AnswerHttpProxy::prepareCardResp, which passes -1 when the reply holds
    // no readable code.
    void onPrepareCardResp(int code);
    void onPrepareCardNetError();
    void onEndAnswerResp(int code);
    void onEndAnswerNetError();
    void onDestroySucceed();
    void onDestroyFailed();

    QStringList m_options;
    QStringList m_results;
    bool m_reopenSetting = false;
};

// The assistant: the teacher's statistics, read-only, following the teacher's card.
class AnswerCardAdmin final : public AnswerCardTeacher
{
    Q_OBJECT
    Q_DISABLE_COPY(AnswerCardAdmin)

public:
    explicit AnswerCardAdmin(ZoneFrameWrapper *room, QObject *parent = nullptr);
    ~AnswerCardAdmin() override;

    GadgetHttpHelper *ownGadgetClient() const { return m_ownGadget; }

public slots:
    void open() override;
    void init(const OV::AnswerCardGadgetStatus &status, QWidget *parent) override;
    void onSyncCmd(OV::AnswerCardSyncCmd *cmd) override;
    void openStatistics(const OV::AnswerCardGadgetStatus &status) override;

private:
    GadgetHttpHelper *m_ownGadget = nullptr;
};

} // namespace OV
