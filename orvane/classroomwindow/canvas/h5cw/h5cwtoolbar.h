/*
 * Declares a page bar whose setters only store and show numbers, while its signals carry what the
 * user asks for, so the owner can call the setters in answer to a signal without starting a loop.
 */
#pragma once

#include <QFrame>

class QIntValidator;
class QLabel;
class QPushButton;

namespace OV {

class CustomLineEdit;

// The page bar of an HTML5 courseware: previous, the page edit, "/" and the total, next.
class H5CWToolbar final : public QFrame
{
    Q_OBJECT
    Q_DISABLE_COPY(H5CWToolbar)

public:
    static constexpr int kWidth = 190;
    static constexpr int kHeight = 40;

    explicit H5CWToolbar(QWidget *parent = nullptr);

    void setTotalPage(int n);
    void setCurrentPage(int n);
    int totalPage() const { return m_total; }
    int currentPage() const { return m_current; }

    // The bar owns these widgets as children; the pointers end with it.
    QPushButton *previousButton() const { return m_prev; }
    QPushButton *nextButton() const { return m_next; }
    QLabel *totalLabel() const { return m_label; }
    CustomLineEdit *pageEdit() const { return m_edit; }

signals:
    void signal_preClicked();
    void signal_nextClicked();
    void signal_pageChanged(int page);

private:
    int m_total = 0;
    int m_current = 0;
    QPushButton *m_prev = nullptr;
    QPushButton *m_next = nullptr;
    QLabel *m_label = nullptr;
    CustomLineEdit *m_edit = nullptr;
    // Null until the first setTotalPage, then replaced on each call.
    QIntValidator *m_validator = nullptr;
};

} // namespace OV
