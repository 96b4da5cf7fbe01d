// The shape classifier and the model interpreter beneath it, on small models built here and
// on the shipped model with the scores its trainer recorded.

#include "recognizer/lite/liteinterpreter.h"
#include "recognizer/lite/litemodel.h"
#include "recognizer/shapeclassifier.h"
#include "recognizer/strokegeometry.h"
#include "tests/recognizer/stdoutcapture.h"
#include "tests/recognizer/tinymodel.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>

using namespace OV;
using namespace OV::Test;
using Plugin::ShapeClassifier;

Q_DECLARE_METATYPE(std::vector<uint8_t>)

namespace {

// All three channels are equal, so the result does not depend on channel order.
cv::Mat filledImage(int value)
{
    return cv::Mat(32, 32, CV_8UC3, cv::Scalar(value, value, value));
}

// A loaded classifier over the model, with what load printed.
struct Loaded
{
    // The folder lives as long as this object, so a test can load again from it or change the file
    // in it. It is removed on destruction.
    QTemporaryDir dir;
    ShapeClassifier classifier;
    bool ok = false;
    QByteArray printed;

    explicit Loaded(const std::vector<uint8_t> &bytes)
    {
        QFile file(dir.path() + QStringLiteral("/shape.tflite"));
        file.open(QIODevice::WriteOnly);
        file.write(reinterpret_cast<const char *>(bytes.data()), static_cast<qint64>(bytes.size()));
        // Closed before load(), so that the bytes have left QFile's buffer and the classifier sees
        // the full file.
        file.close();
        StdoutCapture capture;
        ok = classifier.load(dir.path().toStdString());
        // text() also ends the capture, so standard output is back to normal when the constructor
        // returns.
        printed = capture.text();
    }
    explicit Loaded(const TinyModel &model) : Loaded(model.build()) {}
    std::string path() const { return dir.path().toStdString() + "/shape.tflite"; }
};

// Classifies with the threshold 0.5 that all expected classes in this file are based on. *printed
// is overwritten, so one variable can serve several calls.
int classifyPrinting(ShapeClassifier &classifier, const cv::Mat &image, QByteArray *printed)
{
    StdoutCapture capture;
    const int result = classifier.classify(image, 0.5f);
    *printed = capture.text();
    return result;
}

// One RESHAPE from the input to the output, both of one type.
TinyModel reshapeOnly(std::vector<int> from, std::vector<int> to, Format::TensorType type)
{
    // The operator gets no options table, so the target shape can come only from the output
    // tensor's own shape.
    TinyModel model;
    const int input = model.addTensor({std::move(from), type});
    const int output = model.addTensor({std::move(to), type});
    TinyOp reshape;
    reshape.code = static_cast<int>(Format::BuiltinOperator::RESHAPE);
    reshape.inputs = {input};
    reshape.outputs = {output};
    model.ops = {reshape};
    model.inputs = {input};
    model.outputs = {output};
    return model;
}

int op(Format::BuiltinOperator code)
{
    return static_cast<int>(code);
}

} // namespace

// Most tests wrap a small model in Loaded, which writes it to a temporary folder and loads it as
// the classifier would load a real one. They check the returned class as well as the exact text
// printed, since load() and classify() report problems on standard output. The last three tests
// work on the interpreter or the shipped model instead.
class TestRecognizerClassifier : public QObject
{
    Q_OBJECT

private slots:
    void firstScoreAboveThresholdDecides_data();
    void firstScoreAboveThresholdDecides();
    void pixelsEnterAsZeroOrOne_data();
    void pixelsEnterAsZeroOrOne();
    void inputTypesTheClassifierCannotFill();
    void notLoadedAndEmptyImage();
    void refusedModels_data();
    void refusedModels();
    void twoInputsRefused();
    void secondLoadReplacesTheModel();
    void interpreterKernels();
    void shippedModelReproducesTrainerScores();
    void corruptedBytesAreRefusedOrRun();
};

