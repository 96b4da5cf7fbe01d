/*
 * Admits a nick name by its characters first and by its total weight second, for input fields
 * through validate() and for plain strings through check().
 */
#include "orvane/mainwindow/nickname/nicknamevalidator.h"

#include <QRegularExpression>

namespace OV {

namespace {

constexpr int kMaxWeight = 12;

} // namespace

NickNameValidator::NickNameValidator(QObject *parent)
    : QValidator(parent)
{
}

QValidator::State NickNameValidator::validate(QString &input, int &) const
{
    if (input.isEmpty())
        return Acceptable;
    static const QRegularExpression allowed(QStringLiteral("^[\\x{4E00}-\\x{9FA5}A-Za-z]+$"));
    if (!allowed.match(input).hasMatch())
        return Invalid;
    int weight = 0;
    // An ideograph has no case and so falls to weight 2: two letters and five ideographs give 2 +
    // 10 = 12 and pass, one more letter makes 13.
    for (const QChar c : input)
        weight += (c.isUpper() || c.isLower()) ? 1 : 2;
    return weight > kMaxWeight ? Invalid : Acceptable;
}

bool NickNameValidator::check(const QString &name, bool allowEmpty)
{
    if (!allowEmpty && name.isEmpty())
        return false;
    NickNameValidator validator;
    QString copy = name;
    int pos = 0;
    return validator.validate(copy, pos) != Invalid;
}

} // namespace OV
