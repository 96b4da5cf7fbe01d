#pragma once

#include <QFrame>

class QGraphicsOpacityEffect;
class QLabel;
class QPropertyAnimation;
class QPushButton;

namespace OV {

class CustomLineEdit;

// The small page bar floating at the bottom of a paged board or document: previous page, the
// current page as an editable number, "/" and the total, next page. Dim until the mouse
// enters it. Pages count from 1. The owner sets the total and the page and follows
// currentPageChanged; a typed page is only asked for, the owner answers with setCurrentPage.
class PageToolbarView final : public QFrame
{
    Q_OBJECT

public:
    static constexpr double kIdleOpacity = 0.3;
    static constexpr int kFadeMs = 150;

    explicit PageToolbarView(QWidget *parent = nullptr);
    ~PageToolbarView() override;

    int totalPage() const { return m_totalPage; }
    int currentPage() const { return m_currentPage; }
    // False, and nothing changed, outside 1..total or for the page already shown.
    bool setCurrentPage(int page);
    // False for the total already set. The page shown and the buttons stay as they are.
    bool setTotalPage(int total);

    double opacity() const;
    QPushButton *previousButton() const { return m_prevButton; }
    QPushButton *nextButton() const { return m_nextButton; }
    CustomLineEdit *pageEdit() const { return m_pageEdit; }
    QLabel *totalLabel() const { return m_totalLabel; }

signals:
    void currentPageChanged(int page);

protected:
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void goTo(int page);
    void submit();

    int m_totalPage = 0;
    int m_currentPage = 0;
    QLabel *m_totalLabel = nullptr;
    CustomLineEdit *m_pageEdit = nullptr;
    QPushButton *m_prevButton = nullptr;
    QPushButton *m_nextButton = nullptr;
    QGraphicsOpacityEffect *m_effect = nullptr;
    QPropertyAnimation *m_fadeIn = nullptr;
    QPropertyAnimation *m_fadeOut = nullptr;

    Q_DISABLE_COPY(PageToolbarView)
};

} // namespace OV