void TestRecognizerClassifier::firstScoreAboveThresholdDecides_data()
{
    QTest::addColumn<std::vector<float>>("scores");
    QTest::addColumn<int>("shapeClass");
    // Class numbers do not follow the score index: 0 to 6 map to 3, 4, 5, 7, 9, 10 and 11, and 12
    // stands for no decision.
    QTest::newRow("0.6 at 3, 0.9 at 1: index 1 first") << std::vector<float>{0, 0.9f, 0, 0.6f, 0, 0, 0} << 4;
    // The comparison is strict: a score of exactly 0.5 does not pass, so nothing is chosen.
    QTest::newRow("all at or below 0.5") << std::vector<float>{0.5f, 0.5f, 0.1f, 0.5f, 0, 0, 0.2f} << 12;
    QTest::newRow("triangle") << std::vector<float>{0.51f, 0, 0, 0, 0, 0, 0} << 3;
    QTest::newRow("quadrilateral") << std::vector<float>{0, 0, 0.7f, 0, 0, 0, 0} << 5;
    // Shows that order beats size: index 3 with 0.8 decides although index 4 has 0.9.
    QTest::newRow("round") << std::vector<float>{0, 0, 0, 0.8f, 0.9f, 0, 0} << 7;
    QTest::newRow("other 4") << std::vector<float>{0, 0, 0, 0, 0.9f, 0, 0} << 9;
    QTest::newRow("other 5") << std::vector<float>{0, 0, 0, 0, 0, 0.9f, 0} << 10;
    QTest::newRow("other 6") << std::vector<float>{0, 0, 0, 0, 0, 0, 0.9f} << 11;
    // 0.9 is above the threshold, but no class belongs to index 7, so the result is the same as
    // for no decision.
    QTest::newRow("index 7 of a wider model") << std::vector<float>{0, 0, 0, 0, 0, 0, 0, 0.9f} << 12;
    // A model may have fewer than seven scores; index 2 still leads to class 5.
    QTest::newRow("three scores only") << std::vector<float>{0, 0, 0.6f} << 5;
}

void TestRecognizerClassifier::firstScoreAboveThresholdDecides()
{
    QFETCH(std::vector<float>, scores);
    QFETCH(int, shapeClass);
    Loaded loaded(scoresModel(scores));
    QVERIFY2(loaded.ok, loaded.printed.constData());
    // A successful load prints nothing, so any text here would be an unexpected message.
    QVERIFY(loaded.printed.isEmpty());
    QByteArray printed;
    // The image's content is irrelevant, as the weights are zero and the scores come from the
    // bias.
    QCOMPARE(classifyPrinting(loaded.classifier, filledImage(0), &printed), shapeClass);
    QCOMPARE(printed, QByteArray());
}

void TestRecognizerClassifier::pixelsEnterAsZeroOrOne_data()
{
    QTest::addColumn<int>("inputType");
    QTest::addColumn<int>("pixel");
    QTest::addColumn<float>("expected");
    QTest::addColumn<int>("shapeClass");
    // The values lie on both sides of the cut between 127 and 128. A dark image gives zeros
    // throughout and so class 12. In a bright one score 0 is already 1.0, above 0.5, which leads
    // to class 3.
    for (const auto type : {Format::TensorType::FLOAT32, Format::TensorType::UINT8}) {
        const char *name = type == Format::TensorType::FLOAT32 ? "float32" : "uint8";
        QTest::addRow("%s 0", name) << int(type) << 0 << 0.0f << 12;
        QTest::addRow("%s 127", name) << int(type) << 127 << 0.0f << 12;
        QTest::addRow("%s 128", name) << int(type) << 128 << 1.0f << 3;
        QTest::addRow("%s 255", name) << int(type) << 255 << 1.0f << 3;
    }
}

