/*
 * Checks IniSettingsFormat against Qt's own INI reader and writer, which serve as the reference
 * instead of expected values written by hand. compareWithQt() parses a text with both and demands
 * the same status, keys, types and values; fixed rows, written maps and random text all go through
 * it. The planned difference is encoded objects such as @Variant(...), which Qt would decode and
 * this format keeps as raw text, so these have tests of their own. Every text given to Qt goes
 * into a new file, because Qt caches parsed files by name.
 */
#include "orvane/common/inisettingsformat.h"

#include <QFile>
#include <QPoint>
#include <QRandomGenerator>
#include <QRect>
#include <QSize>
#include <QTemporaryDir>
#include <QtTest>

using OV::IniSettingsFormat;

// Lets a whole settings map be a column of test data.
Q_DECLARE_METATYPE(QSettings::SettingsMap)

namespace {

bool isRaw(const QVariant &v)
{
    return IniSettingsFormat::isKeptText(v);
}

// Keys QSettings can look up: anything else is only listed, never read back.
bool lookupKey(const QString &key)
{
    // QSettings tidies slashes in a key it is asked for, so "a//b" or "s/" would look up a
    // different key from the one listed.
    return !key.isEmpty() && !key.contains(QLatin1String("//")) && !key.startsWith(QLatin1Char('/'))
           && !key.endsWith(QLatin1Char('/'));
}

} // namespace

class TstIniSettingsFormat : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void writesWhatQtWrites_data();
    void writesWhatQtWrites();
    void readsTextAsQtDoes_data();
    void readsTextAsQtDoes();
    void generatedTextReadsAsQtDoes();
    void encodedObjectsKeptAsText_data();
    void encodedObjectsKeptAsText();
    void malformedTextReported_data();
    void malformedTextReported();

private:
    QString freshPath();
    // Qt's own reading of `text`, from a file no QSettings has seen yet (Qt caches parsed
    // files by name).
    QSettings::SettingsMap qtRead(const QByteArray &text, bool *ok);
    void compareWithQt(const QByteArray &text);

    std::unique_ptr<QTemporaryDir> m_dir;
    // Not reset by init(), so a number is never used twice by one test object.
    int m_files = 0;
};

void TstIniSettingsFormat::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

QString TstIniSettingsFormat::freshPath()
{
    return m_dir->filePath(QStringLiteral("%1.ini").arg(++m_files));
}

QSettings::SettingsMap TstIniSettingsFormat::qtRead(const QByteArray &text, bool *ok)
{
    const QString path = freshPath();
    QFile file(path);
    // QVERIFY leaves with a plain return and cannot be used in a function that returns a value, so
    // a failed write ends the program instead.
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        qFatal("cannot write %s", qPrintable(path));
    // Flushes the text to disk before QSettings opens the same path.
    file.close();
    QSettings settings(path, QSettings::IniFormat);
    QSettings::SettingsMap map;
    for (const QString &key : settings.allKeys())
        map.insert(key, settings.value(key));
    *ok = settings.status() == QSettings::NoError;
    return map;
}

// Gives no verdict when the text yields a key Qt cannot look up or a value kept as raw text: it
// returns early, and the case counts as passed.
void TstIniSettingsFormat::compareWithQt(const QByteArray &text)
{
    QSettings::SettingsMap ours;
    const bool ok = IniSettingsFormat::read(text, ours);
    for (auto it = ours.cbegin(); it != ours.cend(); ++it) {
        if (!lookupKey(it.key()))
            return;
        // Qt would decode these; the cases that test them are below.
        if (isRaw(it.value()))
            return;
    }
    bool qtOk = false;
    const QSettings::SettingsMap qt = qtRead(text, &qtOk);
    // Makes control and non-ASCII bytes readable in a failure message, while the characters that
    // matter to INI syntax stay as they are.
    const QByteArray shown = text.toPercentEncoding(" []=;,\"@()\\");
    QVERIFY2(ok == qtOk, shown.constData());
    // Map keys come sorted, so equal lists mean the same set of keys.
    QVERIFY2(ours.keys() == qt.keys(), shown.constData());
    for (auto it = qt.cbegin(); it != qt.cend(); ++it) {
        const QVariant mine = ours.value(it.key());
        // The type is compared as well, because QVariant's == can convert: a number and its text
        // might otherwise pass as equal.
        QVERIFY2(mine.userType() == it.value().userType() && mine == it.value(),
                 qPrintable(QStringLiteral("%1: key %2").arg(QString::fromLatin1(shown), it.key())));
    }
}

