/*
 * Reads, writes and stores the scheme configuration as JSON text in the scheme_settings table.
 * Reading parses with QJsonDocument, and small helpers check each field. The helpers throw
 * AppError naming the key, so Scheme, MemberGroup and SchemeConfig each build themselves field by
 * field, and SchemeConfig hands each list item to that record's own fromJson. Writing is done by
 * hand: append helpers build one QString with keys in a fixed order and limits that keep a
 * fractional part. The built-in condition table feeds defaults(), and getSchemeConfig and
 * saveSchemeConfig read and upsert the single stored row.
 */
#include "core/scheme_config/scheme_config.h"

#include "core/app_error.h"
#include "core/database/app_database.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>

#include <charconv>
#include <cmath>
#include <cstring>

namespace kavu {

namespace {

// ---- reading ----------------------------------------------------------------------

[[noreturn]] void unreadable(const QString& what)
{
    // Every read failure goes through here, so the messages share one opening; being noreturn lets
    // callers use it where a return value would be expected.
    throw AppError(QStringLiteral("The scheme configuration cannot be read: ") + what);
}

QString quoted(const char* key)
{
    // Wraps the key in double quotes for messages, e.g. the key name becomes "name".
    return QLatin1Char('"') + QLatin1String(key) + QLatin1Char('"');
}

// A present, non-null value; a missing key and null are both "absent".
std::optional<QJsonValue> present(const QJsonObject& json, const char* key)
{
    // json.value gives an Undefined value for a missing key, so a missing key and an explicit null
    // both map to nullopt, while false, 0 and "" still count as present.
    const QJsonValue v = json.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    return v;
}

QString requiredString(const QJsonObject& json, const char* key)
{
    // A missing key arrives as Undefined and fails isString, so absence and a wrong type throw the
    // same message.
    const QJsonValue v = json.value(QLatin1String(key));
    if (!v.isString())
        unreadable(quoted(key) + QStringLiteral(" must be text"));
    return v.toString();
}

double requiredNumber(const QJsonObject& json, const char* key)
{
    const QJsonValue v = json.value(QLatin1String(key));
    if (!v.isDouble())  // every JSON number, integral or not
        unreadable(quoted(key) + QStringLiteral(" must be a number"));
    return v.toDouble();
}

bool boolOrTrue(const QJsonObject& json, const char* key)
{
    // Absent or null reads as true, so records stored without isActive load as active; a present
    // value such as 1 or "yes" throws.
    const auto v = present(json, key);
    if (!v)
        return true;
    if (!v->isBool())
        unreadable(quoted(key) + QStringLiteral(" must be true or false"));
    return v->toBool();
}

// Also serves as the presence check for required lists: a missing key reaches here as Undefined
// and fails isArray.
QJsonArray requiredArray(const QJsonValue& v, const char* key)
{
    if (!v.isArray())
        unreadable(quoted(key) + QStringLiteral(" must be a list"));
    return v.toArray();
}

QStringList stringList(const QJsonValue& v, const char* key)
{
    QStringList out;
    // The first item that is not text throws, so a list is taken whole or not at all; order and
    // duplicates are kept.
    for (const QJsonValue item : requiredArray(v, key)) {
        if (!item.isString())
            unreadable(quoted(key) + QStringLiteral(" must hold text only"));
        out << item.toString();
    }
    return out;
}

QStringList stringListOrEmpty(const QJsonObject& json, const char* key)
{
    const auto v = present(json, key);
    // Missing or null reads as an empty list, but a present value still has to be a list of text.
    return v ? stringList(*v, key) : QStringList();
}

// R must provide a static fromJson; an AppError from one item passes out unchanged, so one bad
// item refuses the whole list.
template <typename R> QList<R> objectList(const QJsonValue& v, const char* key)
{
    QList<R> out;
    for (const QJsonValue item : requiredArray(v, key)) {
        if (!item.isObject())
            unreadable(quoted(key) + QStringLiteral(" must hold objects only"));
        out << R::fromJson(item.toObject());
    }
    return out;
}

// ---- writing ----------------------------------------------------------------------
// QJsonDocument sorts keys and writes 750000.0 as 750000, so the stored form is
// written here by hand.

void appendString(QString& out, const QString& s)
{
    // Escapes the quote and backslash that JSON requires, plus the usual short forms for control
    // characters.
    out += QLatin1Char('"');
    for (const QChar c : s) {
        switch (c.unicode()) {
        case '"':
            out += QLatin1String("\\\"");
            break;
        case '\\':
            out += QLatin1String("\\\\");
            break;
        case '\b':
            out += QLatin1String("\\b");
            break;
        case '\f':
            out += QLatin1String("\\f");
            break;
        case '\n':
            out += QLatin1String("\\n");
            break;
        case '\r':
            out += QLatin1String("\\r");
            break;
        case '\t':
            out += QLatin1String("\\t");
            break;
        default:
            if (c.unicode() < 0x20)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;  // everything else, non-ASCII included, stays as it is
        }
    }
    out += QLatin1Char('"');
}

// The shortest decimal that reads back as the same double, always with a
// fraction or an exponent so that readers see a floating-point value.
void appendNumber(QString& out, double v, const QString& what)
{
    // `what` names the field in the message, e.g. The family limit of "Hospitalisation (IPD)" must
    // be a finite number; to_chars would otherwise write inf or nan.
    if (!std::isfinite(v))
        throw AppError(what + QStringLiteral(" must be a finite number"));
    // Plain digits for everyday magnitudes; the exponent form only where plain
    // digits would run long (the same switch points as common JSON writers).
    const double magnitude = std::fabs(v);
    // Zero counts as plain so that it prints as 0 and then gains .0, instead of 0e+00.
    const bool plain = magnitude == 0.0 || (magnitude >= 1e-6 && magnitude < 1e21);
    char buffer[64];
    // With a format but no precision, to_chars writes the shortest digits that read back exactly:
    // 750000.0 gives 750000 and 0.1 gives 0.1 in fixed form, while 1e21 gives 1e+21 in scientific
    // form.
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, v,
                      plain ? std::chars_format::fixed : std::chars_format::scientific);
    const QString text = QString::fromLatin1(buffer, result.ptr - buffer);
    out += text;
    // Only fixed output can lack both marks, e.g. 750000 becomes 750000.0; scientific output
    // always has an e, and 0.5 already has a point.
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        out += QLatin1String(".0");
}

// Items are separated by bare commas with no spaces, matching the compact form of the rest of the
// text.
void appendStringList(QString& out, const QStringList& list)
{
    out += QLatin1Char('[');
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (i > 0)
            out += QLatin1Char(',');
        appendString(out, list.at(i));
    }
    out += QLatin1Char(']');
}

