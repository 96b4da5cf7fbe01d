#pragma once

#include <QValidator>

namespace OV {

// The rule for nick names: only CJK ideographs (U+4E00 to U+9FA5) and ASCII letters, a letter
// weighing 1 and an ideograph 2, at most 12 in all (6 ideographs or 12 letters). Every prefix
// of an acceptable name is acceptable, so the rule never answers Intermediate.
class NickNameValidator final : public QValidator
{
    Q_OBJECT
    Q_DISABLE_COPY(NickNameValidator)

public:
    explicit NickNameValidator(QObject *parent = nullptr);

    // Acceptable or Invalid; an empty input is Acceptable. Neither argument is changed.
    State validate(QString &input, int &pos) const override;

    // True when `name` follows the rule; an empty name only with allowEmpty.
    static bool check(const QString &name, bool allowEmpty);
};

} // namespace OV
