#pragma once

#include "base/widgets/masklayerdlg.h"

#include <QModelIndex>
#include <QPoint>
#include <QString>

namespace OV {

class CommonTitleBar;
class FileSystemTableView;
class FileSystemWidget;

// The dialog a course host picks a course's main courseware in: the cloud disk page, whose
// file clicks are checked and, for a usable file, reported to the card that opened it (the
// owner id). One exists while the main window lives, shared by every course card.
class CourseMateWidget final : public MaskLayerDlg
{
    Q_OBJECT
    Q_DISABLE_COPY(CourseMateWidget)

public:
    static constexpr int kToastMs = 3000;

    // Made once, hidden; the main window makes it and destroys it.
    static CourseMateWidget *create(QWidget *parent);
    static CourseMateWidget *instance();
    static void destroyInstance();

    void setOwnerId(const QString &courseId) { m_ownerId = courseId; }
    QString ownerId() const { return m_ownerId; }
    // Lists the table's current folder again.
    void refresh();

    CommonTitleBar *titleBar() const { return m_titleBar; }
    // The cloud page and its table, built on first need.
    FileSystemWidget *fileSystemWidget();
    FileSystemTableView *tableView();

signals:
    void signal_fileSelected(QString ownerId, QString netPath, bool isPublic);
    // The refusal just shown, for whoever watches the chooser.
    void refused(QString text);

public slots:
    void slotFileSelected(QModelIndex index);
    void slotMouseMove(QPoint pos);

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    explicit CourseMateWidget(QWidget *parent);
    ~CourseMateWidget() override;
    void refuse(const char *key);
    void ensurePage();

    QString m_ownerId;
    CommonTitleBar *m_titleBar = nullptr;
    FileSystemWidget *m_fileSystem = nullptr;
    FileSystemTableView *m_table = nullptr;
};

} // namespace OV
