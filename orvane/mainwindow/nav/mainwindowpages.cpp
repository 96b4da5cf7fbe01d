/*
 * Installs the factory with which a MainWindow gets its navigation bar and content pages. The
 * factory also does the wiring: page clicks go to the window's navTo, changes of the device check
 * flag go from the content back to the bar, and a click on the course mark goes straight to the
 * content.
 */
#include "orvane/mainwindow/nav/mainwindowpages.h"

#include "orvane/mainwindow/mainwindow.h"
#include "orvane/mainwindow/nav/contentwidget.h"
#include "orvane/mainwindow/nav/navwidget.h"

namespace OV {

void registerMainWindowPages()
{
    MainWindow::setPagesFactory([](MainWindow *window) {
        auto *nav = new NavWidget(window);
        auto *content = new ContentWidget(window);
        QObject::connect(nav, &NavWidget::btnClicked, window, &MainWindow::navTo);
        QObject::connect(nav, &NavWidget::menuLogoutBtnClicked, window, [window] { window->doLogout(QString()); });
        // Queued: the menu closes before the about box opens over the window.
        QObject::connect(nav, &NavWidget::menuAboutBtnClicked, window, [window] { window->showAbout(); },
                         Qt::QueuedConnection);
        QObject::connect(content, &ContentWidget::deviceDetectedFlagChanged, nav,
                         &NavWidget::onDeviceDetectedFlagChanged);
        QObject::connect(nav, &NavWidget::courseMarkClicked, content, &ContentWidget::forwardToSchedule);
        MainWindow::Pages pages;
        pages.navBar = nav;
        pages.content = content;
        // Holds a plain pointer to the content widget, so it must not be called after that widget
        // is gone.
        pages.navTo = [content](int type) { content->navTo(type); };
        return pages;
    });
}

} // namespace OV
