/*
 * Turns the sync conflicts it is given into tinted rows. Each row has a heading that names the
 * record, an explanation chosen by the conflict's kind, the lines that set the two versions apart,
 * and one or two keep buttons. setConflicts rebuilds every row from scratch and stores each row's
 * buttons in m_buttons in the same order, so keepButton and rowText index rows in the order the
 * conflicts arrived. A button press only passes the conflict id and the chosen version to the Keep
 * callback, and the owner then calls setBusy and setError while the choice is settled. The static
 * text helpers read no widget state.
 */
#include "ui/sync/conflict_list.h"

#include "core/format/formats.h"
#include "ui/settings/settings_widgets.h"
#include "ui/theme/app_theme.h"

#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kavu {

namespace {

// The explanation and both button captions for one kind of conflict. An empty keepOther means the
// kind can be settled in only one way.
struct KindTexts {
    QString explanation;
    QString keepMine;
    QString keepOther;
};

// Kinds are compared as exact strings. Any other kind, an unknown one included, gets the
// changed-on-both-desktops texts at the end.
KindTexts textsFor(const QString& kind)
{
    if (kind == QLatin1String("number_clash"))
        return {QStringLiteral("This number was given to two different records on two desktops. "
                               "The one that does not keep it gets the next free number."),
                QStringLiteral("Keep This Desktop's Number"),
                QStringLiteral("Keep Other Desktop's Number")};
    // An overpayment is only acknowledged, so it has one caption and keepOther stays empty.
    if (kind == QLatin1String("overpayment"))
        return {QStringLiteral("Payments recorded on several desktops took the total paid past "
                               "the annual contribution. No payment or receipt was changed; "
                               "review the receipts below with the member."),
                QStringLiteral("Mark as Reviewed"), QString()};
    if (kind == QLatin1String("deleted"))
        return {QStringLiteral("Deleted on another desktop while it was being changed here."),
                QStringLiteral("Restore This Desktop's Version"),
                QStringLiteral("Accept Deletion")};
    return {QStringLiteral("Changed here and, later, on another desktop. The other desktop's "
                           "version is the one in use now."),
            QStringLiteral("Keep This Desktop's Version"), QStringLiteral("Keep Other Version")};
}

// Maps a table name to the noun a reader sees. A table not in the list keeps its own name,
// underscores and all.
QString noun(const QString& table)
{
    static const QHash<QString, QString> nouns = {
        {QStringLiteral("members"), QStringLiteral("Member")},
        {QStringLiteral("dependants"), QStringLiteral("Dependant")},
        {QStringLiteral("contributions"), QStringLiteral("Payment")},
        {QStringLiteral("claims"), QStringLiteral("Claim")},
        {QStringLiteral("facilities"), QStringLiteral("Facility")},
        {QStringLiteral("audit_logs"), QStringLiteral("Audit entry")},
        {QStringLiteral("scheme_settings"), QStringLiteral("Scheme configuration")}};
    return nouns.value(table, table);
}

// Null and missing values read as (empty). Numbers keep up to 15 significant digits, so 1500 shows
// as 1500 and not as 1.5e+03. Anything else is quoted and cut to 60 characters, and a boolean or
// an object shows as empty quotes, because toString gives nothing for them.
QString shown(const QJsonValue& v)
{
    if (v.isNull() || v.isUndefined())
        return QStringLiteral("(empty)");
    if (v.isDouble())
        return QString::number(v.toDouble(), 'g', 15);
    return QStringLiteral("\u201C%1\u201D").arg(v.toString().left(60));
}

// Plain text, so a value from either desktop is shown exactly as written and never read as markup.
QLabel* plainLabel(const QString& text, const QString& style, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    l->setStyleSheet(style);
    return l;
}

}  // namespace

ConflictList::ConflictList(Keep keep, QWidget* parent) : QWidget(parent), m_keep(std::move(keep))
{
    // The rows layout goes above the error line, so the error stays at the bottom however many
    // rows are added.
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);
    m_rows = new QVBoxLayout;
    m_rows->setSpacing(10);
    col->addLayout(m_rows);
    m_error = settings::errorLine(QStringLiteral("conflictError"), this);
    col->addWidget(m_error);
}