void TstIniSettingsFormat::writesWhatQtWrites_data()
{
    QTest::addColumn<QSettings::SettingsMap>("map");

    auto row = [](const char *name, const QSettings::SettingsMap &map) {
        QTest::newRow(name) << map;
    };
    row("plain strings", {{"a", "x"}, {"g/b", "y z"}, {"g/c", ""}});
    row("quotes, commas and edges",
        {{"k/q", "say \"hi\""}, {"k/c", "b,c;d=e"}, {"k/s", " lead"}, {"k/t", "trail "}});
    // The length of 4 is given because the string holds a NUL, at which a plain conversion would
    // stop.
    row("control and NUL", {{"c/n", "a\nb\tc\r"}, {"c/z", QString::fromLatin1("a\0b9", 4)},
                            {"c/x", QStringLiteral("\x01\x7f" "f")}});
    row("non-ASCII", {{QStringLiteral("\u4e2d/\u00e9"), QStringLiteral("\u4e2d\u6587\u00e9 9")}});
    row("at signs", {{"a/one", "@x"}, {"a/two", "@@y"}, {"a/var", "@Variant(no)"}});
    row("numbers and flags",
        {{"n/i", -17}, {"n/u", 4000000000u}, {"n/b", true}, {"n/d", 1.5}, {"n/l", qint64(1) << 40}});
    // Five bytes, among them a closing parenthesis, which also ends the @ByteArray(...) form. The
    // literal is split so that the 9 is not taken as part of the hex escape.
    row("bytes", {{"b/pwd", QByteArray("\0\x01\xff" "9)", 5)}, {"b/e", QByteArray()}});
    // An empty list, a list with one empty string and a list with one number are the cases most
    // easily confused with a single value.
    row("lists", {{"l/none", QStringList()},
                  {"l/one", QStringList{QString()}},
                  {"l/many", QStringList{" a ", "b,c", "@d", "\"e\""}},
                  {"l/mixed", QVariantList{1, QStringLiteral("x"), QByteArray("y")}},
                  {"l/single", QVariantList{2}}});
    row("geometry", {{"g/r", QRect(-1, 2, 30, 40)}, {"g/s", QSize(5, 6)}, {"g/p", QPoint(7, -8)}});
    row("invalid", {{"i/v", QVariant()}});
    // In Qt's files the section General holds the keys that have no group, so a real group of that
    // name has to be written differently.
    row("group names", {{"General", 1}, {"General/x", 2}, {"general/y", 3}, {"x y/z%", 4},
                        {"a/b/c", 5}, {"top", 6}});
}

// Byte for byte the text Qt writes, and read back as Qt reads its own file.
void TstIniSettingsFormat::writesWhatQtWrites()
{
    QFETCH(QSettings::SettingsMap, map);
    const QString path = freshPath();
    {
        // The inner scope matters: destroying the QSettings writes the file that is read next.
        QSettings settings(path, QSettings::IniFormat);
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            settings.setValue(it.key(), it.value());
    }
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray qtText = file.readAll();
    const QByteArray ours = IniSettingsFormat::write(map);
    QCOMPARE(ours, qtText);
    compareWithQt(ours);
}

