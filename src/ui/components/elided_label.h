#pragma once

#include <QLabel>

namespace kavu {

// One line of stored text shown as typed (plain text) that, when it does not
// fit, ends in "…" and carries the whole text as its tooltip. It never asks
// for more width than a few letters, so a 200-character name cannot widen a
// card or a dialog.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(const QString& text = {}, QWidget* parent = nullptr);

    void setText(const QString& text);
    void setFullText(const QString& text) { setText(text); }
    QString fullText() const { return text(); }
    bool isElided() const;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateToolTip();
};

}  // namespace kavu