// Keys are written without escaping, so they must be plain names like the literals used in this
// file; `first` leaves out the comma before an object's first key.
void appendKey(QString& out, const char* key, bool first = false)
{
    if (!first)
        out += QLatin1Char(',');
    out += QLatin1Char('"');
    out += QLatin1String(key);
    out += QLatin1String("\":");
}

void appendBool(QString& out, bool v)
{
    out += v ? QLatin1String("true") : QLatin1String("false");
}

// The key order here is the stored order, so changing it changes the stored text for equal values;
// isActive is always written, although reading treats a missing one as true.
void appendScheme(QString& out, const Scheme& s)
{
    out += QLatin1Char('{');
    appendKey(out, "id", true);
    appendString(out, s.id);
    appendKey(out, "name");
    appendString(out, s.name);
    appendKey(out, "perPersonLimit");
    appendNumber(out, s.perPersonLimit,
                 QStringLiteral("The per-person limit of \"%1\"").arg(s.name));
    appendKey(out, "familyLimit");
    appendNumber(out, s.familyLimit, QStringLiteral("The family limit of \"%1\"").arg(s.name));
    appendKey(out, "isActive");
    appendBool(out, s.isActive);
    appendKey(out, "coveredConditions");
    appendStringList(out, s.coveredConditions);
    out += QLatin1Char('}');
}

// A group has no numbers, so unlike appendScheme this never throws.
void appendGroup(QString& out, const MemberGroup& g)
{
    out += QLatin1Char('{');
    appendKey(out, "id", true);
    appendString(out, g.id);
    appendKey(out, "name");
    appendString(out, g.name);
    appendKey(out, "description");  // always written, null when there is none
    if (g.description)
        appendString(out, *g.description);
    else
        out += QLatin1String("null");
    appendKey(out, "isActive");
    appendBool(out, g.isActive);
    out += QLatin1Char('}');
}

// appendOne is appendScheme or appendGroup, called once per element with commas only between
// elements; an empty list gives [].
template <typename R, typename F> void appendList(QString& out, const QList<R>& list, F appendOne)
{
    out += QLatin1Char('[');
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (i > 0)
            out += QLatin1Char(',');
        appendOne(out, list.at(i));
    }
    out += QLatin1Char(']');
}