// The rows carry no expected result, because Qt's reading of the same text is the measure.
void TstIniSettingsFormat::readsTextAsQtDoes_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("comments and blank lines") << QByteArray("; c\n\n[s]\n;k=1\nk=2 ; tail\n");
    QTest::newRow("section again later") << QByteArray("[s]\na=1\n[t]\nb=2\n[s]\na=3\nc=4\n");
    QTest::newRow("continued lines") << QByteArray("[s]\nk=one\\\ntwo\nq=\"a\nb\"\nr=x\\\r\ny\n");
    QTest::newRow("escapes") << QByteArray("k=\\x41\\101\\0\\q\\a\\\"\\x\n");
    QTest::newRow("lists and at signs") << QByteArray("l=a, @@b ,\"c, d\"\nm=@@x\nn=, \n");
    QTest::newRow("bytes and geometry")
        << QByteArray("b=@ByteArray(\\0\\xff)\nr=@Rect(1 2 3 4)\ns=@Size(1)\np=@Point(1 2)\n");
    QTest::newRow("general sections") << QByteArray("[General]\na=1\n[%General]\nb=2\n[GENERAL]\nc=3\n");
    QTest::newRow("escaped keys") << QByteArray("[x%20y]\nk%25\\sub=1\n%U4E2D=2\n%zz=3\n");
    // This row and the one for Latin-1 hold the same two value bytes, so the leading mark is what
    // can change how they are read.
    QTest::newRow("UTF-8 mark") << QByteArray("\xef\xbb\xbf[s]\nk=\xc3\xa9\n");
    QTest::newRow("UTF-8 mark before a key") << QByteArray("\xef\xbb\xbfk=\xc3\xa9\n");
    QTest::newRow("Latin-1 without a mark") << QByteArray("k=\xc3\xa9\n");
    QTest::newRow("CR line ends") << QByteArray("[s]\ra=1\rb=2\r");
}

void TstIniSettingsFormat::readsTextAsQtDoes()
{
    QFETCH(QByteArray, text);
    compareWithQt(text);
}

// Text built from the pieces the rules turn on, read by both and compared.
void TstIniSettingsFormat::generatedTextReadsAsQtDoes()
{
    static const char *const pieces[] = {
        "[",     "]",       "a",         "B",        "general",   "General",    "%",
        "%20",   "%U00e9",  "\\",        "/",        "=",         " ",          "\t",
        "\n",    "\r",      "\r\n",      "\"",       ";",         ",",          "@",
        "@@",    "@ByteArray(", "@String(", "@Rect(", "@Size(",   "@Point(",   "@Invalid()",
        ")",     "1 2",     " 3 4",      "\\x41",    "\\x",       "\\0",        "\\101",
        "\\n",   "\\\n",    "x",         "k",        "=v",        "\xc3\xa9",   "\xef\xbb\xbf",
        "9",     "#",       "\\a",       "\\q"};
    // The fixed seed gives the same texts on each run, so a failure can be repeated.
    QRandomGenerator random(7);
    for (int round = 0; round < 3000; ++round) {
        QByteArray text;
        // The upper bound is excluded, so a text has 1 to 39 pieces.
        const int count = random.bounded(1, 40);
        for (int i = 0; i < count; ++i)
            text += pieces[random.bounded(int(sizeof pieces / sizeof *pieces))];
        compareWithQt(text);
        // A failed check inside compareWithQt() leaves only that helper. Without this test the
        // loop would carry on through the remaining rounds.
        if (QTest::currentTestFailed())
            return;
    }
}

