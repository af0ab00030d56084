#pragma once

#include <QList>
#include <QTableView>

#include <functional>

class QMenu;
class QPainter;
class QStyleOptionViewItem;

namespace kavu {

// The table of the list screens (members, payments, claims). Columns share the
// width by fixed weights, each at least its minimum, so identifiers and amounts
// are never cut; below the sum of the minimums the table scrolls sideways.
// Nothing is measured per row, whatever the row count. The row under the mouse
// is tracked for a whole-row highlight, and Enter, Return or a double-click on
// a row reports it as opened.
//
// The buttons a delegate paints in a row are not widgets, so neither the
// keyboard nor a screen reader can reach them. Every list offers them the same
// second way: its row actions, by name, in a menu that a right click or the
// menu key (Shift+F10) opens on a row; the menu's items are what a screen
// reader reads and presses.
class ListTableView : public QTableView {
    Q_OBJECT
public:
    explicit ListTableView(QWidget* parent = nullptr);

    // One action a row offers: its name as the row's button shows it (or says
    // it, for an icon) and what it does.
    struct RowAction {
        QString name;
        std::function<void()> trigger;
    };
    using RowActions = std::function<QList<RowAction>(int row)>;
    // What each row offers now (none for a row without buttons). `menuName`
    // names the menu's object, for tests and style.
    void setRowActions(RowActions actions, const QString& menuName = QStringLiteral("rowMenu"));
    QList<RowAction> actionsOf(int row) const;
    // The row's actions as a menu (deleted when closed), or nullptr when it has none.
    QMenu* rowMenu(int row);

    // One weight and one minimum width (pixels) per column.
    void setColumnLayout(QList<int> weights, QList<int> minimums);
    int hoveredRow() const { return m_hoveredRow; }
    int rowHeight() const;

    // What every painted cell of these tables starts with: clipped to the cell
    // (nothing reaches a neighbour, however narrow), then the alternate-row
    // shade, the whole-row hover and the current-row tint.
    static void paintRowBackground(QPainter& p, const QStyleOptionViewItem& option, int row,
                                   int hoveredRow);

    // The widths that `width` pixels give: weights first, minimums kept.
    static QList<int> distribute(int width, const QList<int>& weights, const QList<int>& minimums);

Q_SIGNALS:
    void rowOpened(int row);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void layoutColumns();
    void setHoveredRow(int row);

    QList<int> minimumsWithHeadings() const;
    QList<int> m_weights;
    QList<int> m_minimums;
    int m_hoveredRow = -1;
    RowActions m_rowActions;
    QString m_menuName;
};

}  // namespace kavu