// ---- the built-in configuration ------------------------------------------------------
// Each condition with the schemes that cover it: O outpatient, I hospitalisation,
// A antenatal. The covered lists follow this order.
struct BuiltInCondition {
    const char* name;
    const char* coveredBy;
};
// Antenatal Screening is the only entry marked A, so coveredBy('A') yields a one-item list.
constexpr BuiltInCondition kBuiltInConditions[] = {
    {"Malaria", "OI"},
    {"Typhoid", "OI"},
    {"Pneumonia", "I"},
    {"Hypertension", "OI"},
    {"Diabetes Mellitus", "OI"},
    {"Asthma", "OI"},
    {"Urinary Tract Infection", "O"},
    {"Gastroenteritis", "OI"},
    {"Acute Watery Diarrhoea", "O"},
    {"Upper Respiratory Infection", "O"},
    {"Lower Respiratory Tract Infection", "I"},
    {"Antenatal Screening", "A"},
    {"Peptic Ulcer Disease", "OI"},
    {"Arthritis", "OI"},
    {"Burns & Scalds", "I"},
    {"Conjunctivitis", "O"},
    {"Brucellosis", "OI"},
    {"Wounds", "OI"},
    {"Soft Tissue Injury", "OI"},
    {"Tonsillitis/Sore Throat", "O"},
    {"Otitis Media", "O"},
    {"Constipation", "O"},
    {"Bacteraemia", "I"},
    {"Bacterial Vaginosis", "O"},
    {"Pelvic Inflammatory Disease", "OI"},
    {"Urethral Discharge Syndrome", "O"},
    {"Vaginal Candidiasis", "O"},
    {"Tineasis", "O"},
};

// strchr looks for `mark` among the letters, e.g. 'I' matches "OI" and "I" but not "O".
QStringList coveredBy(char mark)
{
    QStringList out;
    for (const BuiltInCondition& c : kBuiltInConditions) {
        if (std::strchr(c.coveredBy, mark))
            out << QString::fromUtf8(c.name);
    }
    return out;
}

}  // namespace

// ---- Scheme -------------------------------------------------------------------------

Scheme Scheme::fromJson(const QJsonObject& json)
{
    // Fields are read in declaration order and the first failure throws, so a partly filled Scheme
    // is never returned; coveredConditions may be absent or null and then reads as empty.
    Scheme s;
    s.id = requiredString(json, "id");
    s.name = requiredString(json, "name");
    s.perPersonLimit = requiredNumber(json, "perPersonLimit");
    s.familyLimit = requiredNumber(json, "familyLimit");
    s.isActive = boolOrTrue(json, "isActive");
    s.coveredConditions = stringListOrEmpty(json, "coveredConditions");
    return s;
}

// Gives the same text as this scheme's entry inside SchemeConfig::toJson, because both go through
// appendScheme.
QString Scheme::toJson() const
{
    QString out;
    appendScheme(out, *this);
    return out;
}

// ---- MemberGroup --------------------------------------------------------------------

MemberGroup MemberGroup::fromJson(const QJsonObject& json)
{
    // An absent or null description stays nullopt, and appendGroup writes that back as null, so it
    // round-trips.
    MemberGroup g;
    g.id = requiredString(json, "id");
    g.name = requiredString(json, "name");
    // Only a present, non-null description has to be text; a number or a list here throws.
    if (const auto description = present(json, "description")) {
        if (!description->isString())
            unreadable(QStringLiteral("\"description\" must be text or null"));
        g.description = description->toString();
    }
    g.isActive = boolOrTrue(json, "isActive");
    return g;
}

QString MemberGroup::toJson() const
{
    QString out;
    appendGroup(out, *this);
    return out;
}

// ---- SchemeConfig -------------------------------------------------------------------

QList<Scheme> SchemeConfig::activeSchemes() const
{
    // Copies in stored order; the schemes list itself is left untouched.
    QList<Scheme> out;
    for (const Scheme& s : schemes) {
        if (s.isActive)
            out << s;
    }
    return out;
}

QList<MemberGroup> SchemeConfig::activeGroups() const
{
    QList<MemberGroup> out;
    for (const MemberGroup& g : groups) {
        if (g.isActive)
            out << g;
    }
    return out;
}

// Linear scan that returns the first match, so with duplicate ids the later groups are never
// found.
const MemberGroup* SchemeConfig::groupById(const QString& id) const
{
    for (const MemberGroup& g : groups) {
        if (g.id == id)
            return &g;
    }
    return nullptr;
}