// The model repeats its input as output, so the scores show exactly what classify() wrote into the
// input tensor, for a float as well as a uint8 input.
void TestRecognizerClassifier::pixelsEnterAsZeroOrOne()
{
    QFETCH(int, inputType);
    QFETCH(int, pixel);
    QFETCH(float, expected);
    QFETCH(int, shapeClass);
    Loaded loaded(echoModel(static_cast<Format::TensorType>(inputType)));
    QVERIFY2(loaded.ok, loaded.printed.constData());
    QByteArray printed;
    QCOMPARE(classifyPrinting(loaded.classifier, filledImage(pixel), &printed), shapeClass);
    QCOMPARE(printed, QByteArray());
    const float *scores = loaded.classifier.outputScores();
    QVERIFY(scores);
    for (int i = 0; i < 32 * 32 * 3; ++i)
        QCOMPARE(scores[i], expected);

    // fillInput copies the bytes as they are, row by row, whatever the image's stride.
    cv::Mat wide(32, 40, CV_8UC3, cv::Scalar(9, 9, 9));
    // One marked pixel at row 5, column 7, with a different value per channel, makes a shifted row
    // or a swapped channel visible.
    wide.at<cv::Vec3b>(5, 7) = cv::Vec3b(1, 2, 3);
    // The 32 columns are a view into a 40-column image: a row holds 96 bytes of data, but the next
    // one starts 120 bytes later. Copying the block in one piece would shift the rows.
    loaded.classifier.fillInput(wide(cv::Rect(0, 0, 32, 32)));
    Plugin::Lite::Tensor *input = loaded.classifier.inputTensor();
    // (5 * 32 + 7) * 3 = 501 is the pixel's first channel in the packed tensor. Index 503 then
    // holds its third channel, 3, and 504 the first channel of the neighbour, 9.
    const size_t at = (5 * 32 + 7) * 3;
    if (input->type == Plugin::Lite::ElementType::Float32) {
        // The 3 arrives as 3.0, not as 0 or 1: fillInput() does no thresholding of its own.
        QCOMPARE(input->dataAs<float>()[at + 2], 3.0f);
        QCOMPARE(input->dataAs<float>()[at + 3], 9.0f);
    } else {
        QCOMPARE(int(input->data[at + 2]), 3);
        QCOMPARE(int(input->data[at + 3]), 9);
    }
}

void TestRecognizerClassifier::inputTypesTheClassifierCannotFill()
{
    // An int8 input runs (the model dequantises it) but the classifier cannot fill it.
    Loaded int8(echoModel(Format::TensorType::INT8));
    // Loading succeeds in all three cases of this test. The mismatch shows only in classify(),
    // which prints a message and returns 12.
    QVERIFY2(int8.ok, int8.printed.constData());
    QByteArray printed;
    QCOMPARE(classifyPrinting(int8.classifier, filledImage(255), &printed), 12);
    QCOMPARE(printed, QByteArray("Should not reach here!\n"));

    // A uint8 output cannot be read as scores.
    Loaded uint8Out(reshapeOnly({1, 32, 32, 3}, {1, 3072}, Format::TensorType::UINT8));
    QVERIFY2(uint8Out.ok, uint8Out.printed.constData());
    QCOMPARE(classifyPrinting(uint8Out.classifier, filledImage(255), &printed), 12);
    QCOMPARE(printed, QByteArray("Should not reach here!\n"));

    // An input that is not [1, H, W, 3] cannot take the image.
    Loaded flatIn(reshapeOnly({1, 3072}, {1, 3072}, Format::TensorType::FLOAT32));
    QVERIFY2(flatIn.ok, flatIn.printed.constData());
    QCOMPARE(classifyPrinting(flatIn.classifier, filledImage(255), &printed), 12);
    QCOMPARE(printed, QByteArray("Should not reach here!\n"));
}

void TestRecognizerClassifier::notLoadedAndEmptyImage()
{
    // Never loaded: classify() must answer with a message and 12 instead of touching an
    // interpreter.
    ShapeClassifier classifier;
    QByteArray printed;
    QCOMPARE(classifyPrinting(classifier, filledImage(255), &printed), 12);
    QCOMPARE(printed, QByteArray("retinaface detector model uninitialized.\n"));

    QTemporaryDir empty;
    {
        StdoutCapture capture;
        QVERIFY(!classifier.load(empty.path().toStdString()));
        // The path is printed with a single slash before the file name, and the message has no
        // newline at its end.
        QCOMPARE(capture.text(), QByteArray("Failed to load model: ") + empty.path().toUtf8() + "/shape.tflite");
    }
    QVERIFY(!classifier.isLoaded());
    // After a failed load the object behaves as if load() had never been called.
    QCOMPARE(classifyPrinting(classifier, filledImage(255), &printed), 12);
    QCOMPARE(printed, QByteArray("retinaface detector model uninitialized.\n"));

    Loaded loaded(scoresModel({0.9f}));
    QVERIFY(loaded.ok);
    // The model is loaded here, so the empty image alone is the reason for 12.
    QCOMPARE(classifyPrinting(loaded.classifier, cv::Mat(), &printed), 12);
    QCOMPARE(printed, QByteArray("input empty.\n"));
}

