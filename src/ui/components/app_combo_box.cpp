#include "ui/components/app_combo_box.h"

#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QKeySequence>
#include <QLineEdit>

namespace kavu {

namespace {

bool opensPopup(const QString& action)
{
    return action == QAccessibleActionInterface::showMenuAction() ||
           action == QAccessibleActionInterface::pressAction();
}

// Qt's combo box interface with the name taken from the label. Qt keeps its
// own in a private header, so the little it does is repeated here: the popup
// list (and the line edit of an editable box) as children, and the actions
// that open and close the popup.
class AppComboBoxAccessible : public QAccessibleWidget {
public:
    explicit AppComboBoxAccessible(QComboBox* box) : QAccessibleWidget(box, QAccessible::ComboBox)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        const QComboBox* box = comboBox();
        const QString value = box->isEditable() ? box->lineEdit()->text() : box->currentText();
        switch (t) {
        case QAccessible::Name: {
            const QString label =
                QAccessibleWidget::text(t);  // the accessible name, else the buddy label
            return label.isEmpty() ? value : label;
        }
        case QAccessible::Value:
            return value;
        case QAccessible::Accelerator:
            return QKeySequence(Qt::Key_Down).toString(QKeySequence::NativeText);
        default:
            return QAccessibleWidget::text(t);
        }
    }

    int childCount() const override { return comboBox()->isEditable() ? 2 : 1; }

    QAccessibleInterface* child(int index) const override
    {
        if (index == 0)
            return QAccessible::queryAccessibleInterface(comboBox()->view());
        if (index == 1 && comboBox()->isEditable())
            return QAccessible::queryAccessibleInterface(comboBox()->lineEdit());
        return nullptr;
    }

    int indexOfChild(const QAccessibleInterface* child) const override
    {
        if (!child)
            return -1;
        if (child->object() == comboBox()->view())
            return 0;
        if (comboBox()->isEditable() && child->object() == comboBox()->lineEdit())
            return 1;
        return -1;
    }

    QAccessibleInterface* childAt(int x, int y) const override
    {
        QLineEdit* edit = comboBox()->isEditable() ? comboBox()->lineEdit() : nullptr;
        if (edit && QRect(edit->mapToGlobal(QPoint(0, 0)), edit->size())
                        .contains(x, y))  // screen coordinates
            return child(1);
        return nullptr;
    }

    // An editable box is its line edit's focus proxy, so the line edit never
    // holds focus itself; for a screen reader it is the focused part.
    QAccessibleInterface* focusChild() const override
    {
        return comboBox()->isEditable() ? child(1) : nullptr;
    }

    QStringList actionNames() const override
    {
        return {QAccessibleActionInterface::showMenuAction(),
                QAccessibleActionInterface::pressAction()};
    }

    QString localizedActionDescription(const QString& action) const override
    {
        return opensPopup(action) ? QComboBox::tr("Open the ComboBox selection popup") : QString();
    }

    void doAction(const QString& action) override
    {
        if (!opensPopup(action))
            return;
        if (comboBox()->view()->isVisible())
            comboBox()->hidePopup();
        else
            comboBox()->showPopup();
    }

    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QComboBox* comboBox() const { return static_cast<QComboBox*>(widget()); }
};

QAccessibleInterface* appComboBoxFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String(AppComboBox::staticMetaObject.className()))
        return new AppComboBoxAccessible(static_cast<AppComboBox*>(object));
    return nullptr;
}

}  // namespace

AppComboBox::AppComboBox(QWidget* parent) : QComboBox(parent)
{
    // Before any interface of this class is asked for: Qt caches the first one per widget.
    static const bool installed = [] {
        QAccessible::installFactory(appComboBoxFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

}  // namespace kavu