void TstIniSettingsFormat::encodedObjectsKeptAsText_data()
{
    QTest::addColumn<QByteArray>("value");
    // A picture by its type number (73) and by its name as a user type (127): either one
    // aborts a process without a GUI application once Qt decodes it.
    QTest::newRow("picture by number") << QByteArray("@Variant(\\0\\0\\0I\\0\\0\\0\\0\\0)");
    QTest::newRow("picture by name")
        << QByteArray("@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\bQPixmap\\0\\0\\0\\0\\0)");
    QTest::newRow("date and time") << QByteArray("@DateTime(\\0\\0\\0\\x10\\0)");
    QTest::newRow("quoted") << QByteArray("\"@Variant(\\0\\0\\0I)\"");
    // The escape \x40 is the at sign, so the marker shows up only after unescaping; a look at the
    // raw start of the value would miss it.
    QTest::newRow("spelled with an escape") << QByteArray("\\x40Variant(\\0\\0\\0I)");
    // One encoded item is enough for the whole value to be kept as text, its plain neighbours
    // included.
    QTest::newRow("in a list") << QByteArray("a, @Variant(\\0\\0\\0I), b");
}

// Never decoded, and written back as it was when another key changes.
void TstIniSettingsFormat::encodedObjectsKeptAsText()
{
    QFETCH(QByteArray, value);
    const QByteArray text = "[DEVICE]\nCAMERA=Cam\nMIC=" + value + "\n";
    QSettings::SettingsMap map;
    QVERIFY(IniSettingsFormat::read(text, map));
    QCOMPARE(map.value(QStringLiteral("DEVICE/CAMERA")).toString(), QStringLiteral("Cam"));
    const QVariant mic = map.value(QStringLiteral("DEVICE/MIC"));
    QByteArray kept;
    QVERIFY(IniSettingsFormat::isKeptText(mic, &kept));
    // The kept text is the value exactly as it stands in the file, with its quotes and escapes.
    QCOMPARE(kept, value);

    const QString path = freshPath();
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
    file.close();
    {
        // Goes through QSettings with the custom format, so reading and writing are tested the way
        // an application uses them. The scope ends before the file is opened again, because the
        // destructor writes the change.
        QSettings settings(path, IniSettingsFormat::format());
        QCOMPARE(settings.status(), QSettings::NoError);
        QCOMPARE(settings.value(QStringLiteral("DEVICE/CAMERA")).toString(), QStringLiteral("Cam"));
        settings.setValue(QStringLiteral("DEVICE/SPEAKER"), QStringLiteral("Spk"));
    }
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    // The line breaks on both sides make sure the whole line is unchanged, with nothing added
    // before or after the value.
    QVERIFY2(written.contains("\nMIC=" + value + "\n"), written.constData());
    QVERIFY(written.contains("\nSPEAKER=Spk\n"));
}

void TstIniSettingsFormat::malformedTextReported_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("ok");
    // A key that has to be in the map in spite of the damage; empty when there is none to look
    // for.
    QTest::addColumn<QString>("readable");
    QTest::newRow("empty") << QByteArray() << true << QString();
    QTest::newRow("comments only") << QByteArray("; one\n;two\n") << true << QString();
    // The section name counts even without its closing bracket, so the key below it is found as
    // s/k.
    QTest::newRow("unclosed section") << QByteArray("[s\nk=1\n") << false << QStringLiteral("s/k");
    QTest::newRow("line without a value") << QByteArray("[s]\nnothing\nk=1\n") << false
                                          << QStringLiteral("s/k");
    QTest::newRow("binary") << QByteArray("\x01\x02\xff\n[t]\nk=2") << false
                            << QStringLiteral("t/k");
}

// A damaged line is reported, and the rest is still read.
void TstIniSettingsFormat::malformedTextReported()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, ok);
    QFETCH(QString, readable);
    QSettings::SettingsMap map;
    // The result only tells whether the text was well formed; the map is filled in either case.
    QCOMPARE(IniSettingsFormat::read(text, map), ok);
    if (!readable.isEmpty())
        QVERIFY(map.contains(readable));
}

// Runs with a QCoreApplication and no GUI, the kind of process in which decoding one of the
// pictures above would abort.
QTEST_GUILESS_MAIN(TstIniSettingsFormat)

#include "tst_inisettingsformat.moc"
