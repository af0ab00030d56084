#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace kavu {

// The largest limit a scheme takes. Beyond fifteen digits a double no longer
// holds every whole shilling, so a larger figure could not be shown or
// written back as it was typed.
inline constexpr double kMaxSchemeLimit = 999999999999999.0;

// A limit as typed into the scheme dialog: every "," removed and the ends
// trimmed, then plain decimal digits with at most one decimal point, greater
// than 0 and at most kMaxSchemeLimit. Signs, exponents, "NaN", "inf" and any
// other text give nothing.
std::optional<double> parseSchemeLimit(const QString& text);

// What the scheme dialog stores once its boxes pass the checks.
struct SchemeInput {
    QString name;  // trimmed
    double perPersonLimit = 0;
    double familyLimit = 0;
};

// The scheme dialog's checks, in its order; the first failure is thrown as a
// ValidationError whose message is the dialog's sentence ("Scheme name is
// required.", "Enter a valid per person limit.", "Enter a valid family limit.").
// The family limit may be below the per-person limit.
SchemeInput validateSchemeInput(const QString& name, const QString& perPersonLimit,
                                const QString& familyLimit);
// The same rules over a scheme's stored values, for the operations that add or
// change one.
void validateSchemeValues(const QString& name, double perPersonLimit, double familyLimit);

// The trimmed group name; throws "Group name is required." when it is empty.
QString validateGroupName(const QString& name);

// A new identifier for an item called `name`: lower case, every character
// other than a to z and 0 to 9 replaced by "_" (one per character), then "_2",
// "_3" ... until no identifier in `taken` equals it.
QString generateItemId(const QString& name, const QStringList& taken);

}  // namespace kavu
