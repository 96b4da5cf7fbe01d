// The command-line parser: NUL-separated arguments, read both as a program's own argv and as
// the list the updater hands over. Every key it reports must come from the input.

#include "base/argumentparser.h"
#include "fuzzsupport.h"

#include <QList>

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    OV::Fuzz::application();
    const QByteArray input = OV::Fuzz::bytes(data, size);
    const QList<QByteArray> pieces = input.split('\0');
    QStringList arguments;
    std::vector<QByteArray> storage;
    for (const QByteArray &piece : pieces) {
        arguments << QString::fromUtf8(piece);
        storage.push_back(piece);
    }
    std::vector<char *> argv;
    for (QByteArray &piece : storage)
        argv.push_back(piece.data());
    argv.push_back(nullptr);

    QMap<QString, QString> fromList;
    CArgumentParser::ParseArguments(arguments, fromList);
    const QString all = arguments.join(QLatin1Char('\n'));
    for (auto it = fromList.cbegin(); it != fromList.cend(); ++it) {
        OV_FUZZ_CHECK(all.contains(it.key()));
        OV_FUZZ_CHECK(all.contains(it.value()));
    }
    QMap<QString, QString> fromArgv;
    CArgumentParser::ParseArgv(int(storage.size()), argv.data(), fromArgv);
    for (auto it = fromArgv.cbegin(); it != fromArgv.cend(); ++it)
        OV_FUZZ_CHECK(!it.key().contains(QLatin1Char('=')));
    return 0;
}
