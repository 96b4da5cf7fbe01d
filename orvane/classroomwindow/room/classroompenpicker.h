#pragma once

#include "orvane/classroomwindow/classroomwindowcontent.h"

#include <QFrame>
#include <QVector>

class QLabel;
class QListWidget;
class QPushButton;

namespace OV {

// The pop-up under the title bar's pen button: the pens the USB pen engine has found, the one
// in use marked, and a button that searches again.
class ClassroomPenPicker final : public QFrame
{
    Q_OBJECT

public:
    explicit ClassroomPenPicker(QWidget *parent = nullptr);
    ~ClassroomPenPicker() override;

    void setDevices(const QVector<PenDevice> &devices, int selected);

    QListWidget *list() const { return m_list; }
    QLabel *emptyLabel() const { return m_empty; }
    QPushButton *searchButton() const { return m_search; }

signals:
    void penSelected(int index);
    void searchClicked();

private:
    QListWidget *m_list = nullptr;
    QLabel *m_empty = nullptr;
    QPushButton *m_search = nullptr;

    Q_DISABLE_COPY(ClassroomPenPicker)
};

} // namespace OV