// Rows are grouped by the stage that refuses the model: reading and checking the file, creating
// the interpreter, allocating the tensors. A row has to pass the earlier stages to show that a
// later one refuses it. Apart from the damaged files at the top, a row starts from a valid
// scoresModel() and changes what its name says.
void TestRecognizerClassifier::refusedModels_data()
{
    QTest::addColumn<std::vector<uint8_t>>("bytes");
    QTest::addColumn<QByteArray>("message");
    const QByteArray load = "Failed to load model: ";
    const QByteArray create = "Failed to create interpreter!";
    const QByteArray allocate = "Failed to allocate tensors!";

    const std::vector<uint8_t> good = scoresModel({0, 0.9f}).build();
    QTest::newRow("empty file") << std::vector<uint8_t>() << load;
    QTest::newRow("truncated") << std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2) << load;
    std::vector<uint8_t> wrongId = good;
    // Bytes 4 to 7 hold the file identifier; the rest of the file stays intact.
    std::memcpy(wrongId.data() + 4, "XXXX", 4);
    QTest::newRow("wrong file identifier") << wrongId << load;
    std::vector<uint8_t> rootOut = good;
    // The first four bytes are the root offset in little-endian order. They become 0x7FFFFFF0, far
    // behind the end of this small file.
    rootOut[0] = 0xF0;
    rootOut[1] = 0xFF;
    rootOut[2] = 0xFF;
    rootOut[3] = 0x7F;
    QTest::newRow("root offset out of the file") << rootOut << load;
    QTest::newRow("text") << std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!'} << load;

    {
        TinyModel m = scoresModel({0.9f});
        // The model has the tensors 0 to 4, so 99 points at nothing.
        m.outputs = {99};
        QTest::newRow("graph output index out of range") << m.build() << load;
    }
    {
        TinyModel m = scoresModel({0.9f});
        // Input 1 of the second operator is its weights tensor.
        m.ops[1].inputs[1] = 42;
        QTest::newRow("operator input index out of range") << m.build() << load;
    }
    {
        TinyModel m = scoresModel({0.9f});
        // With an explicit index the RESHAPE code is not listed, so the table has a single entry,
        // FULLY_CONNECTED, and index 7 lies outside it.
        m.ops[0].opcodeIndex = 7;
        QTest::newRow("operator code index out of range") << m.build() << load;
    }
    {
        TinyModel m = scoresModel({0.9f});
        m.tensors[3].buffer = 50;
        QTest::newRow("buffer index out of range") << m.build() << load;
    }
    {
        TinyModel m = scoresModel({0.9f, 0.1f});
        // Two floats are 8 bytes of data, while the shape {3} calls for 12.
        m.tensors[3].shape = {3};
        QTest::newRow("buffer shorter than shape and type") << m.build() << load;
    }
    {
        TinyModel m = scoresModel({0.9f});
        // The single float leaves 4 bytes of data where one int8 element needs 1. Surplus bytes
        // are refused just like missing ones.
        m.tensors[3].type = Format::TensorType::INT8;
        QTest::newRow("buffer longer than shape and type") << m.build() << load;
    }
    {
        TinyModel m = scoresModel({0.9f});
        // 65536 to the fourth power is 2^64, which wraps to 0 in 64 bits. A product taken without
        // an overflow check would look like an empty tensor.
        m.tensors[1].shape = {65536, 65536, 65536, 65536};
        QTest::newRow("dimension product overflows") << m.build() << load;
    }
    {
        TinyModel m = scoresModel({0.9f});
        m.tensors[1].shape = {1, -3072};
        QTest::newRow("negative dimension") << m.build() << load;
    }
    {
        TinyModel m = scoresModel({0.9f});
        m.tensors[0].type = Format::TensorType::FLOAT16;
        QTest::newRow("unsupported tensor type") << m.build() << load;
    }
    {
        TinyModel m = scoresModel({0.9f});
        m.ops[0].code = op(Format::BuiltinOperator::ADD);
        QTest::newRow("unknown operator ADD") << m.build() << create;
    }
    {
        TinyModel m = scoresModel({0.9f});
        // The options are removed as well, so the code itself is the one thing left to refuse.
        m.ops[0].code = 200;
        m.ops[0].optionsType = Format::BuiltinOptions::NONE;
        m.ops[0].options = nullptr;
        QTest::newRow("operator code beyond the list") << m.build() << create;
    }
    {
        TinyModel m = scoresModel({0.9f});
        // The same wiring as in scoresModel(): flat 1, weights 2, bias 3, output 4. Just the
        // activation differs.
        m.ops[1] = fullyConnected(1, 2, 3, 4, Format::ActivationFunctionType::TANH);
        QTest::newRow("fused TANH") << m.build() << create;
    }
    {
        TinyModel m = scoresModel({0.9f});
        // The type tag and the table agree with each other here, but they belong to SOFTMAX and
        // not to FULLY_CONNECTED.
        m.ops[1].optionsType = Format::BuiltinOptions::SoftmaxOptions;
        m.ops[1].options = [](flatbuffers::FlatBufferBuilder &b) { return Format::CreateSoftmaxOptions(b, 1.0f).Union(); };
        QTest::newRow("foreign option table") << m.build() << create;
    }
    {
        TinyModel m = scoresModel({0.9f});
        const int image = 0;
        const int out = m.addTensor({{1, 32, 32, 1}});
        TinyOp conv;
        conv.code = op(Format::BuiltinOperator::CONV_2D);
        // An input index of -1 marks an optional input as left out, here the bias.
        conv.inputs = {image, 2, -1};
        conv.outputs = {out};
        m.ops.push_back(conv);
        QTest::newRow("CONV_2D without its options") << m.build() << create;
    }
    {
        TinyModel m = scoresModel({0.9f});
        // Tensor 2 holds the weights, whose data comes from the model file and must not be written
        // by an operator.
        m.ops[1].outputs = {2};
        QTest::newRow("writes into a constant") << m.build() << create;
    }
    {
        TinyModel m = scoresModel({0.9f});
        // The 1 * 32 * 32 * 3 = 3072 input values cannot fill 3071 places. Shapes are compared
        // during allocation, so the earlier stages accept this model.
        m.ops[0].options = [](flatbuffers::FlatBufferBuilder &b) { return reshapeTo(b, {1, 3071}); };
        QTest::newRow("RESHAPE changes the element count") << m.build() << allocate;
    }
    {
        TinyModel m = scoresModel({0.9f});
        // The data matches the tensor's own shape, so the file check passes. The conflict, 6144
        // weights against 3072 inputs, appears only when the operator's shapes are compared.
        m.tensors[2] = {{1, 3072 * 2}, Format::TensorType::FLOAT32, floatBytes(std::vector<float>(3072 * 2, 0.0f))};
        m.ops[0].options = [](flatbuffers::FlatBufferBuilder &b) { return reshapeTo(b, {1, 3072}); };
        m.tensors[3].data = floatBytes({0.9f});
        QTest::newRow("weights do not fit the input") << m.build() << allocate;
    }
    {
        TinyModel m = scoresModel({0.9f});
        // The tensor has no data, so the file stays small; the cap has to be checked against the
        // size computed from the shape.
        m.addTensor({{1, 8192, 8192, 3}}); // 768 MiB of floats, used by nobody
        QTest::newRow("tensors over the memory cap") << m.build() << allocate;
    }
}

