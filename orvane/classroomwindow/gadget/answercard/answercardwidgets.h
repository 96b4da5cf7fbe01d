#pragma once

#include "base/widgets/shadowdlg.h"

#include <QFrame>
#include <QList>
#include <QMap>
#include <QPushButton>
#include <QStackedWidget>

class QAbstractButton;
class QButtonGroup;
class QHBoxLayout;
class QLabel;
class QParallelAnimationGroup;
class QPropertyAnimation;

namespace OV {

class FlowLayout;
class RoundCornerMark;

// The text of a string-table key.
QString answerCardText(const char *key);

constexpr int kAnswerCardToastMs = 3000;

// The frameless, shadowed, movable dialog of every answer-card window. It comes back on top
// whenever the classroom window enters or leaves full screen.
class AnswerCardBaseWidget : public ShadowDlg
{
    Q_OBJECT

public:
    explicit AnswerCardBaseWidget(QWidget *parent = nullptr);
    ~AnswerCardBaseWidget() override;

protected:
    // A fixed size, deleted when closed, and the title bar with the card's name (not yet in
    // a layout).
    QWidget *initDialog(const QSize &size);
    // The kit's 98 x 36 button with the text of a string-table key.
    QPushButton *commonButton(const char *textKey);

private:
    Q_DISABLE_COPY(AnswerCardBaseWidget)
};

// A stack whose pages slide sideways when the current page changes.
class AnswerAnimationStacked : public QStackedWidget
{
    Q_OBJECT

public:
    enum Direction { NoSlide = 0, SlideBack = 1, SlideForward = 2 };

    static constexpr int kSlideMs = 250;

    explicit AnswerAnimationStacked(QWidget *parent = nullptr);
    ~AnswerAnimationStacked() override;

    // Make the page current and slide; a page not in the stack, or the current one, does
    // nothing.
    void setCurrentIndexAnimated(int index);
    void setCurrentWidgetAnimated(QWidget *page);
    void removeWidget(QWidget *page) { QStackedWidget::removeWidget(page); }

    int direction() const { return m_direction; }
    // The page sliding out of the running slide; null when none runs.
    QWidget *outgoingPage() const { return m_outgoing; }
    QParallelAnimationGroup *slideGroup() const { return m_group; }

private:
    void slide(int index);

    int m_direction = NoSlide;
    QParallelAnimationGroup *m_group = nullptr;
    QPropertyAnimation *m_inAnimation = nullptr;
    QPropertyAnimation *m_outAnimation = nullptr;
    QWidget *m_outgoing = nullptr;

    Q_DISABLE_COPY(AnswerAnimationStacked)
};

// The row of question tabs: one label until the second question, then numbered tabs, with a
// remove button over the last tab and a mark on every tab that still lacks something.
class AnswerNavWidget : public QFrame
{
    Q_OBJECT

public:
    explicit AnswerNavWidget(QWidget *parent = nullptr);
    ~AnswerNavWidget() override;

    void setTabMode(bool on);
    bool tabMode() const { return m_tabMode; }
    void addNavButton(int n);
    void setCurrentTab(int n);
    void setRemovable(bool removable) { m_removable = removable; }
    bool isRemovable() const { return m_removable; }
    void setCornerMark(int index, bool answered);

    int tabCount() const { return m_tabs.size(); }
    QPushButton *tab(int index) const { return m_tabs.value(index); }
    QLabel *label() const { return m_label; }
    QPushButton *removeButton() const { return m_removeBtn; }
    RoundCornerMark *mark(int index) const { return m_marks.value(index); }
    QList<int> markIndexes() const { return m_marks.keys(); }
    // Places and shows the marks as a paint does.
    void placeMarks();

signals:
    void navTo(int number);
    void oneBtnRemoved();

public slots:
    void removeOneNavBtn();
    void onNavBtnClicked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

    QHBoxLayout *m_layout = nullptr;
    QLabel *m_label = nullptr;

private:
    bool removeButtonOffered() const;
    void updateRemoveButton(const QPoint &pos);

    QPushButton *m_removeBtn = nullptr;
    QList<QPushButton *> m_tabs;
    QButtonGroup *m_group = nullptr;
    bool m_tabMode = false;
    bool m_removable = true;
    QMap<int, RoundCornerMark *> m_marks;

    Q_DISABLE_COPY(AnswerNavWidget)
};

// A letter button: kind 0 adds an option, 1 to 6 are the letters A to F, 7 is plain.
class AnswerOptionBtn : public QPushButton
{
    Q_OBJECT

public:
    enum { AddOne = 0, Plain = 7 };

    AnswerOptionBtn(int kind, QWidget *parent = nullptr);
    ~AnswerOptionBtn() override;

    int kind() const { return m_kind; }
    QString letter() const;
    static QString letterOf(int kind);
    // 1 for "A" ... 6 for "F"; 0 for anything else.
    static int kindOf(QChar letter);

private:
    int m_kind = Plain;

    Q_DISABLE_COPY(AnswerOptionBtn)
};

// One question's letters in a flow of buttons.
class AnswerOptionWidget : public QFrame
{
    Q_OBJECT

public:
    static constexpr int kMaxOptions = 6;

    explicit AnswerOptionWidget(QWidget *parent = nullptr);
    ~AnswerOptionWidget() override;

    virtual void addOption();
    void addOptionButton(int kind);
    void addDefaultOptions();
    int optionCount() const { return m_options.size(); }
    bool hasChecked() const;
    QString allOptionsText() const;
    QString checkedOptionsText() const;
    AnswerOptionBtn *option(int index) const { return m_options.value(index); }
    QButtonGroup *optionGroup() const { return m_group; }

signals:
    // Whether the question has a checked letter after a click on one of its letters.
    void commitableChanged(bool checked);

public slots:
    void onOptionClicked(QAbstractButton *button);

protected:
    QList<AnswerOptionBtn *> m_options;
    FlowLayout *m_flow = nullptr;
    QButtonGroup *m_group = nullptr;

private:
    Q_DISABLE_COPY(AnswerOptionWidget)
};

} // namespace OV
