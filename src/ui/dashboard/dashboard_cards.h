#pragma once

#include "core/dashboard/dashboard_stats.h"
#include "ui/shell/routes.h"

#include <QWidget>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace kavu {

class SectionHeader;
class ThinProgressBar;

// A white-on-colour rounded tag: the "URGENT" tag and the "2 urgent" pill.
class TagPill : public QWidget {
    Q_OBJECT
public:
    TagPill(const QString& text, const QColor& colour, int pixelSize, QWidget* parent = nullptr);
    QString text() const { return m_text; }
    QColor colour() const { return m_colour; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    QColor m_colour;
};

// One line of bold text at the largest size up to `largest` pixels that fits
// its width, down to `smallest`: a figure that stays on one line in a narrow
// card rather than pushing the row to wrap.
class FittedText : public QWidget {
    Q_OBJECT
public:
    FittedText(const QString& text, const QColor& colour, int largest, int smallest,
               QWidget* parent = nullptr);
    QString text() const { return m_text; }
    // The pixel size the text is drawn at, at the current width.
    int fittedPixelSize() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int widthAt(int pixelSize) const;

    QString m_text;
    QColor m_colour;
    int m_largest;
    int m_smallest;
};

// The dashboard's reserve: contributions less claims paid this year, and the
// share of the contributions kept, as a bar and "46% retained".
class ReserveCard : public QWidget {
    Q_OBJECT
public:
    explicit ReserveCard(const ReserveFigures& figures, QWidget* parent = nullptr);

    QString balanceText() const;
    QString retainedText() const;
    ThinProgressBar* bar() const { return m_bar; }
    FittedText* balance() const { return m_balance; }

    // "46% retained": the share as a whole percentage, a half rounded up.
    static QString retainedLabel(double share);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    FittedText* m_balance = nullptr;
    QLabel* m_retained = nullptr;
    ThinProgressBar* m_bar = nullptr;
};

// The alerts that tell officers whom to chase, one box per alert in the
// order given, or "All clear — no alerts".
class NotificationsPanel : public QWidget {
    Q_OBJECT
public:
    explicit NotificationsPanel(QWidget* parent = nullptr);

    void setAlerts(const std::vector<DashboardAlert>& alerts);
    // "2 urgent", or empty when no alert is urgent.
    QString urgentText() const;
    // The boxes on show, in order (object name "alert").
    QList<QWidget*> alertBoxes() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* m_list = nullptr;
    TagPill* m_urgent = nullptr;
    QWidget* m_heading = nullptr;
};

// The first members registered, with a link to the members screen. A failed
// read shows the card as if there were no members.
class RecentMembersCard : public QWidget {
    Q_OBJECT
public:
    explicit RecentMembersCard(Navigator go, QWidget* parent = nullptr);

    void setMembers(const std::vector<Member>& members);
    SectionHeader* header() const { return m_header; }
    // The rows on show (object name "recentMember"); empty with the message.
    QList<QWidget*> rows() const;
    bool showsEmptyMessage() const;

    static QString initialOf(const QString& fullName);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SectionHeader* m_header = nullptr;
    QVBoxLayout* m_list = nullptr;
};

}  // namespace kavu