void TestRecognizerClassifier::refusedModels()
{
    QFETCH(std::vector<uint8_t>, bytes);
    QFETCH(QByteArray, message);
    Loaded loaded(bytes);
    QVERIFY(!loaded.ok);
    QVERIFY(!loaded.classifier.isLoaded());
    // Messages about reading the file end with its path, which is known only after Loaded has
    // created its folder. The other two are complete as they stand.
    const QByteArray expected = message.startsWith("Failed to load model: ")
        ? message + QByteArray::fromStdString(loaded.path()) : message;
    QCOMPARE(loaded.printed, expected);
    QByteArray printed;
    // A refused model must leave nothing usable behind: classify() answers as on an object that
    // was never loaded.
    QCOMPARE(classifyPrinting(loaded.classifier, filledImage(255), &printed), 12);
    QCOMPARE(printed, QByteArray("retinaface detector model uninitialized.\n"));
}

void TestRecognizerClassifier::twoInputsRefused()
{
    TinyModel m = scoresModel({0.9f});
    const int second = m.addTensor({{1, 4}});
    // The second input is a valid tensor that no operator reads, so the number of inputs alone
    // leads to the refusal.
    m.inputs.push_back(second);
    Loaded loaded(m);
    QVERIFY(!loaded.ok);
    QCOMPARE(loaded.printed, QByteArray("Graph needs to have 1 and only 1 input!"));
    // inputTensor() gives null when no model is in place, so callers have to check it before use.
    QVERIFY(!loaded.classifier.inputTensor());

    TinyModel none = scoresModel({0.9f});
    // Zero inputs are refused with the same message as two.
    none.inputs.clear();
    Loaded noInput(none);
    QVERIFY(!noInput.ok);
    QCOMPARE(noInput.printed, QByteArray("Graph needs to have 1 and only 1 input!"));
}

