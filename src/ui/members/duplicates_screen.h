#pragma once

#include "core/members/member_list.h"
#include "ui/shell/routes.h"

#include <QSet>
#include <QWidget>
#include <optional>
#include <vector>

class QPushButton;
class QTimer;
class QVBoxLayout;

namespace kavu {

class AppPageHeader;
class AppState;
class BodyStack;

// "/members/duplicates", for administrators: groups of members that may be one
// person registered more than once (the same national ID, or the same name and
// phone), those that came from other desktops included. Each group lists its
// members with a way to open each, and "Not duplicates" remembers that they
// are different people, on every desktop. It follows the members list as it
// changes.
class DuplicatesScreen : public QWidget {
    Q_OBJECT
public:
    // Groups beyond this many are counted, not shown: an office works through
    // them from the top.
    static constexpr int kShownGroups = 100;

    DuplicatesScreen(AppState& state, Navigator go, Notify notify, QWidget* parent = nullptr);

    // "loading", "error", "groups" or "empty".
    QString bodyState() const;
    QString subtitle() const;
    // The shown groups, each as its members' identifiers.
    QList<QStringList> shownGroups() const;
    // The "Not duplicates" button of the group whose first member is `memberId`.
    QPushButton* notDuplicatesButton(const QString& memberId) const;

Q_SIGNALS:
    // The groups were drawn again.
    void refreshed();

private:
    void readMarks();
    void regroup();
    void markNotDuplicates(const DuplicateGroup& group, QPushButton* button);
    QWidget* groupCard(const DuplicateGroup& group, int number);

    AppState& m_state;
    Navigator m_go;
    Notify m_notify;
    AppPageHeader* m_header = nullptr;
    BodyStack* m_body = nullptr;
    QWidget* m_list = nullptr;
    QVBoxLayout* m_cards = nullptr;
    QTimer* m_settle = nullptr;
    std::optional<QSet<QString>> m_dismissed;  // read once the screen opens
    std::vector<DuplicateGroup> m_groups;
};

}  // namespace kavu
