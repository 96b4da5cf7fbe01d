// Checks the leak check itself in the AddressSanitizer build: "json" parses replies with
// repeated keys (Qt's parser leaks there, which must not fail a test); "own-leak" loses
// blocks of its own in a slot that Qt calls, which must be reported.
#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <cstdio>

namespace {
int *volatile g_last = nullptr;
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (mode == "json") {
        int members = 0;
        for (const char *text : {R"({"a":{"b":1},"a":{}})", R"([{"l":[1,2],"l":[3]}])", R"({"code":0,"data":{},"data":{"x":[]}})"})
            members += QJsonDocument::fromJson(QByteArray(text)).isNull() ? 0 : 1;
        std::printf("parsed %d\n", members);
        return members == 3 ? 0 : 1;
    }
    if (mode != "own-leak")
        return 2;
    QTimer::singleShot(0, &app, [] {
        for (int i = 0; i < 100; ++i)
            g_last = new int[7];
        g_last = nullptr;
    });
    QTimer::singleShot(20, &app, &QCoreApplication::quit);
    return app.exec();
}