void TestRecognizerClassifier::secondLoadReplacesTheModel()
{
    Loaded loaded(scoresModel({0, 0.9f}));
    QVERIFY(loaded.ok);
    QByteArray printed;
    QCOMPARE(classifyPrinting(loaded.classifier, filledImage(0), &printed), 4);
    // Overwrites the file in the same folder. The class changes from 4 to 3 below only if load()
    // reads the file again and drops the old interpreter.
    QVERIFY(scoresModel({0.9f}).write(loaded.dir.path()));
    // The folder is given with a trailing slash this time; both forms are accepted.
    QVERIFY(loaded.classifier.load(loaded.dir.path().toStdString() + "/"));
    QCOMPARE(classifyPrinting(loaded.classifier, filledImage(0), &printed), 3);

    // A failed load leaves nothing of the earlier model behind.
    QFile::remove(loaded.dir.path() + QStringLiteral("/shape.tflite"));
    StdoutCapture capture;
    QVERIFY(!loaded.classifier.load(loaded.dir.path().toStdString()));
    // Called to end the capture, its text is not needed. classifyPrinting() opens a capture of its
    // own further down.
    capture.text();
    QVERIFY(!loaded.classifier.isLoaded());
    // The object had worked with two models before, yet after the failed load it returns 12 and
    // not the 3 of the last one.
    QCOMPARE(classifyPrinting(loaded.classifier, filledImage(0), &printed), 12);
}

