// The forbidden-word tree and its loader: matching rules, destruction of deep trees, line
// ends, the built-in fallback, queries during a load and a stop in the middle of one.
#include "orvane/common/sensityword/sensitywordtree.h"
#include "orvane/common/sensityword/sensitywordutility.h"
#include "orvane/http/globalnetworkmanager.h"
#include "tests/support/sandboxprocess.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <clocale>
#include <cwctype>
#include <memory>

using namespace OV;

namespace {

// The tests use this word as a probe. It must be in the built-in list and in none of the lists
// written here, so finding it shows that the fallback was loaded.
const QString kBuiltinWord = QStringLiteral("笨蛋");

// Returns false when the open fails or the write is short. The QFile closes as it goes out of
// scope, so buffered bytes reach the disk before a loader opens the path.
bool writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// The width of wchar_t depends on the platform. A character beyond the BMP becomes one unit where
// it has 32 bits and a surrogate pair where it has 16.
std::wstring w(const QString &text)
{
    return text.toStdWString();
}

} // namespace

// Qt Test runs the private slots in the order they are declared and calls a slot once for each row
// of its _data partner. The tests share one temporary folder, so each list file needs a name of
// its own.
class TestSensityWord final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void search_data();
    void search();
    void foldingIgnoresTheProcessLocale();
    void deepTreeDestroyedOnSmallStack();

    void lineEndsLoadTheSameWords_data();
    void lineEndsLoadTheSameWords();
    void builtinListReplacesUnusableDownload_data();
    void builtinListReplacesUnusableDownload();
    void queryDuringLoadAnswersEmpty();
    void destroyMidLoadEndsAfterCurrentLine();
    void badFileLoadsWithoutCrash();
    void finishedLoadIsNotReplaced();
    void refreshDownloadsTheList_data();
    void refreshDownloadsTheList();

private:
    // Loads `path` with a fresh loader and waits for the published list.
    std::unique_ptr<SensityWordUtility> loaded(const QString &path, QString *loadedFrom = nullptr,
                                               int *words = nullptr);
    QString file(const QString &name, const QByteArray &content);

    QTemporaryDir m_dir;
};

void TestSensityWord::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Nothing here may reach the environment's download address.
    SensityWordUtility::setDefaultWordListUrl(QString());
}

void TestSensityWord::cleanupTestCase()
{
    SensityWordUtility::resetDefaultWordListUrl();
}

// Gives back an empty path when the file could not be written.
QString TestSensityWord::file(const QString &name, const QByteArray &content)
{
    const QString path = m_dir.filePath(name);
    return writeFile(path, content) ? path : QString();
}

std::unique_ptr<SensityWordUtility> TestSensityWord::loaded(const QString &path,
                                                            QString *loadedFrom, int *words)
{
    auto loader = std::make_unique<SensityWordUtility>();
    // The spy has to exist before loadList(), or an early signal would be lost.
    QSignalSpy spy(loader.get(), &SensityWordUtility::listLoaded);
    loader->loadList(path);
    // wait() returns true only for a signal that arrives while it waits. The isEmpty() check
    // accepts one that was recorded before that.
    if (!spy.wait(5000) && spy.isEmpty())
        return nullptr;
    // The signal alone does not show that the loader has ended, and finishedLoadIsNotReplaced
    // checks isRunning() on the loader returned here.
    loader->wait();
    if (loadedFrom)
        *loadedFrom = spy.first().at(0).toString();
    if (words)
        *words = spy.first().at(1).toInt();
    return loader;
}

