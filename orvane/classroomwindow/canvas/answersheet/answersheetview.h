#pragma once

#include "orvane/classroomwindow/board/boardlayerview.h"
#include "orvane/classroomwindow/canvas/answersheet/answersheet.h"
#include "orvane/common/qml/qmlwidget.h"

#include <QFrame>
#include <QPointer>

class QLabel;
class QHBoxLayout;

namespace OV {

class BoardContext;
struct BoardSyncEvent;
class PenEvent;

// The shared answer board: one page per student, of the view's size. While a page is held
// (an answering student's own page), nothing the user does scrolls to another page.
class AnswerSheetBoardView final : public MultiplePageBoardView
{
    Q_OBJECT
    Q_DISABLE_COPY(AnswerSheetBoardView)

public:
    AnswerSheetBoardView(BoardContext *context, QWidget *parent = nullptr);
    ~AnswerSheetBoardView() override;

    // Tells pageChanged first, then scrolls to the page (out-of-range pages are not).
    void showPage(int page);
    // -1 lets the user scroll again.
    void holdPage(int page);
    int heldPage() const { return m_heldPage; }

signals:
    void pageChanged(int page);

private:
    void keepHeldPage();

    int m_heldPage = -1;
};

// Dims the canvas while a sheet is active.
class AnswerSheetMaskView final : public QFrame
{
    Q_OBJECT
    Q_DISABLE_COPY(AnswerSheetMaskView)

public:
    explicit AnswerSheetMaskView(QWidget *parent = nullptr);
    ~AnswerSheetMaskView() override;
};

// The page's owner (or the answering tip) in the top-left corner.
class AnswerSheetNameView final : public QFrame
{
    Q_OBJECT
    Q_DISABLE_COPY(AnswerSheetNameView)

public:
    explicit AnswerSheetNameView(QWidget *parent = nullptr);
    ~AnswerSheetNameView() override;

    void setText(const QString &text);
    QString text() const;

private:
    QHBoxLayout *m_row = nullptr;
    QLabel *m_text = nullptr;
};

// The teacher's panel (QML): the student list and the start, check and finish buttons.
class AnswerSheetMainView final : public QmlWidget
{
    Q_OBJECT
    Q_DISABLE_COPY(AnswerSheetMainView)

public:
    explicit AnswerSheetMainView(QWidget *parent = nullptr);
    ~AnswerSheetMainView() override;

    void insertUser(const QString &name);
    void setPage(int page);
    void setAction(int action);
    int userCount() const;

signals:
    void userChanged(int page);
    void closeButtonClicked();
    void startButtonClicked();
    void checkButtonClicked();
    void finishButtonClicked();

public slots:
    void onDragging(int x, int y);
};

// The answer sheet over the canvas: every student answers on a page of a shared board, the
// teacher watches any page, checks and finishes. Its state lives in the room's store.
class AnswerSheetView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY(AnswerSheetView)

public:
    // `context` is the participant's board context (not owned).
    explicit AnswerSheetView(BoardContext *context, QWidget *parent = nullptr);
    ~AnswerSheetView() override;

    void setRole(int role);
    int role() const { return m_role; }
    void setUsers(const AnswerSheetUsers &users);
    AnswerSheetUsers users() const { return m_users; }
    void createBoard(int boardId);
    void setState(int page, int action);

    bool isActive() const { return m_action != AnswerSheetNone; }
    bool isAnswering() const { return m_action == AnswerSheetAnswering; }
    bool isChecking() const { return m_action == AnswerSheetChecking; }
    int action() const { return m_action; }
    int currentPage() const { return m_currentPage; }
    int ownPage() const { return m_ownPage; }
    int boardViewId() const;
    // The board may be written on here: an answering student while answering, the teacher
    // while checking.
    bool mayWrite() const;

    void applyBoardSyncEvent(int kind, short objectId, const BoardSyncEvent *event);
    void forwardPenEvent(PenEvent *event);
    int insertPicture(const QString &pathOrUrl);
    void onPictureUploaded(int uploadId, const QString &url);

    AnswerSheetBoardView *board() const { return m_board; }
    AnswerSheetMainView *mainView() const { return m_mainView; }
    AnswerSheetNameView *nameView() const { return m_nameView; }
    AnswerSheetMaskView *maskView() const { return m_maskView; }

signals:
    void actionChanged();

public slots:
    void onUserChanged(int page);
    void onStartButtonClicked();
    void onCheckButtonClicked();
    void onFinishButtonClicked();
    void onCloseButtonClicked();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    ZoneFrameWrapper *room() const;
    void makeBoard(int boardId);
    void onBoardPageChanged(int page);
    void placeMainView();

    BoardContext *m_context = nullptr;
    int m_localUid = 0;
    int m_ownPage = -1;
    int m_currentPage = -1;
    int m_action = AnswerSheetNone;
    int m_role = AnswerSheetObserver;
    AnswerSheetUsers m_users;
    AnswerSheetMaskView *m_maskView = nullptr;
    AnswerSheetNameView *m_nameView = nullptr;
    QPointer<AnswerSheetMainView> m_mainView;
    AnswerSheetBoardView *m_board = nullptr;
};

} // namespace OV