// Only the first character is raised and the rest keeps its case, so "receipt_number" becomes
// "Receipt number". An empty name stays empty.
QString ConflictList::columnLabel(const QString& column)
{
    QString text = column;
    text.replace(QLatin1Char('_'), QLatin1Char(' '));
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    return text;
}

QString ConflictList::rowTitle(const SyncConflict& c)
{
    // A deleted row leaves one side empty, so the heading is read from whichever version still has
    // data. This desktop's version comes first when both have data.
    const QJsonObject& row = c.local.isEmpty() ? c.remote : c.local;
    QStringList parts;
    // The first non-empty identifier column names the record. If none is set, the numeric row id
    // stands in, e.g. "Claim 17".
    for (const char* key : {"member_id", "receipt_number", "claim_ref", "facility_code"}) {
        const QString v = row.value(QLatin1String(key)).toString();
        if (!v.isEmpty())
            parts << v;
    }
    // Scheme settings get the noun alone, with no identifier and no name.
    if (c.table == QLatin1String("scheme_settings"))
        return noun(c.table);
    QString title = noun(c.table) + QLatin1Char(' ') +
                    (parts.isEmpty() ? QString::number(c.rowId) : parts.first());
    // Only the first non-empty name-like column is added, cut to 60 characters after a dash.
    for (const char* key : {"full_name", "name", "description"}) {
        const QString v = row.value(QLatin1String(key)).toString();
        if (!v.isEmpty()) {
            title += QStringLiteral(" \u2014 ") + v.left(60);
            break;
        }
    }
    return title;
}

QStringList ConflictList::differences(const SyncConflict& c)
{
    QStringList lines;
    // An overpayment holds a summary, not two versions. The totals and the receipts are all read
    // from the local object, and every receipt gets its own line with no limit on the count.
    if (c.kind == QLatin1String("overpayment")) {
        lines << QStringLiteral("Total paid: %1 of %2")
                     .arg(formatUGX(c.local.value(QLatin1String("total_paid")).toDouble()),
                          formatUGX(c.local.value(QLatin1String("annual_contribution")).toDouble()));
        for (const QJsonValue& r : c.local.value(QLatin1String("receipts")).toArray()) {
            const QJsonObject receipt = r.toObject();
            lines << QStringLiteral("%1: %2, recorded by %3")
                         .arg(receipt.value(QLatin1String("receipt_number")).toString(),
                              formatUGX(receipt.value(QLatin1String("amount")).toDouble()),
                              receipt.value(QLatin1String("recorded_by")).toString());
        }
        return lines;
    }
    // When one side is missing, as with a deletion, there is nothing to compare column by column.
    if (c.local.isEmpty() || c.remote.isEmpty())
        return lines;
    // These columns change on every write, so they would make any two versions differ. They are
    // skipped.
    static const QSet<QString> bookkeeping = {QStringLiteral("id"), QStringLiteral("created_at"),
                                              QStringLiteral("updated_at"),
                                              QStringLiteral("synced_at")};
    // Walks the local columns in QJsonObject's sorted key order and stops after four lines. A
    // column that only the remote side has is never shown.
    for (auto it = c.local.begin(); it != c.local.end() && lines.size() < 4; ++it) {
        if (bookkeeping.contains(it.key()) || !c.remote.contains(it.key()))
            continue;
        const QJsonValue other = c.remote.value(it.key());
        const bool same = it.value().isDouble() && other.isDouble()
                              ? it.value().toDouble() == other.toDouble()
                              : it.value() == other;
        if (!same)
            lines << QStringLiteral("%1: %2 here, %3 on the other desktop")
                         .arg(columnLabel(it.key()), shown(it.value()), shown(other));
    }
    return lines;
}

