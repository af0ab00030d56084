/*
 * Turns what is typed in the scheme dialog into checked values, checks stored scheme values by the
 * same rules, and builds identifiers for new items. Both scheme checks share validLimit and the
 * same three sentences, and test name, per-person limit and family limit in that order, so the
 * dialog and the editing operations throw the same ValidationError for the same fault.
 */
#include "core/scheme_config/scheme_validation.h"

#include "core/app_error.h"

#include <QRegularExpression>

#include <cmath>

namespace kavu {

namespace {
const QString kSchemeNameRequired = QStringLiteral("Scheme name is required.");
const QString kInvalidPerPerson = QStringLiteral("Enter a valid per person limit.");
const QString kInvalidFamily = QStringLiteral("Enter a valid family limit.");

// Zero, negatives, NaN and infinities all fail, so "0" or "0.0" gives nothing even though the
// pattern accepts it.
bool validLimit(double v)
{
    return std::isfinite(v) && v > 0 && v <= kMaxSchemeLimit;
}
}  // namespace

std::optional<double> parseSchemeLimit(const QString& text)
{
    QString plain = text;
    // Commas go before trimming and may sit anywhere, so " 1,500.50 " becomes "1500.50" and "1,,5"
    // becomes "15".
    plain.remove(QLatin1Char(','));
    plain = plain.trimmed();
    // ASCII digits only: \d would also take other scripts' digits, which
    // toDouble does not read.
    static const QRegularExpression decimal(QStringLiteral("^(?:[0-9]+(?:\\.[0-9]*)?|\\.[0-9]+)$"));
    if (!decimal.match(plain).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double value = plain.toDouble(&ok);
    // The pattern alone allows any number of digits; this bounds the value, so sixteen nines gives
    // nothing.
    if (!ok || !validLimit(value))
        return std::nullopt;
    return value;
}

SchemeInput validateSchemeInput(const QString& name, const QString& perPersonLimit,
                                const QString& familyLimit)
{
    SchemeInput input;
    input.name = name.trimmed();
    if (input.name.isEmpty())
        throw ValidationError::rule(QStringLiteral("name"), kSchemeNameRequired);
    const auto perPerson = parseSchemeLimit(perPersonLimit);
    if (!perPerson)
        throw ValidationError::rule(QStringLiteral("perPersonLimit"), kInvalidPerPerson);
    const auto family = parseSchemeLimit(familyLimit);
    if (!family)
        throw ValidationError::rule(QStringLiteral("familyLimit"), kInvalidFamily);
    input.perPersonLimit = *perPerson;
    input.familyLimit = *family;
    return input;
}

void validateSchemeValues(const QString& name, double perPersonLimit, double familyLimit)
{
    if (name.trimmed().isEmpty())
        throw ValidationError::rule(QStringLiteral("name"), kSchemeNameRequired);
    if (!validLimit(perPersonLimit))
        throw ValidationError::rule(QStringLiteral("perPersonLimit"), kInvalidPerPerson);
    if (!validLimit(familyLimit))
        throw ValidationError::rule(QStringLiteral("familyLimit"), kInvalidFamily);
}

QString validateGroupName(const QString& name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        throw ValidationError::rule(QStringLiteral("name"),
                                    QStringLiteral("Group name is required."));
    return trimmed;
}

QString generateItemId(const QString& name, const QStringList& taken)
{
    QString base;
    const QString lower = name.toLower();
    // By code point, so a character outside the basic plane (an emoji) is one
    // character and gives one "_".
    for (const uint c : lower.toUcs4()) {
        // Runs after toLower, so "Gold Plan!" becomes "gold_plan_" and "Café" becomes "caf_";
        // letters outside a to z become "_" too.
        base += (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ? QChar(char16_t(c))
                                                                 : QLatin1Char('_');
    }
    if (!taken.contains(base))
        return base;
    // With "gold" and "gold_2" taken, "gold_3" is returned; a finite list always leaves a free
    // number, so the loop ends.
    for (int n = 2;; ++n) {
        const QString candidate = base + QLatin1Char('_') + QString::number(n);
        if (!taken.contains(candidate))
            return candidate;
    }
}

}  // namespace kavu
