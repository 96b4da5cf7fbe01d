#pragma once

#include <QJsonValue>
#include <QString>

#include <cmath>
#include <limits>
#include <optional>
#include <type_traits>

// The one reader of whole numbers from JSON values: classroom commands, service replies and
// push messages all read their integers through it. Header only, Qt Core only.

namespace OV {

// The largest magnitude a JSON number (a double) holds exactly, 2^53 - 1. A number beyond it
// is not the number that was sent.
constexpr qint64 kJsonExactInteger = 9007199254740991;

// What else than a number without a fraction counts as a whole number.
struct JsonIntegerRules
{
    // A number with a fraction reads as its whole part, rounded toward zero (the classroom
    // command format's rule); without this it is no value.
    bool fractionsTowardZero = false;
    // A text of decimal digits, with an optional sign and blanks around, reads as its number
    // (result codes and times some services send as text); without this a text is no value.
    bool digitText = false;
};

// `value` as a whole number in [low, high]; nothing for an absent or null value, another
// type, a number of magnitude beyond kJsonExactInteger, infinities, a number or text outside
// [low, high], and fractions and texts unless `rules` take them.
inline std::optional<qint64> readJsonInteger(const QJsonValue &value, qint64 low, qint64 high,
                                             JsonIntegerRules rules = {})
{
    qint64 number = 0;
    if (value.isDouble()) {
        double d = value.toDouble();
        if (!std::isfinite(d))
            return std::nullopt;
        if (std::trunc(d) != d) {
            if (!rules.fractionsTowardZero)
                return std::nullopt;
            d = std::trunc(d);
        }
        if (std::fabs(d) > double(kJsonExactInteger))
            return std::nullopt;
        number = qint64(d);
    } else if (value.isString() && rules.digitText) {
        const QString text = value.toString().trimmed();
        bool ok = false;
        number = text.toLongLong(&ok, 10);
        if (!ok)
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    if (number < low || number > high)
        return std::nullopt;
    return number;
}

// The same in the range of the integer type T.
template <typename T>
std::optional<T> readJsonInteger(const QJsonValue &value, JsonIntegerRules rules = {})
{
    static_assert(std::is_integral<T>::value && !std::is_same<T, bool>::value, "an integer type");
    constexpr qint64 low = std::is_signed<T>::value ? qint64(std::numeric_limits<T>::min()) : 0;
    constexpr qint64 high = sizeof(T) < sizeof(qint64) || std::is_signed<T>::value
        ? qint64(std::numeric_limits<T>::max())
        : std::numeric_limits<qint64>::max();
    const std::optional<qint64> number = readJsonInteger(value, low, high, rules);
    if (!number)
        return std::nullopt;
    return T(*number);
}

} // namespace OV
