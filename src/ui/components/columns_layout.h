#pragma once

#include <QLayout>
#include <QList>

namespace kavu {

// Lays its items out side by side, sharing the width by weight, and wraps them
// onto more lines when the width is too small for every item's minimum: with
// the choices {4, 2, 1} four cards stand in one line, else two per line, else
// one. Items of one line are as tall as the tallest of them. Height follows the
// width, so a scroll area around it scrolls rather than squeezing the cards.
class ColumnsLayout : public QLayout {
public:
    explicit ColumnsLayout(QList<int> perLineChoices, QWidget* parent = nullptr, int spacing = 16);
    ~ColumnsLayout() override;

    // An item that takes `weight` shares of its line's width.
    void addWeighted(QWidget* widget, int weight);
    // How many items stand in one line at `width` (the layout's whole width).
    int perLine(int width) const;

    void addItem(QLayoutItem* item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem* itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    // The widths of the items of one line, `first` to `first + n - 1`.
    QList<int> lineWidths(int first, int n, int width) const;
    bool fits(int n, int width) const;
    int itemHeight(QLayoutItem* item, int width) const;
    int arrange(const QRect& rect, bool apply) const;

    QList<QLayoutItem*> m_items;
    QList<int> m_weights;
    QList<int> m_choices;
    int m_gap;
};

}  // namespace kavu
