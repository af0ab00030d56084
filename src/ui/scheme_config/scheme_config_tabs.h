#pragma once

#include "core/scheme_config/scheme_config.h"

#include <QFrame>
#include <QSet>
#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace kavu {

class ConditionChip;
class ElidedLabel;
class LimitChip;
class TintedBox;

// A tab's page: a fixed top (the explanation, the count line and its add
// button) over a list that is built again from each configuration. The
// keyboard focus stays on the same control of the same row across a rebuild,
// so toggling with the keyboard does not throw the user back to the top.
// Pages only show and ask: they emit what the user asked for and the screen acts.
class SchemeConfigTab : public QWidget {
    Q_OBJECT
public:
    // `editable`: an administrator's page, with its buttons; otherwise read only.
    void setConfig(const SchemeConfig& config, bool editable);
    QWidget* list() const { return m_list; }

protected:
    explicit SchemeConfigTab(QWidget* parent);
    QVBoxLayout* top() const { return m_top; }
    bool editable() const { return m_editable; }
    virtual void updateTop(const SchemeConfig& config) = 0;
    virtual void buildList(QVBoxLayout* list, const SchemeConfig& config) = 0;
    // Marks `w` as the control `key` of its row, for the focus to find it again.
    static void setFocusKey(QWidget* w, const QString& key);

    // A count line: the text at the left, the add button at the right.
    QLabel* addCountLine(QPushButton* add);

private:
    QVBoxLayout* m_column = nullptr;
    QVBoxLayout* m_top = nullptr;
    QWidget* m_list = nullptr;
    bool m_editable = false;
};

// One scheme: its name and state, its limits, its buttons and, when open,
// the panel of condition chips.
class SchemeCard : public QFrame {
    Q_OBJECT
public:
    SchemeCard(const Scheme& scheme, const QStringList& allConditions, bool open, bool editable,
               QWidget* parent = nullptr);
    const QString& schemeId() const { return m_id; }
    bool isOpen() const;
    QList<LimitChip*> limitChips() const;
    QList<ConditionChip*> chips() const;
    ConditionChip* chip(const QString& condition) const;

Q_SIGNALS:
    void openChanged(bool open);
    void editLimitsRequested();
    void toggleActiveRequested();
    void conditionClicked(const QString& condition);

private:
    void setOpen(bool open);

    QString m_id;
    QString m_name;
    QPushButton* m_conditionsButton = nullptr;
    QWidget* m_panel = nullptr;
};

class SchemesTab : public SchemeConfigTab {
    Q_OBJECT
public:
    explicit SchemesTab(QWidget* parent = nullptr);
    QList<SchemeCard*> cards() const;
    SchemeCard* card(const QString& schemeId) const;
    QPushButton* addButton() const { return m_add; }
    QString countText() const;

Q_SIGNALS:
    void addRequested();
    void editLimitsRequested(const QString& schemeId);
    void toggleActiveRequested(const QString& schemeId);
    void conditionToggled(const QString& schemeId, const QString& condition);

protected:
    void updateTop(const SchemeConfig& config) override;
    void buildList(QVBoxLayout* list, const SchemeConfig& config) override;

private:
    QPushButton* m_add = nullptr;
    QLabel* m_count = nullptr;
    QSet<QString> m_open;  // the schemes whose condition panel is open
};

class ConditionsTab : public SchemeConfigTab {
    Q_OBJECT
public:
    explicit ConditionsTab(QWidget* parent = nullptr);
    QPushButton* addButton() const { return m_add; }
    QString countText() const;
    // The rows, in list order (objects named "conditionRow").
    QList<QWidget*> rows() const;

Q_SIGNALS:
    void addRequested();
    void editRequested(const QString& condition);
    void removeRequested(const QString& condition);

protected:
    void updateTop(const SchemeConfig& config) override;
    void buildList(QVBoxLayout* list, const SchemeConfig& config) override;

private:
    QPushButton* m_add = nullptr;
    QLabel* m_count = nullptr;
};

class GroupsTab : public SchemeConfigTab {
    Q_OBJECT
public:
    explicit GroupsTab(QWidget* parent = nullptr);
    QPushButton* addButton() const { return m_add; }
    QString countText() const;
    QList<QWidget*> rows() const;
    // The grey box shown while there are no groups, or null.
    QWidget* emptyState() const;

Q_SIGNALS:
    void addRequested();
    void editRequested(const QString& groupId);
    void toggleRequested(const QString& groupId);
    void deleteRequested(const QString& groupId);

protected:
    void updateTop(const SchemeConfig& config) override;
    void buildList(QVBoxLayout* list, const SchemeConfig& config) override;

private:
    QPushButton* m_add = nullptr;
    QLabel* m_count = nullptr;
};

class NotesTab : public SchemeConfigTab {
    Q_OBJECT
public:
    explicit NotesTab(QWidget* parent = nullptr);
    QPushButton* addButton() const { return m_add; }
    QString countText() const;
    QList<QWidget*> rows() const;

Q_SIGNALS:
    void addRequested();
    void editRequested(const QString& note);
    void removeRequested(const QString& note);

protected:
    void updateTop(const SchemeConfig& config) override;
    void buildList(QVBoxLayout* list, const SchemeConfig& config) override;

private:
    QPushButton* m_add = nullptr;
    QLabel* m_count = nullptr;
};

}  // namespace kavu
