// The plug-in as the program loads it: by name from the program folder, through its two
// exports only, with the model beside it.

#include "recognizer/irecognizer.h"
#include "tests/recognizer/strokes.h"

#include <QCryptographicHash>
#include <QFile>
#include <QLibrary>
#include <QtTest>

#include <cstring>
#include <elf.h>

using namespace OV;

namespace {

// Names of the symbols the library defines and exports, from its dynamic symbol table.
QStringList exportedSymbols(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        // Failure is told by the error text, not by the empty list, since a library without
        // exports gives an empty list too. Success leaves the text alone, so the caller must pass
        // in an empty string.
        return {};
    }
    const QByteArray image = file.readAll();
    auto header = reinterpret_cast<const Elf64_Ehdr *>(image.constData());
    // The size comes first: the header fields may be read only once the file is known to hold a
    // whole header.
    if (image.size() < int(sizeof(Elf64_Ehdr)) || std::memcmp(header->e_ident, ELFMAG, SELFMAG) != 0
        || header->e_ident[EI_CLASS] != ELFCLASS64) {
        *error = QStringLiteral("not a 64-bit ELF file");
        return {};
    }
    // Offsets in an ELF header count bytes from the start of the file, so the section table is
    // found by adding e_shoff to the loaded image.
    auto sections = reinterpret_cast<const Elf64_Shdr *>(image.constData() + header->e_shoff);
    QStringList names;
    for (int i = 0; i < header->e_shnum; ++i) {
        if (sections[i].sh_type != SHT_DYNSYM)
            continue;
        // For a symbol table, sh_link is the index of the section that holds its names.
        const Elf64_Shdr &strings = sections[sections[i].sh_link];
        auto symbols = reinterpret_cast<const Elf64_Sym *>(image.constData() + sections[i].sh_offset);
        const size_t count = sections[i].sh_size / sizeof(Elf64_Sym);
        for (size_t k = 0; k < count; ++k) {
            const Elf64_Sym &symbol = symbols[k];
            const int binding = ELF64_ST_BIND(symbol.st_info);
            // Undefined entries are imports, such as a C library function the plug-in calls, and
            // local ones cannot be bound from outside. What remains is what the library offers to
            // others.
            if (symbol.st_shndx == SHN_UNDEF || (binding != STB_GLOBAL && binding != STB_WEAK))
                continue;
            // st_name is an offset into the string section, and the name runs from there to its
            // zero byte.
            names << QString::fromLatin1(image.constData() + strings.sh_offset + symbol.st_name);
        }
    }
    // Sorted, so the caller can compare with a fixed list whatever order the linker chose.
    names.sort();
    return names;
}

} // namespace

class TestRecognizerPlugin : public QObject
{
    Q_OBJECT

private slots:
    void loadsByNameFromTheProgramFolder();
    void exportsNothingElse();
    void modelBesideTheProgramMatchesItsDigest();
    void recognisesThroughTheInterface();
};

void TestRecognizerPlugin::loadsByNameFromTheProgramFolder()
{
    // QLibrary adds the platform's prefix and suffix to the bare name, which the file name check
    // below confirms.
    QLibrary library(QStringLiteral(OV_BIN_DIR "/OVRecognizerPlugin"));
    QVERIFY2(library.load(), qPrintable(library.errorString()));
    QVERIFY(library.fileName().endsWith(QLatin1String("libOVRecognizerPlugin.so")));
    QVERIFY(library.resolve("createRecognizer"));
    QVERIFY(library.resolve("destroyRecognizer"));
    // Internal names stay inside.
    QVERIFY(!library.resolve("_ZN2OV6Plugin16RecognizerEngineC1Ev"));
    QVERIFY(!library.resolve("debugOutput"));
    library.unload();
}

void TestRecognizerPlugin::exportsNothingElse()
{
    QString error;
    const QStringList symbols = exportedSymbols(QStringLiteral(OV_BIN_DIR "/libOVRecognizerPlugin.so"), &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // The expected names are in alphabetical order to match the sorted list. A missing export
    // fails here just like an extra one.
    QCOMPARE(symbols, (QStringList{QStringLiteral("createRecognizer"), QStringLiteral("destroyRecognizer")}));
}

void TestRecognizerPlugin::modelBesideTheProgramMatchesItsDigest()
{
    QFile model(QStringLiteral(OV_BIN_DIR "/Assets/Recognizer/shape.tflite"));
    QVERIFY(model.open(QIODevice::ReadOnly));
    QFile digest(QStringLiteral(OV_SOURCE_DIR "/recognizer/model/shape.tflite.sha256"));
    QVERIFY(digest.open(QIODevice::ReadOnly));
    // The digest is the text before the first space, as sha256sum writes it. It must be in lower
    // case, because toHex() gives lower case.
    const QByteArray expected = digest.readAll().split(' ').value(0);
    QCOMPARE(QCryptographicHash::hash(model.readAll(), QCryptographicHash::Sha256).toHex(), expected);
}

void TestRecognizerPlugin::recognisesThroughTheInterface()
{
    QLibrary library(QStringLiteral(OV_BIN_DIR "/OVRecognizerPlugin"));
    QVERIFY2(library.load(), qPrintable(library.errorString()));
    auto create = reinterpret_cast<CreateRecognizerFunction>(library.resolve("createRecognizer"));
    auto destroy = reinterpret_cast<DestroyRecognizerFunction>(library.resolve("destroyRecognizer"));
    QVERIFY(create && destroy);
    // Destroying a null pointer has to be harmless, so callers need no check of their own.
    destroy(nullptr);

    Plugin::IRecognizer *recognizer = create();
    QVERIFY(recognizer);
    QVERIFY(recognizer->init(QByteArray(OV_BIN_DIR "/Assets/Recognizer/").toStdString()));
    Plugin::RecognizeOutput output;
    QVERIFY(recognizer->recognize(Test::sampledStroke({{300, 200}, {500, 260}}), output));
    QCOMPARE(output.code, 1);
    QCOMPARE(output.vertices.size(), size_t(2));
    // The polyline starts at (300, 200), yet its first vertex is expected at (0, 0): the vertices
    // do not carry the polyline's position.
    QCOMPARE(output.vertices[0].x, 0.0);
    QCOMPARE(output.vertices[0].y, 0.0);

    Plugin::RecognizeOutput circle;
    QVERIFY(recognizer->recognize(Test::sampledStroke(Test::circlePolyline(200, 200, 120, 120)), circle));
    QCOMPARE(circle.code, 3);

    // release() ends recognition but not the object: it can still be called, and must then return
    // false and leave the code at -1.
    recognizer->release();
    Plugin::RecognizeOutput after;
    QVERIFY(!recognizer->recognize(Test::sampledStroke({{0, 0}, {200, 0}}), after));
    QCOMPARE(after.code, -1);
    // The object's code lives in the library, so it must be destroyed before the library is
    // unloaded.
    destroy(recognizer);
    QVERIFY(library.unload());
}

QTEST_GUILESS_MAIN(TestRecognizerPlugin)
#include "tst_recognizerplugin.moc"
