#pragma once

#include <QIcon>
#include <QLineEdit>
#include <QString>

#include <functional>

class QAction;

namespace kavu {

// The single-line text box of every form and dialog: a light field with a grey
// border, dark typed text and a light-grey placeholder. An obscured box shows
// each character as "•". The change callback runs on every edit by the user.
// Its accessible name is the placeholder until the caller gives it a label.
class AppTextBox : public QLineEdit {
    Q_OBJECT
public:
    static constexpr QChar kMaskCharacter = QChar(0x2022);

    explicit AppTextBox(const QString& placeholder, bool obscure = false,
                        std::function<void(const QString&)> onChanged = {},
                        QWidget* parent = nullptr);

    bool isObscured() const { return echoMode() == QLineEdit::Password; }
    // For a box with a visible label beside it: screen readers announce the label.
    void setLabel(const QString& label) { setAccessibleName(label); }
    // An icon inside the box, before the text; a second call replaces the first.
    void setLeadingIcon(const QIcon& icon);

private:
    QAction* m_leadingAction = nullptr;
};

}  // namespace kavu