// Each row gives the listed words, a text and the piece of that text to be returned. The piece
// keeps the text's own case and the skipped characters inside it; an empty string means no hit.
void TestSensityWord::search_data()
{
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("found");

    const QStringList abc{QStringLiteral("abc")};
    QTest::newRow("ABC") << abc << "ABC" << "ABC";
    QTest::newRow("a-b c") << abc << "a-b c" << "a-b c";
    QTest::newRow("!abc") << abc << "!abc" << "!abc";
    // A skipped character before the word belongs to the piece: the attempt began there.
    QTest::newRow("xx abc yy") << abc << "xx abc yy" << " abc";
    QTest::newRow("ab") << abc << "ab" << "";
    QTest::newRow("abd") << abc << "abd" << "";
    QTest::newRow("empty text") << abc << "" << "";
    QTest::newRow("only punctuation and spaces") << abc << "!? ,. \t\n" << "";
    // The attempt at 'a' follows "abcd" as far as 'c' and runs out of text. The search must then
    // start again at 'b', where "bc" matches.
    QTest::newRow("abcd bc / abc") << QStringList{"abcd", "bc"} << "abc" << "bc";
    // The shortest listed word ends the attempt, so "ab" is reported although "abc" would also
    // fit.
    QTest::newRow("ab abc / xabcx") << QStringList{"ab", "abc"} << "xabcx" << "ab";
    QTest::newRow("ab abc / abc") << QStringList{"ab", "abc"} << "abc" << "ab";
    QTest::newRow("listed Abc / abc") << QStringList{"Abc"} << "abc" << "abc";
    // Punctuation is dropped from listed words too, so "f.o-o" is stored as "foo". The colon is
    // part of the result because the attempt began on it.
    QTest::newRow("listed f.o-o / foo") << QStringList{"f.o-o"} << "say:foo" << ":foo";
    QTest::newRow("f，o o / foo") << QStringList{"foo"} << QString::fromUtf8("f，o o")
                                  << QString::fromUtf8("f，o o");
    QTest::newRow("ideographic space") << QStringList{QString::fromUtf8("笨蛋")}
                                       << QString::fromUtf8("你笨\u3000蛋") << QString::fromUtf8("笨\u3000蛋");
    QTest::newRow("accented capital") << QStringList{QString::fromUtf8("é")}
                                      << QString::fromUtf8("CAFÉ") << QString::fromUtf8("É");
    QTest::newRow("beyond the BMP") << QStringList{QString::fromUtf8("𠀀a")}
                                    << QString::fromUtf8("x𠀀A") << QString::fromUtf8("𠀀A");
    // A word with no letters left must not mark the root as the end of a word, or every attempt
    // would succeed at once. The next row reaches the same case through skipped characters.
    QTest::newRow("empty word") << QStringList{QString()} << "anything" << "";
    QTest::newRow("punctuation-only word") << QStringList{"!!!"} << "!!!" << "";
    QTest::newRow("no words") << QStringList() << "abc" << "";
}

void TestSensityWord::search()
{
    QFETCH(QStringList, words);
    QFETCH(QString, text);
    QFETCH(QString, found);
    Base::SensityWordTree tree;
    for (const QString &word : words)
        tree.insert(w(word));
    QCOMPARE(QString::fromStdWString(tree.search(w(text))), found);
}

void TestSensityWord::foldingIgnoresTheProcessLocale()
{
    // Under LANG=C the process's own classification knows no full-width comma; the tree's
    // fixed locale still does.
    const QByteArray previous(std::setlocale(LC_ALL, nullptr));
    // The old locale name was copied into a QByteArray first, because a later setlocale() call may
    // overwrite the string it returned.
    QVERIFY(std::setlocale(LC_ALL, "C"));
    const bool processSeesPunctuation = std::iswpunct(0xFF0C) != 0;
    Base::SensityWordTree tree;
    tree.insert(L"foo");
    const QString found = QString::fromStdWString(tree.search(w(QString::fromUtf8("f，o o"))));
    // 0xC4 is Ä and 0xE4 is ä, a pair outside ASCII.
    const wchar_t folded = Base::SensityWordTree::fold(L'\xC4');
    // The locale goes back before the checks, since a failing check returns at once and would
    // leave the later tests running under "C".
    std::setlocale(LC_ALL, previous.constData());
    // This confirms the premise. If the process locale knew the comma as punctuation, the match
    // below would prove nothing about the tree's own locale.
    QVERIFY(!processSeesPunctuation);
    QCOMPARE(found, QString::fromUtf8("f，o o"));
    QCOMPARE(folded, L'\xE4');
}

// The word makes a chain of 100000 nodes. With 256 KiB of stack, a destructor that recursed once
// per node would have under three bytes for each call, so the nodes must be freed without such
// recursion.
void TestSensityWord::deepTreeDestroyedOnSmallStack()
{
    std::atomic<bool> done{false};
    std::unique_ptr<QThread> thread(QThread::create([&done] {
        auto tree = std::make_unique<Base::SensityWordTree>();
        tree->insert(std::wstring(100000, L'x'));
        // The tree is destroyed inside the lambda so that this happens on the small stack and not
        // on the test's own.
        tree.reset();
        done = true;
    }));
    // The stack size takes effect only if it is set before start().
    thread->setStackSize(256 * 1024);
    thread->start();
    QVERIFY(thread->wait(30000));
    QVERIFY(done);
}

void TestSensityWord::lineEndsLoadTheSameWords_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("LF") << QByteArray("alpha\n\nbeta\ngamma");
    QTest::newRow("CR LF") << QByteArray("alpha\r\n\r\nbeta\r\ngamma");
}