void ConflictList::setConflicts(const std::vector<SyncConflict>& conflicts)
{
    // The conflicts are copied, so count() and the row indices stay tied to this set.
    m_conflicts = conflicts;
    // Old rows are deleted only once control returns to the event loop, but they stop being
    // tracked right away.
    for (QWidget* w : m_rowWidgets)
        w->deleteLater();
    m_rowWidgets.clear();
    m_buttons.clear();
    const AppTheme theme = AppTheme::darkTheme();
    const QString muted = QStringLiteral("color: %1; font-size: 11px;").arg(theme.mutedText.name());
    for (const SyncConflict& c : m_conflicts) {
        auto* row = new QWidget(this);
        row->setObjectName(QStringLiteral("conflictRow"));
        row->setAttribute(Qt::WA_StyledBackground, true);
        // Tinted like the screen's other notices, so the text keeps the dark theme's contrast.
        QColor tint = StatusColours::Warning;
        // An alpha of 22 out of 255 gives a faint wash of the warning colour behind the text. The
        // border uses the solid colour.
        tint.setAlpha(22);
        row->setStyleSheet(
            QStringLiteral("#conflictRow { border: 1px solid %1; border-radius: 6px; "
                           "background: %2; }")
                .arg(StatusColours::Warning.name(QColor::HexRgb), tint.name(QColor::HexArgb)));
        auto* lines = new QVBoxLayout(row);
        lines->setContentsMargins(12, 10, 12, 10);
        lines->setSpacing(4);
        const KindTexts texts = textsFor(c.kind);
        lines->addWidget(plainLabel(rowTitle(c), QStringLiteral("font-weight: bold;"), row));
        lines->addWidget(plainLabel(texts.explanation, muted, row));
        for (const QString& line : differences(c))
            lines->addWidget(plainLabel(line, QStringLiteral("font-size: 12px;"), row));
        auto* buttons = new QHBoxLayout;
        buttons->setSpacing(8);
        auto* mine = new QPushButton(texts.keepMine, row);
        auto* other = new QPushButton(texts.keepOther, row);
        // Both buttons carry the row's heading as their accessible description, because every row
        // repeats the same captions.
        for (auto* b : {mine, other}) {
            b->setAutoDefault(false);
            b->setAccessibleDescription(rowTitle(c));
            buttons->addWidget(b);
        }
        // A conflict with one way to settle it shows one button.
        other->setVisible(!texts.keepOther.isEmpty());
        buttons->addStretch(1);
        lines->addSpacing(4);
        lines->addLayout(buttons);
        // The id is copied into each lambda, so a click reports its own conflict even after
        // m_conflicts has been replaced.
        const qint64 id = c.id;
        connect(mine, &QPushButton::clicked, this,
                [this, id] { m_keep(id, KeepVersion::thisDesktop); });
        connect(other, &QPushButton::clicked, this, [this, id] { m_keep(id, KeepVersion::other); });
        m_rows->addWidget(row);
        m_rowWidgets.push_back(row);
        // Stored in the same order as the rows, so index n of m_buttons and of m_rowWidgets is the
        // n-th conflict.
        m_buttons.emplace_back(mine, other);
    }
}

void ConflictList::setError(const QString& text)
{
    m_error->setText(text);
    // An empty text also hides the line, so clearing the error leaves no empty gap.
    m_error->setVisible(!text.isEmpty());
}

void ConflictList::setBusy(bool busy)
{
    // Only the buttons of the current rows are changed, and both buttons of a row always change
    // together.
    for (auto& [mine, other] : m_buttons) {
        mine->setEnabled(!busy);
        other->setEnabled(!busy);
    }
}

QPushButton* ConflictList::keepButton(int row, KeepVersion keep) const
{
    // A row out of range gives null, e.g. row 3 of a three-row list.
    if (row < 0 || row >= int(m_buttons.size()))
        return nullptr;
    return keep == KeepVersion::thisDesktop ? m_buttons[size_t(row)].first
                                            : m_buttons[size_t(row)].second;
}

QString ConflictList::rowText(int row) const
{
    if (row < 0 || row >= int(m_rowWidgets.size()))
        return {};
    QStringList texts;
    // Joins the text of every label in the row, one per line. Button captions are not included.
    for (auto* label : m_rowWidgets[size_t(row)]->findChildren<QLabel*>())
        texts << label->text();
    return texts.join(QLatin1Char('\n'));
}

}  // namespace kavu