// Each kernel against values worked out by hand.
void TestRecognizerClassifier::interpreterKernels()
{
    // A chain of convolution, pooling, reshape and softmax, run through the interpreter directly.
    // The numbers are small enough to follow by hand, and each step feeds the next.
    TinyModel m;
    // Input 1 x 4 x 4 x 1 with values 0..15.
    const int input = m.addTensor({{1, 4, 4, 1}});
    // A 3x3 filter of ones, no bias: SAME padding sums each neighbourhood.
    const int filter = m.addTensor({{1, 3, 3, 1}, Format::TensorType::FLOAT32, floatBytes(std::vector<float>(9, 1.0f))});
    // Moves the sums down so that the results fall on both sides of the RELU6 range and both of
    // its limits take effect.
    const int bias = m.addTensor({{1}, Format::TensorType::FLOAT32, floatBytes({-30.0f})});
    const int conv = m.addTensor({{1, 4, 4, 1}});
    const int pooled = m.addTensor({{1, 2, 2, 1}});
    const int flat = m.addTensor({{1, 4}});
    const int probs = m.addTensor({{1, 4}});
    TinyOp c;
    c.code = op(Format::BuiltinOperator::CONV_2D);
    c.inputs = {input, filter, bias};
    c.outputs = {conv};
    c.optionsType = Format::BuiltinOptions::Conv2DOptions;
    c.options = [](flatbuffers::FlatBufferBuilder &b) {
        return Format::CreateConv2DOptions(b, Format::Padding::SAME, 1, 1, Format::ActivationFunctionType::RELU6).Union();
    };
    TinyOp p;
    p.code = op(Format::BuiltinOperator::MAX_POOL_2D);
    p.inputs = {conv};
    p.outputs = {pooled};
    p.optionsType = Format::BuiltinOptions::Pool2DOptions;
    // A 2x2 window with stride 2 and no padding turns 4x4 into 2x2.
    p.options = [](flatbuffers::FlatBufferBuilder &b) {
        return Format::CreatePool2DOptions(b, Format::Padding::VALID, 2, 2, 2, 2).Union();
    };
    TinyOp r;
    r.code = op(Format::BuiltinOperator::RESHAPE);
    r.inputs = {pooled};
    r.outputs = {flat};
    r.optionsType = Format::BuiltinOptions::ReshapeOptions;
    // The -1 is worked out from the element count: 4 values with a leading 1 give {1, 4}.
    r.options = [](flatbuffers::FlatBufferBuilder &b) { return reshapeTo(b, {1, -1}); };
    TinyOp s;
    s.code = op(Format::BuiltinOperator::SOFTMAX);
    s.inputs = {flat};
    s.outputs = {probs};
    s.optionsType = Format::BuiltinOptions::SoftmaxOptions;
    s.options = [](flatbuffers::FlatBufferBuilder &b) { return Format::CreateSoftmaxOptions(b, 1.0f).Union(); };
    m.ops = {c, p, r, s};
    m.inputs = {input};
    // The convolution result is listed as an output too, because the test reads it after the run.
    m.outputs = {conv, probs};

    std::string error;
    auto model = Plugin::Lite::Model::fromBytes(m.build(), &error);
    QVERIFY2(model, error.c_str());
    auto interpreter = Plugin::Lite::Interpreter::create(*model, &error);
    QVERIFY2(interpreter, error.c_str());
    // Has to come before the input is written: the tensors get their memory here.
    QCOMPARE(interpreter->allocateTensors(&error), 0);
    float *x = interpreter->tensor(input)->dataAs<float>();
    for (int i = 0; i < 16; ++i)
        x[i] = float(i);
    QCOMPARE(interpreter->invoke(), 0);
    // Neighbourhood sums minus 30, clipped to [0, 6]: rows 0 and 1 sum to 10, 18, 24, 18 and 27, 45, 54, 39.
    const float expectedConv[16] = {0, 0, 0, 0, 0, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6};
    // Row 1 starts with 27 - 30 = -3, clipped to 0, followed by 45 - 30 = 15, clipped to 6. In
    // rows 2 and 3 the smallest sum is 42, so they are 6 throughout.
    const float *y = interpreter->tensor(conv)->dataAs<float>();
    for (int i = 0; i < 16; ++i)
        QCOMPARE(y[i], expectedConv[i]);
    // Pooled maxima 6, 6, 6, 6: an even softmax.
    const float *scores = interpreter->tensor(probs)->dataAs<float>();
    for (int i = 0; i < 4; ++i)
        QCOMPARE(scores[i], 0.25f);
    QCOMPARE(interpreter->tensor(probs)->shape, (std::vector<int>{1, 4}));
    // An index outside the list gives null, both below 0 and one past the last tensor.
    QVERIFY(!interpreter->tensor(-1));
    QVERIFY(!interpreter->tensor(int(interpreter->tensorCount())));
}