// allConditions gets every table entry in table order, while each scheme's covered list is the
// subset carrying its mark.
SchemeConfig SchemeConfig::defaults()
{
    QStringList conditions;
    for (const BuiltInCondition& c : kBuiltInConditions)
        conditions << QString::fromUtf8(c.name);

    SchemeConfig config;
    // The initialisers follow Scheme's field order: id, name, per-person limit, family limit,
    // isActive, covered conditions. Antenatal therefore has 300000.0 for both limits, and
    // bereavement covers no condition.
    config.schemes = {
        {QStringLiteral("opd"), QStringLiteral("Outpatient Treatment (OPD)"), 750000.0, 1500000.0,
         true, coveredBy('O')},
        {QStringLiteral("ipd"), QStringLiteral("Hospitalisation (IPD)"), 2500000.0, 5000000.0, true,
         coveredBy('I')},
        {QStringLiteral("antenatal"), QStringLiteral("Antenatal Care"), 300000.0, 300000.0, true,
         coveredBy('A')},
        {QStringLiteral("bereavement"),
         QStringLiteral("Bereavement Payout"),
         500000.0,
         1000000.0,
         true,
         {}},
    };
    config.allConditions = conditions;
    config.importantNotes = {
        QStringLiteral("Treatment must be received at an KAVU-approved facility."),
        QStringLiteral("Claims must be submitted within 30 days of treatment."),
        QStringLiteral("Illness claims are not valid during the first 30 days of cover."),
        QStringLiteral("Bereavement claims are not valid in the first 6 months of cover."),
        QStringLiteral("Cover lapses if annual contribution is not renewed by the cover end date."),
        QStringLiteral("Excluded: fertility treatment, hereditary conditions, organ transplants, "
                       "nutritional supplements."),
    };
    // groups stays empty; resetToDefaults in the notifier carries the current groups over
    // separately.
    return config;
}

SchemeConfig SchemeConfig::fromJson(const QJsonObject& json)
{
    // schemes, allConditions and importantNotes are required: a missing key reaches requiredArray
    // as Undefined and throws. Only groups may be absent or null, and then it stays empty.
    SchemeConfig config;
    config.schemes = objectList<Scheme>(json.value(QLatin1String("schemes")), "schemes");
    config.allConditions = stringList(json.value(QLatin1String("allConditions")), "allConditions");
    config.importantNotes =
        stringList(json.value(QLatin1String("importantNotes")), "importantNotes");
    if (const auto groups = present(json, "groups"))
        config.groups = objectList<MemberGroup>(*groups, "groups");
    return config;
}

SchemeConfig SchemeConfig::fromJsonText(const QString& text)
{
    // The text is converted to UTF-8 because QJsonDocument parses bytes; a syntax error reports
    // Qt's error string, and valid JSON that is an array or a scalar is refused on its own.
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        unreadable(error.errorString());
    if (!doc.isObject())
        unreadable(QStringLiteral("the text is not a JSON object"));
    return fromJson(doc.object());
}

QString SchemeConfig::toJson() const
{
    // groups is always written, as [] when empty, although fromJson accepts it missing; the fixed
    // key order means equal configurations always give identical text.
    QString out;
    out += QLatin1Char('{');
    appendKey(out, "schemes", true);
    appendList(out, schemes, appendScheme);
    appendKey(out, "allConditions");
    appendStringList(out, allConditions);
    appendKey(out, "importantNotes");
    appendStringList(out, importantNotes);
    appendKey(out, "groups");
    appendList(out, groups, appendGroup);
    out += QLatin1Char('}');
    return out;
}

// ---- storage ----------------------------------------------------------------------

std::optional<QString> getSchemeConfig(AppDatabase& db)
{
    // Always looks up kSchemeConfigKey, whereas saveSchemeConfig writes whatever key it is given;
    // the value comes back unparsed, and parsing is left to the caller.
    const auto row = db.selectOne<SchemeSetting>(QStringLiteral("WHERE key = ?"),
                                                 {QString::fromLatin1(kSchemeConfigKey)});
    if (!row)
        return std::nullopt;
    return row->value;
}

// Worked stamp: with now at 100, a stored updated_at of 120 and synced_at of 130, the row gets
// max(100, 121, 131) = 131; a new row simply gets now.
void saveSchemeConfig(AppDatabase& db, const QString& key, const QString& value)
{
    // One statement, so the row is written whole; synced_at is not named, so a
    // new row has none and an existing row keeps the time it was last sent.
    // Like every other local edit, the stamp rises strictly past the stored
    // one and the last acknowledgement, so the edit always counts as changed.
    db.execRaw(
        QStringLiteral("INSERT INTO scheme_settings (key, value, updated_at) VALUES (?, ?, ?) "
                       "ON CONFLICT(key) DO UPDATE SET value = excluded.value, updated_at = "
                       "max(excluded.updated_at, updated_at + 1, coalesce(synced_at, 0) + 1)"),
        {key, value, db.now().toSecsSinceEpoch()});
    // The upsert is beyond the write forms, so the watchers are told here.
    db.markChanged(SchemeSetting::table().name);
}

}  // namespace kavu
