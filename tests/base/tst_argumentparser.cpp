/*
 * Checks how command line arguments become a map of keys and values. ParseArguments takes a string
 * list, where "&&" joins several pairs in one argument, while ParseArgv takes plain pairs only.
 * Both write into a map owned by the caller, and malformed parts are dropped without stopping the
 * rest.
 */
#include "base/argumentparser.h"

#include <QtTest>

using ArgMap = QMap<QString, QString>;
// The alias is needed because the comma in QMap<QString, QString> would split the macro argument
// in two.
Q_DECLARE_METATYPE(ArgMap)

class TestArgumentParser : public QObject
{
    Q_OBJECT

private slots:
    void parseArguments_data();
    void parseArguments();
    void keepsExistingEntries();
    void parseArgvTakesOnlyPairs();
    void malformedPartsAreLogged();
};

void TestArgumentParser::parseArguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<ArgMap>("expected");

    const QString program = QStringLiteral("/opt/app/mervik_classroom");
    QTest::newRow("program path alone") << QStringList{program} << ArgMap{{program, QString()}};
    QTest::newRow("noCheckUpdate") << QStringList{program, "noCheckUpdate"}
                                   << ArgMap{{program, QString()}, {"noCheckUpdate", QString()}};
    QTest::newRow("noCheckUpdate=1") << QStringList{"noCheckUpdate=1"} << ArgMap{{"noCheckUpdate", "1"}};
    QTest::newRow("a=1&&b=2") << QStringList{"a=1&&b=2"} << ArgMap{{"a", "1"}, {"b", "2"}};
    // A part without "=" is dropped inside a joined list, whereas the same word as a whole
    // argument is kept as a key with an empty value, as in the rows above.
    QTest::newRow("a=1&&b") << QStringList{"a=1&&b"} << ArgMap{{"a", "1"}};
    QTest::newRow("empty parts in a list") << QStringList{"&&a=1&&&&"} << ArgMap{{"a", "1"}};
    QTest::newRow("a=b=c") << QStringList{"a=b=c"} << ArgMap{};
    QTest::newRow("a=b=c in a list") << QStringList{"x=1&&a=b=c"} << ArgMap{{"x", "1"}};
    QTest::newRow("a=") << QStringList{"a="} << ArgMap{{"a", QString()}};
    QTest::newRow("=x") << QStringList{"=x"} << ArgMap{{QString(), "x"}};
    QTest::newRow("last occurrence wins") << QStringList{"a=1", "b=0", "a=2"} << ArgMap{{"a", "2"}, {"b", "0"}};
    QTest::newRow("case and blanks kept") << QStringList{" Key = V "} << ArgMap{{" Key ", " V "}};
    QTest::newRow("updater argument") << QStringList{"appDir=/opt/my app&&updateInfoPath=/tmp/u.json&&ut=1"}
                                      << ArgMap{{"appDir", "/opt/my app"}, {"updateInfoPath", "/tmp/u.json"}, {"ut", "1"}};
    QTest::newRow("single & is not a joiner") << QStringList{"a=1&b=2"} << ArgMap{};
}

void TestArgumentParser::parseArguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(ArgMap, expected);
    ArgMap result;
    CArgumentParser::ParseArguments(arguments, result);
    QCOMPARE(result, expected);
}

void TestArgumentParser::keepsExistingEntries()
{
    ArgMap result{{"kept", "yes"}, {"a", "old"}};
    CArgumentParser::ParseArguments({"a=new"}, result);
    // The existing key is overwritten and the unrelated one stays. The extra parentheses keep the
    // commas of the braces from splitting the macro arguments.
    QCOMPARE(result, (ArgMap{{"kept", "yes"}, {"a", "new"}}));
}

void TestArgumentParser::parseArgvTakesOnlyPairs()
{
    // The byte arrays own the characters that argv points to, so they must outlive the call.
    QByteArray a0("prog"), a1("x=1"), a2("bare"), a3("p=1&&q=2"), a4("y=2");
    char *argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), a4.data()};
    ArgMap result;
    // The program name has no "=" and is left out just like "bare".
    CArgumentParser::ParseArgv(5, argv, result);
    // "p=1&&q=2" splits at "=" into three pieces and is ignored.
    QCOMPARE(result, (ArgMap{{"x", "1"}, {"y", "2"}}));
}

void TestArgumentParser::malformedPartsAreLogged()
{
    // Each expected warning must appear, or Qt Test fails the function.
    QTest::ignoreMessage(QtWarningMsg, "CArgumentParser: ignored argument \"a=b=c\"");
    QTest::ignoreMessage(QtWarningMsg, "CArgumentParser: ignored argument \"bare\"");
    ArgMap result;
    CArgumentParser::ParseArguments({"a=b=c", "x=1&&bare"}, result);
    QCOMPARE(result, (ArgMap{{"x", "1"}}));
}

QTEST_GUILESS_MAIN(TestArgumentParser)
#include "tst_argumentparser.moc"