// The trainer wrote images with the scores its numpy pass gave them.
void TestRecognizerClassifier::shippedModelReproducesTrainerScores()
{
    QFile fixtures(QStringLiteral(OV_SOURCE_DIR "/tests/recognizer/data/modelscores.bin"));
    QVERIFY(fixtures.open(QIODevice::ReadOnly));
    const QByteArray data = fixtures.readAll();
    // The file has a 16-byte header: 8 bytes of tag, then the number of records at offset 8 and
    // the number of classes at offset 12. The records follow, each with a grey image of 1024 bytes
    // and its scores as floats.
    QVERIFY(data.startsWith("OVSCOR01"));
    quint32 count, classes;
    std::memcpy(&count, data.constData() + 8, 4);
    std::memcpy(&classes, data.constData() + 12, 4);
    QCOMPARE(classes, 7u);
    // With 7 classes a record is 1024 + 28 = 1052 bytes, so 16 records make 16848 bytes. The exact
    // match keeps the cursor below inside the data.
    QCOMPARE(data.size(), int(16 + count * (1024 + classes * 4)));
    QVERIFY(count >= 16);

    ShapeClassifier classifier;
    QVERIFY(classifier.load(OV_BIN_DIR "/Assets/Recognizer/"));
    const char *cursor = data.constData() + 16;
    for (quint32 i = 0; i < count; ++i) {
        cv::Mat image(32, 32, CV_8UC3);
        for (int p = 0; p < 1024; ++p) {
            const uchar v = static_cast<uchar>(cursor[p]);
            // One grey byte is spread over three channels. The position runs row by row: p = 33 is
            // row 1, column 1.
            image.at<cv::Vec3b>(p / 32, p % 32) = cv::Vec3b(v, v, v);
        }
        cursor += 1024;
        float expected[7];
        // Copied instead of cast, since the position inside the byte array need not be aligned for
        // floats. The fixed size 7 relies on the check of classes above.
        std::memcpy(expected, cursor, sizeof expected);
        cursor += sizeof expected;
        // The class is ignored; the call is made for the scores it leaves in the output tensor.
        classifier.classify(image, 0.5f);
        const float *scores = classifier.outputScores();
        QVERIFY(scores);
        for (int k = 0; k < 7; ++k) {
            // A small tolerance, because the two implementations may add up floats in a different
            // order and round differently.
            if (std::fabs(scores[k] - expected[k]) > 1e-5f)
                QFAIL(qPrintable(QStringLiteral("fixture %1 score %2: %3, trainer %4").arg(i).arg(k).arg(scores[k]).arg(expected[k])));
        }
    }
}

// Random damage to the shipped model: each copy is refused or runs; none reads out of bounds
// (the sanitizer build makes that visible).
void TestRecognizerClassifier::corruptedBytesAreRefusedOrRun()
{
    QFile file(QStringLiteral(OV_BIN_DIR "/Assets/Recognizer/shape.tflite"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray good = file.readAll();
    // A fixed seed makes the damage the same in every run, so a failing round can be repeated.
    QRandomGenerator random(20240611);
    int refused = 0, ran = 0;
    for (int round = 0; round < 400; ++round) {
        std::vector<uint8_t> bytes(good.begin(), good.end());
        // Damage the tables more often than the weights: the first kilobyte and the last.
        const int flips = 1 + random.bounded(4);
        for (int f = 0; f < flips; ++f) {
            const int region = random.bounded(3);
            // Each region is chosen with equal chance: the first 1024 bytes, the last 1024, or any
            // place in the file. The file therefore has to be at least 1024 bytes long.
            const size_t at = region == 0 ? random.bounded(1024)
                : region == 1 ? bytes.size() - 1 - random.bounded(1024) : random.bounded(int(bytes.size()));
            bytes[at] = static_cast<uint8_t>(random.bounded(256));
        }
        // Every tenth round also cuts the file, to a length between 0 and one byte less than the
        // full size.
        if (round % 10 == 0)
            bytes.resize(random.bounded(int(bytes.size())));
        std::string error;
        // The bytes are moved into the model, so the vector is filled again from the good copy at
        // the start of the next round.
        auto model = Plugin::Lite::Model::fromBytes(std::move(bytes), &error);
        auto interpreter = model ? Plugin::Lite::Interpreter::create(*model, &error) : nullptr;
        // A refusal may come from any of the three stages. They share one error string, which must
        // not be empty afterwards, whichever stage gave up.
        if (!interpreter || interpreter->allocateTensors(&error) != 0) {
            QVERIFY(!error.empty());
            ++refused;
            continue;
        }
        // Once allocation has succeeded, running must succeed as well: whatever damage can be
        // detected has to be reported before this point. Changed weights just lead to other
        // scores, which are not compared.
        QCOMPARE(interpreter->invoke(), 0);
        ++ran;
    }
    // Both outcomes have to occur. If all copies were refused, or none, one of the two paths would
    // have gone untested.
    QVERIFY(refused > 0);
    QVERIFY(ran > 0);
}

// No GUI is needed: images are plain matrices and the tests run without a window.
QTEST_GUILESS_MAIN(TestRecognizerClassifier)
#include "tst_recognizerclassifier.moc"