void TestSensityWord::lineEndsLoadTheSameWords()
{
    QFETCH(QByteArray, content);
    QString from;
    int words = 0;
    const QString path = file(QString::fromLatin1(QTest::currentDataTag()).remove(' ') + ".txt", content);
    auto loader = loaded(path, &from, &words);
    QVERIFY(loader);
    QCOMPARE(from, path);
    // The blank line in the middle is not counted as a word.
    QCOMPARE(words, 3);
    QCOMPARE(loader->containsSensitiveWord("alpha"), QStringLiteral("alpha"));
    // The piece ends at the last matched letter, so the '!' after it is left out, while the
    // capitals of the text stay.
    QCOMPARE(loader->containsSensitiveWord("BETA!"), QStringLiteral("BETA"));
    // The last line has no line end and is still a word; no line end stays in a word.
    QCOMPARE(loader->containsSensitiveWord("gamma"), QStringLiteral("gamma"));
    QCOMPARE(loader->containsSensitiveWord("gamm"), QString());
    // A list that loaded from a file stands alone; the built-in words are not added to it.
    QCOMPARE(loader->containsSensitiveWord(kBuiltinWord), QString());
}

void TestSensityWord::builtinListReplacesUnusableDownload_data()
{
    QTest::addColumn<QString>("outcome");
    QTest::newRow("download error") << "error";
    QTest::newRow("download stopped") << "stopped";
    QTest::newRow("empty file") << "empty";
    QTest::newRow("blank lines only") << "blank";
    QTest::newRow("missing file") << "missing";
}

// The outcome slots are called directly, so no network is needed. The last three cases report a
// successful download whose file yields no words.
void TestSensityWord::builtinListReplacesUnusableDownload()
{
    QFETCH(QString, outcome);
    SensityWordUtility loader;
    QSignalSpy spy(&loader, &SensityWordUtility::listLoaded);
    if (outcome == "error")
        loader.onWordListDownloadFailed();
    else if (outcome == "stopped")
        loader.onWordListDownloadStopped();
    else if (outcome == "empty")
        loader.onWordListDownloaded(file("empty.txt", QByteArray()));
    else if (outcome == "blank")
        loader.onWordListDownloaded(file("blank.txt", QByteArray("\r\n\n\n")));
    else
        loader.onWordListDownloaded(m_dir.filePath("not-there.txt"));
    QVERIFY(spy.wait(5000));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.first().at(0).toString(), QString::fromLatin1(SensityWordUtility::kBuiltinList));
    // The bound only tells a real list from a stub and does not pin the exact size.
    QVERIFY(spy.first().at(1).toInt() > 50);
    // The text is "你是笨蛋" and only "笨蛋" comes back.
    QCOMPARE(loader.containsSensitiveWord(QStringLiteral("你是") + kBuiltinWord), kBuiltinWord);
}

void TestSensityWord::queryDuringLoadAnswersEmpty()
{
    QByteArray content;
    for (int i = 0; i < 100; ++i)
        content += "word" + QByteArray::number(i) + '\n';
    const QString path = file("slow.txt", content);
    SensityWordUtility loader;
    QSemaphore reached;
    QSemaphore release;
    // The hook is set before loadList() so that it sees the load from the start. Its own wait is
    // limited to 10 seconds, so a failed check cannot block the load for good.
    loader.setLineHook([&](int line) {
        if (line == 50) {
            reached.release();
            release.tryAcquire(1, 10000);
        }
    });
    QSignalSpy spy(&loader, &SensityWordUtility::listLoaded);
    QCOMPARE(loader.containsSensitiveWord("word1"), QString());
    loader.loadList(path);
    QVERIFY(reached.tryAcquire(1, 5000));
    QVERIFY(!loader.isLoaded());
    QCOMPARE(loader.containsSensitiveWord("word1"), QString());
    release.release();
    QVERIFY(spy.wait(5000));
    QCOMPARE(loader.containsSensitiveWord("word1"), QStringLiteral("word1"));
    // "word9" is also listed and ends one character earlier, so it is the one found.
    QCOMPARE(loader.containsSensitiveWord("word99"), QStringLiteral("word9"));
}

