#pragma once

#include "core/copy_with.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace kavu {

class AppDatabase;

// The key under which the whole configuration is kept in scheme_settings.
inline constexpr const char* kSchemeConfigKey = "scheme_config";

// One benefit scheme: what it pays at most, per person and per family, and the
// conditions it covers.
struct Scheme {
    QString id;
    QString name;
    double perPersonLimit = 0.0;
    double familyLimit = 0.0;
    bool isActive = true;
    QStringList coveredConditions;

    // Fields left out keep the current value; the id never changes:
    // copyWith(with<&Scheme::isActive>(false)).
    template <auto... Fields>
    requires ChangeableFields<Scheme, FieldList<&Scheme::id>, Fields...>
        Scheme copyWith(const Change<Fields>&... changes)
    const { return applyChanges(*this, changes...); }

    // Throws AppError when a required field is missing or of the wrong type.
    static Scheme fromJson(const QJsonObject& json);
    // Compact JSON object text; throws AppError for a limit that is not finite.
    QString toJson() const;

    bool operator==(const Scheme&) const = default;
};

// A group of members registered together (an employer, a savings group ...).
struct MemberGroup {
    QString id;
    QString name;
    std::optional<QString> description;
    bool isActive = true;

    // Fields left out keep the current value; the id never changes.
    // with<&MemberGroup::description>(std::nullopt) removes the description.
    template <auto... Fields>
    requires ChangeableFields<MemberGroup, FieldList<&MemberGroup::id>, Fields...>
        MemberGroup copyWith(const Change<Fields>&... changes)
    const { return applyChanges(*this, changes...); }

    static MemberGroup fromJson(const QJsonObject& json);
    QString toJson() const;

    bool operator==(const MemberGroup&) const = default;
};

// The whole scheme configuration, stored as one JSON text.
struct SchemeConfig {
    QList<Scheme> schemes;
    QStringList allConditions;
    QStringList importantNotes;
    QList<MemberGroup> groups;

    template <auto... Fields>
    requires ChangeableFields<SchemeConfig, FieldList<>, Fields...>
        SchemeConfig copyWith(const Change<Fields>&... changes)
    const { return applyChanges(*this, changes...); }

    QList<Scheme> activeSchemes() const;
    QList<MemberGroup> activeGroups() const;
    // Searches every group, active or not; nullptr when there is none with `id`.
    // The pointer is valid while this value is alive and unchanged.
    const MemberGroup* groupById(const QString& id) const;

    // The built-in configuration, used when nothing readable is stored.
    static SchemeConfig defaults();

    // Throws AppError when a required key is missing or a value has the wrong type.
    static SchemeConfig fromJson(const QJsonObject& json);
    // Parses stored text; throws AppError when it is not a JSON object or fromJson refuses it.
    static SchemeConfig fromJsonText(const QString& text);
    // The stored form: compact JSON with keys in a fixed order and limits written
    // with a fractional part. Throws AppError for a limit that is not finite,
    // because JSON has no way to write it.
    QString toJson() const;

    bool operator==(const SchemeConfig&) const = default;
};

// ---- storage ----------------------------------------------------------------------
// The stored text under kSchemeConfigKey, or nothing when there is no such row.
std::optional<QString> getSchemeConfig(AppDatabase& db);
// Inserts the row or, when `key` exists, replaces its value; updated_at becomes
// now and synced_at is left alone. Watchers of scheme_settings are told.
void saveSchemeConfig(AppDatabase& db, const QString& key, const QString& value);

}  // namespace kavu
