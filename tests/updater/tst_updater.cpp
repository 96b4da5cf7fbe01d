#include <QtTest>
class UpdaterTest : public QObject { Q_OBJECT };
QTEST_MAIN(UpdaterTest)
#include "tst_updater.moc"