void TestSensityWord::destroyMidLoadEndsAfterCurrentLine()
{
    QByteArray content;
    for (int i = 0; i < 1000; ++i)
        content += "line" + QByteArray::number(i) + '\n';
    const QString path = file("long.txt", content);
    auto loader = std::make_unique<SensityWordUtility>();
    QSemaphore reached;
    std::atomic<int> lastLine{0};
    // unique_ptr::reset() clears its pointer before it deletes the object. The hook still runs
    // during that deletion and so needs a pointer of its own.
    SensityWordUtility *raw = loader.get();
    loader->setLineHook([&, raw](int line) {
        lastLine = line;
        if (line != 1)
            return;
        reached.release();
        // Holds the first line until the owner asks the load to stop.
        QDeadlineTimer deadline(10000);
        while (!raw->isStopRequested() && !deadline.hasExpired())
            QThread::usleep(200);
    });
    QSignalSpy spy(loader.get(), &SensityWordUtility::listLoaded);
    loader->loadList(path);
    QVERIFY(reached.tryAcquire(1, 5000));
    QElapsedTimer clock;
    clock.start();
    loader.reset();
    // The limit is half the hook's 10 second deadline. A destructor that waited without asking for
    // a stop would take the full deadline and fail here.
    QVERIFY(clock.elapsed() < 5000);
    // The line in progress when the stop was asked for is the last one handled, and no list is
    // announced after it.
    QCOMPARE(lastLine.load(), 1);
    QCOMPARE(spy.count(), 0);
}

// Mixes bytes that are not valid UTF-8, a line of 1 MiB and a cut-off multibyte character around
// one good word, which must still be found.
void TestSensityWord::badFileLoadsWithoutCrash()
{
    QByteArray content("\xff\xfe\x80\xc3\n");
    content += QByteArray(1024 * 1024, 'x') + '\n';
    content += "valid\n";
    // The literal is split because a hex escape takes every hex digit that follows it, and the 'c'
    // of "cut" would be read as part of \xb8.
    content += QByteArray("\xe4\xb8", 2) + "cut\n";
    QString from;
    int words = 0;
    auto loader = loaded(file("bad.txt", content), &from, &words);
    QVERIFY(loader);
    QCOMPARE(loader->containsSensitiveWord("is it:valid?"), QStringLiteral(":valid"));
    // If the long line were cut to 300 letters or fewer and kept, this text would match it.
    QCOMPARE(loader->containsSensitiveWord(QString(300, 'x')), QString());
}

void TestSensityWord::finishedLoadIsNotReplaced()
{
    auto loader = loaded(file("first.txt", "first\n"));
    QVERIFY(loader);
    QSignalSpy spy(loader.get(), &SensityWordUtility::listLoaded);
    loader->loadList(file("second.txt", "second\n"));
    loader->onWordListDownloadFailed();
    // With no load running, the count of zero below cannot be just a signal that is still to come.
    QVERIFY(!loader->isRunning());
    QCOMPARE(spy.count(), 0);
    QCOMPARE(loader->containsSensitiveWord("second"), QString());
    QCOMPARE(loader->containsSensitiveWord("first"), QStringLiteral("first"));
}

void TestSensityWord::refreshDownloadsTheList_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("downloaded");
    QTest::newRow("served") << "files/words.txt" << true;
    QTest::newRow("not found") << "files/no-such-list.txt" << false;
}

void TestSensityWord::refreshDownloadsTheList()
{
    QFETCH(QString, path);
    QFETCH(bool, downloaded);
    // Static, so both rows share one server. The first row starts it together with the network
    // thread.
    static Test::SandboxProcess sandbox;
    if (!sandbox.isRunning()) {
        QString error;
        QVERIFY2(sandbox.start(&error), qPrintable(error));
        GlobalNetworkManager::instance()->startThread();
    }
    SensityWordUtility loader;
    // The row's tag is part of the name, so a file left by "served" cannot pass for the result of
    // "not found".
    const QString target = m_dir.filePath(QStringLiteral("download-%1.txt").arg(QTest::currentDataTag()));
    loader.setWordListUrl(sandbox.baseUrl(0) + path);
    loader.setDownloadPath(target);
    QSignalSpy spy(&loader, &SensityWordUtility::listLoaded);
    loader.refresh();
    QVERIFY(spy.wait(10000));
    if (downloaded) {
        QCOMPARE(spy.first().at(0).toString(), target);
        QCOMPARE(loader.containsSensitiveWord("Beta"), QStringLiteral("Beta"));
    } else {
        QCOMPARE(spy.first().at(0).toString(), QString::fromLatin1(SensityWordUtility::kBuiltinList));
        QCOMPARE(loader.containsSensitiveWord(kBuiltinWord), kBuiltinWord);
    }
    // Teardown is tied to the tag of the last row. A row added after it would start the server
    // again and leave it running, so the tag here must follow the last row.
    if (QTest::currentDataTag() == QByteArray("not found")) {
        GlobalNetworkManager::instance()->exitThread();
        sandbox.stop();
    }
}

// The guiless main creates a QCoreApplication, which gives the spies an event loop without needing
// a display.
QTEST_GUILESS_MAIN(TestSensityWord)
#include "tst_sensityword.moc"
