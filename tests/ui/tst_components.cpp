// The shared components as real widgets, offscreen, under the application's theme.
#include "screens.h"
#include "ui/components/amount_echo.h"
#include "ui/components/app_page_header.h"
#include "ui/components/app_text_box.h"
#include "ui/components/body_stack.h"
#include "ui/components/busy_button.h"
#include "ui/components/columns_layout.h"
#include "ui/components/date_field.h"
#include "ui/components/form_dialog.h"
#include "ui/components/info_bar.h"
#include "ui/components/section_header.h"
#include "ui/components/stat_card.h"
#include "ui/components/status_badge.h"
#include "ui/theme/app_theme.h"

#include <QAccessible>
#include <QApplication>
#include <QCalendarWidget>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>
#include <QTextCharFormat>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include <memory>

using namespace kavu;

namespace {
enum class BadgeKind { Status, Member, Small };

std::unique_ptr<BadgePill> makeBadge(BadgeKind kind, const QString& text)
{
    // Returns an owning pointer typed as the shared base `BadgePill`, so one data table can drive
    // all three badge classes; the trailing `nullptr` is reached only for a value outside the
    // three enumerators.
    switch (kind) {
    case BadgeKind::Status:
        return std::make_unique<StatusBadge>(text);
    case BadgeKind::Member:
        return std::make_unique<MemberStatusBadge>(text);
    case BadgeKind::Small:
        return std::make_unique<StatusBadgeSmall>(text);
    }
    return nullptr;
}

QColor colourFor(BadgeKind kind, const QString& text)
{
    // The free colour functions, checked against `badge->colour()`, so the lookup and the widget
    // must agree; `Small` uses the exact variant, which is why the data rows give "active" Neutral
    // but "ACTIVE" Success.
    switch (kind) {
    case BadgeKind::Status:
        return statusBadgeColour(text);
    case BadgeKind::Member:
        return memberStatusColour(text);
    case BadgeKind::Small:
        return memberStatusColourExact(text);
    }
    return {};
}

// The colour that `top` at `alpha` leaves over an opaque `bottom`.
QColor over(const QColor& bottom, const QColor& top, qreal alpha)
{
    // Alpha is scaled to an integer 0..255 before blending; for example 0.15 gives qRound(38.25) =
    // 38.
    const int a = qRound(alpha * 255);
    // Integer blend per channel, truncating: a bottom of 0 and a top of 255 at a = 38 give (255*38
    // + 0*217)/255 = 38. `near` allows for the rounding the painter does differently.
    auto mix = [a](int b, int t) { return (t * a + b * (255 - a)) / 255; };
    return QColor(mix(bottom.red(), top.red()), mix(bottom.green(), top.green()),
                  mix(bottom.blue(), top.blue()));
}

bool near(const QColor& a, const QColor& b, int tolerance = 3)
{
    // Compares red, green and blue only, each within `tolerance` (3 by default); alpha is ignored.
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance &&
           qAbs(a.blue() - b.blue()) <= tolerance;
}

// Pixels of exactly this colour in what the widget paints: the inside of
// large glyphs is fully covered, so text leaves pixels of its own colour.
int pixelsOf(QWidget* widget, const QColor& colour)
{
    // Converting to RGB32 makes every pixel opaque, so it compares equal to an opaque QColor;
    // `grab` includes child widgets.
    const QImage image = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += QColor(image.pixel(x, y)) == colour;
    return count;
}

QStringList visibleLabelTexts(QWidget* widget)
{
    QStringList texts;
    // `findChildren` searches recursively; hidden or empty labels are skipped so only what a user
    // could read is listed.
    for (QLabel* label : widget->findChildren<QLabel*>())
        if (label->isVisible() && !label->text().isEmpty())
            texts << label->text();
    // Sorting makes the result independent of child order, so the expected lists in the tests are
    // written in sorted order.
    texts.sort();
    return texts;
}

QLabel* labelWithText(QWidget* widget, const QString& text)
{
    // Returns the first label in `findChildren` order whose text matches exactly, or nullptr when
    // none does; some callers dereference the result without checking.
    for (QLabel* label : widget->findChildren<QLabel*>())
        if (label->text() == text)
            return label;
    return nullptr;
}

QIcon standardIcon(QStyle::StandardPixmap which)
{
    // Takes the icon from the application style, which the dark theme in `initTestCase` has
    // already configured.
    return qApp->style()->standardIcon(which);
}
// A form of `fields` boxes, a date field and a lookup box with its own Enter
// action; Enter presses "Save" unless something else is said.
class TallForm : public FormDialog {
public:
    // No parent, so the form is a top-level window that the tests can show and place on a screen.
    explicit TallForm(int fields) : FormDialog(QStringLiteral("A Tall Form"), nullptr)
    {
        for (int i = 0; i < fields; ++i) {
            // Each box is parented to the form, and the object name "field0", "field1", … lets
            // tests find a particular field.
            auto* box = new AppTextBox(QStringLiteral("Field %1").arg(i), false, {}, this);
            box->setObjectName(QStringLiteral("field%1").arg(i));
            addField(QStringLiteral("Field %1").arg(i), box);
        }
        lookUpBox = new AppTextBox(QStringLiteral("Member ID"), false, {}, this);
        // Counts Enter presses in the lookup box; `keepEnter` is applied to this box, and the
        // tests expect Enter here not to press Save.
        connect(lookUpBox, &QLineEdit::returnPressed, this, [this] { ++lookUps; });
        keepEnter(lookUpBox);
        addField(QStringLiteral("Member ID"), lookUpBox);
        date = new DateField(QStringLiteral("Pick"), QStringLiteral("Date Paid"), this);
        addField(QStringLiteral("Date"), date);
        QPushButton* cancel = makeCancelButton(this);
        save = makeBusyButton(QStringLiteral("Save"), QStringLiteral("save"), this);
        // Counts clicks on Save, whether they come from the mouse or from Enter in another field.
        connect(save, &QPushButton::clicked, this, [this] { ++saves; });
        addButtons({cancel, save});
    }
    // These members are public so the tests can reach the widgets and read the two counters
    // directly.
    AppTextBox* lookUpBox = nullptr;
    DateField* date = nullptr;
    BusyButton* save = nullptr;
    int saves = 0;
    int lookUps = 0;
};

}  // namespace

// The text parts of the shared components that show stored data.
enum class TextPart {
    PageTitle,
    PageSubtitle,
    SectionTitle,
    CardValue,
    CardLabel,
    CardSubtitle,
    BarTitle,
    BarMessage,
    BodyError
};

// A component with `text` in `part` and plain words elsewhere, and the name of
// the label that shows the part.
std::pair<std::unique_ptr<QWidget>, QString> componentWith(TextPart part, const QString& text)
{
    // Puts `text` only into the part under test and "Plain" everywhere else; for example,
    // `CardLabel` gives label `text`, value "Plain" and subtitle "Plain", so only the searched
    // label holds the markup.
    auto pick = [&](TextPart p) { return part == p ? text : QStringLiteral("Plain"); };
    switch (part) {
    case TextPart::PageTitle:
    case TextPart::PageSubtitle:
        // Both header parts live in one widget; the returned object name picks the title or the
        // subtitle label.
        return {std::make_unique<AppPageHeader>(pick(TextPart::PageTitle),
                                                pick(TextPart::PageSubtitle)),
                part == TextPart::PageTitle ? "appPageHeaderTitle" : "appPageHeaderSubtitle"};
    case TextPart::SectionTitle:
        // The section title always takes `text`, and a null action is passed.
        return {std::make_unique<SectionHeader>(text, "View All", nullptr), "sectionHeaderTitle"};
    case TextPart::CardValue:
    case TextPart::CardLabel:
    case TextPart::CardSubtitle:
        return {std::make_unique<StatCard>(StatCardContent{.label = pick(TextPart::CardLabel),
                                                           .value = pick(TextPart::CardValue),
                                                           .subtitle = pick(TextPart::CardSubtitle),
                                                           .accent = StatusColours::Success}),
                part == TextPart::CardValue   ? "statCardValue"
                : part == TextPart::CardLabel ? "statCardLabel"
                                              : "statCardSubtitle"};
    case TextPart::BarTitle:
    case TextPart::BarMessage:
        return {std::make_unique<InfoBar>(pick(TextPart::BarTitle), pick(TextPart::BarMessage),
                                          InfoBar::Severity::Error),
                part == TextPart::BarTitle ? "infoBarTitle" : "infoBarMessage"};
    case TextPart::BodyError: {
        // The name given to the body is the same one returned, so the test finds the error label
        // by that object name.
        auto body = std::make_unique<BodyStack>(QStringLiteral("bodyError"));
        body->showError(text);
        return {std::move(body), "bodyError"};
    }
    }
    // Reached only for a value outside the enumerators, and returns a null widget with an empty
    // name.
    return {};
}

// These declarations let `QTest::addColumn` and `QFETCH` carry the enum types in data rows.
Q_DECLARE_METATYPE(BadgeKind)
Q_DECLARE_METATYPE(TextPart)
Q_DECLARE_METATYPE(InfoBar::Severity)

class TstComponents : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The dark theme is applied once, before every test; the pixel checks compare against its
    // colours, such as `cardBackground` and the 0xECEFF1 text.
    void initTestCase() { AppTheme::darkTheme().apply(*qApp); }

    void badgeShowsTheTextInItsStatusColour_data()
    {
        // Each row gives a badge kind, its text, the expected colour and the opacity of the pill's
        // fill.
        QTest::addColumn<BadgeKind>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<qreal>("backgroundAlpha");

        const auto status = BadgeKind::Status;
        const auto member = BadgeKind::Member;
        const auto small = BadgeKind::Small;
        // Status badges match case-insensitively ("approved", "Rejected"), and unknown words such
        // as "PAID" fall back to Neutral; status pills are filled at 0.15, member pills at 0.12.
        QTest::newRow("claim approved, lower case")
            << status << "approved" << StatusColours::Success << 0.15;
        QTest::newRow("claim queried") << status << "QUERIED" << StatusColours::Information << 0.15;
        QTest::newRow("claim pending") << status << "PENDING" << StatusColours::Warning << 0.15;
        QTest::newRow("claim rejected, mixed case")
            << status << "Rejected" << StatusColours::Failure << 0.15;
        QTest::newRow("contribution paid: unknown")
            << status << "PAID" << StatusColours::Neutral << 0.15;
        QTest::newRow("member pending")
            << member << "PENDING" << StatusColours::Information << 0.12;
        QTest::newRow("member grace, lower case")
            << member << "grace" << StatusColours::Warning << 0.12;
        QTest::newRow("member lapsed") << member << "LAPSED" << StatusColours::Failure << 0.12;
        QTest::newRow("member suspended")
            << member << "SUSPENDED" << StatusColours::Neutral << 0.12;
        // The small badge matches exactly: lower-case "active" is Neutral, while "ACTIVE" is
        // Success.
        QTest::newRow("small active, lower case")
            << small << "active" << StatusColours::Neutral << 0.12;
        QTest::newRow("small active") << small << "ACTIVE" << StatusColours::Success << 0.12;
        QTest::newRow("small pending") << small << "PENDING" << StatusColours::Information << 0.12;
    }

    void badgeShowsTheTextInItsStatusColour()
    {
        QFETCH(BadgeKind, kind);
        QFETCH(QString, text);
        QFETCH(QColor, colour);
        QFETCH(qreal, backgroundAlpha);

        const auto badge = makeBadge(kind, text);
        QCOMPARE(colourFor(kind, text), colour);
        QCOMPARE(badge->colour(), colour);
        QCOMPARE(badge->text(), text);
        // The accessible name is the status text itself, so a screen reader announces it.
        QCOMPARE(badge->accessibleName(), text);

        // The pill is filled with its colour at low opacity: paint it over the
        // card colour and read a point inside the pill, before the text.
        badge->resize(badge->sizeHint());
        // The pill must be wider than its text, so there is padding to sample that holds only
        // fill.
        QVERIFY(badge->width() > QFontMetrics(badge->font()).horizontalAdvance(text));
        const QColor card = AppTheme::darkTheme().cardBackground;
        // An opaque image filled with the card colour stands in for the card, so the translucent
        // fill blends over a known colour.
        QImage image(badge->size(), QImage::Format_RGB32);
        image.fill(card);
        // `DrawChildren` without `DrawWindowBackground` keeps the widget from painting an opaque
        // background over the card colour.
        badge->render(&image, {}, {}, QWidget::DrawChildren);
        // Samples 3 px in from the left edge, at mid-height.
        const QColor fill = image.pixelColor(3, badge->height() / 2);
        // On failure the message shows the colour actually read, as a hex name.
        QVERIFY2(near(fill, over(card, colour, backgroundAlpha)), qPrintable(fill.name()));
    }

    void statCardRunsItsTapActionOnce_data()
    {
        QTest::addColumn<bool>("hasAction");
        QTest::addColumn<QString>("target");

        // "card" clicks the card's own padding; "key" is Space, "enter" is Return, and
        // "accessible" uses the screen reader's press action; rows with and without an action
        // check that nothing runs without one.
        QTest::newRow("no action: click on the value") << false << "value";
        QTest::newRow("no action: click on the card") << false << "card";
        QTest::newRow("click on the value") << true << "value";
        QTest::newRow("click on the label") << true << "label";
        QTest::newRow("click on the icon tile") << true << "icon";
        QTest::newRow("click on the card's padding") << true << "card";
        QTest::newRow("space key") << true << "key";
        QTest::newRow("enter key") << true << "enter";
        QTest::newRow("screen reader's press") << true << "accessible";
        QTest::newRow("no action: screen reader's press") << false << "accessible";
    }

    void statCardRunsItsTapActionOnce()
    {
        QFETCH(bool, hasAction);
        QFETCH(QString, target);

        // `taps` is captured by reference; with no action, `onTap` is null.
        int taps = 0;
        StatCard card({.label = "Claims this month",
                       .value = "38",
                       .icon = standardIcon(QStyle::SP_FileIcon),
                       .accent = StatusColours::Information,
                       .onTap = hasAction ? std::function<void()>([&taps] { ++taps; }) : nullptr});
        // A fixed width of 260 lets the padding click, 6 px from the right edge, land on the card
        // rather than on a child.
        card.resize(260, card.sizeHint().height());
        card.show();
        QVERIFY(QTest::qWaitForWindowExposed(&card));
        QCOMPARE(card.accessibleName(), QStringLiteral("Claims this month"));
        // The cursor tells a pointer user whether the card can be clicked.
        QCOMPARE(card.cursor().shape(), hasAction ? Qt::PointingHandCursor : Qt::ArrowCursor);

        if (target == "key" || target == "enter") {
            // The card takes focus first, as it would after tabbing to it.
            card.setFocus();
            QTest::keyClick(&card, target == "key" ? Qt::Key_Space : Qt::Key_Return);
        } else if (target == "accessible") {
            // A card that acts is a button to a screen reader, named by its label.
            QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&card);
            QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("Claims this month"));
            // The card is reported as a button only when it has an action.
            QCOMPARE(iface->role() == QAccessible::Button, hasAction);
            const QStringList actions =
                iface->actionInterface() ? iface->actionInterface()->actionNames() : QStringList();
            QCOMPARE(actions.contains(QAccessibleActionInterface::pressAction()), hasAction);
            // The press is done only when the action exists; the no-action row then expects zero
            // taps.
            if (hasAction)
                iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        } else if (target == "card") {
            QTest::mouseClick(&card, Qt::LeftButton, {},
                              QPoint(card.width() - 6, card.height() / 2));
        } else {
            // Clicks on child labels must reach the card's action too, and the check that follows
            // demands exactly one run, not zero and not two.
            QWidget* child = target == "icon"    ? card.findChild<QLabel*>("statCardIcon")
                             : target == "value" ? labelWithText(&card, "38")
                                                 : labelWithText(&card, "Claims this month");
            QVERIFY(child);
            QTest::mouseClick(child, Qt::LeftButton);
        }
        // Exactly one run per press, whatever the input path.
        QCOMPARE(taps, hasAction ? 1 : 0);
    }

    void statCardShowsValueInItsColourAndOptionalSubtitle_data()
    {
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<QColor>("valueColour");  // invalid: none given
        QTest::addColumn<QColor>("shownColour");
        QTest::addColumn<QStringList>("texts");

        // An invalid value colour means the card gets none, and the value is expected in the
        // default 0xECEFF1. Expected texts are sorted, with digits before letters.
        QTest::newRow("plain") << QString() << QColor() << QColor(0xECEFF1)
                               << QStringList{"1,204", "Members"};
        // Sorted, "1,204" comes before "12 overdue" because ',' sorts before '2'.
        QTest::newRow("red value with subtitle")
            << "12 overdue" << QColor(StatusColours::Failure) << QColor(StatusColours::Failure)
            << QStringList{"1,204", "12 overdue", "Members"};
    }

    void statCardShowsValueInItsColourAndOptionalSubtitle()
    {
        QFETCH(QString, subtitle);
        QFETCH(QColor, valueColour);
        QFETCH(QColor, shownColour);
        QFETCH(QStringList, texts);

        StatCard card(
            {.label = "Members",
             .value = "1,204",
             .subtitle = subtitle,
             .icon = standardIcon(QStyle::SP_DirHomeIcon),
             .accent = StatusColours::Success,
             .valueColour = valueColour.isValid() ? std::optional(valueColour) : std::nullopt});
        card.resize(260, card.sizeHint().height());
        card.show();
        QVERIFY(QTest::qWaitForWindowExposed(&card));

        QCOMPARE(visibleLabelTexts(&card), texts);
        QLabel* value = labelWithText(&card, "1,204");
        QVERIFY(value);
        // The value uses a larger pixel size than its label.
        QVERIFY(value->font().pixelSize() > labelWithText(&card, "Members")->font().pixelSize());
        // `other` counts the colour that must not appear: Failure when the default is expected,
        // and the default when Failure is expected.
        const int other = pixelsOf(value, shownColour == QColor(0xECEFF1) ? StatusColours::Failure
                                                                          : QColor(0xECEFF1));
        // At least 10 exact-colour pixels prove that glyph interiors were drawn in the colour, not
        // just a few stray edge pixels.
        QVERIFY2(pixelsOf(value, shownColour) >= 10, "the value is not drawn in its colour");
        QCOMPARE(other, 0);
    }

    void sectionHeaderButtonRunsTheAction()
    {
        int runs = 0;
        SectionHeader header("Recent claims", "View all", [&runs] { ++runs; });
        header.resize(600, header.sizeHint().height());
        header.show();
        QVERIFY(QTest::qWaitForWindowExposed(&header));

        const auto buttons = header.findChildren<QPushButton*>();
        // Exactly one push button, which carries the action.
        QCOMPARE(buttons.size(), 1);
        QPushButton* button = buttons.first();
        QCOMPARE(button->text(), QStringLiteral("View all"));
        QCOMPARE(button->accessibleName(), QStringLiteral("View all"));
        // The button's text is not a QLabel, so only the title is listed.
        QCOMPARE(visibleLabelTexts(&header), QStringList{"Recent claims"});
        // The button sits to the right of the title.
        QVERIFY(button->geometry().left() >
                labelWithText(&header, "Recent claims")->geometry().left());
        // Exact Success-coloured pixels in the button show its text is green.
        QVERIFY(pixelsOf(button, StatusColours::Success) > 0);  // the green text

        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(runs, 1);
    }

    // Items share a line by weight while every one gets its minimum width, else
    // they wrap to the next choice of items per line; the height follows.
    void columnsLayoutWrapsWhenItemsDoNotFit_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("perLine");
        QTest::newRow("wide: four in a line") << 1000 << 4;
        // 4*200 + 3*10 = 830: four minimum widths plus three 10 px gaps fit exactly.
        QTest::newRow("just wide enough for four") << 4 * 200 + 3 * 10 << 4;
        // At 829 four no longer fit, so the next choice, 2, is used; two per line need only 410.
        QTest::newRow("one pixel short: two per line") << 4 * 200 + 3 * 10 - 1 << 2;
        // 300 is below the 410 that two per line need, so each item gets a line of its own.
        QTest::newRow("narrow: one per line") << 300 << 1;
    }
    void columnsLayoutWrapsWhenItemsDoNotFit()
    {
        QFETCH(int, width);
        QFETCH(int, perLine);
        QWidget host;
        // Choices of four or two per line, with 10 px spacing both between items and between
        // lines.
        auto* layout = new ColumnsLayout({4, 2}, &host, 10);
        QList<QWidget*> items;
        for (int i = 0; i < 4; ++i) {
            auto* item = new QWidget;
            // Heights are 50, 60, 70 and 80, so the last item on each line is its tallest.
            item->setMinimumSize(200, 50 + 10 * i);  // the tallest sets its line's height
            layout->addWidget(item);
            items << item;
        }
        QCOMPARE(layout->perLine(width), perLine);
        layout->setGeometry(QRect(0, 0, width, layout->heightForWidth(width)));
        // Gives 1, 2 or 4 lines for 4, 2 or 1 per line.
        const int lines = 4 / perLine;
        int expectedHeight = 0;
        for (int line = 0; line < lines; ++line)
            expectedHeight += 50 + 10 * (line * perLine + perLine - 1);
        expectedHeight += (lines - 1) * 10;
        QCOMPARE(layout->heightForWidth(width), expectedHeight);
        for (int i = 0; i < 4; ++i) {
            const QRect g = items[i]->geometry();
            QVERIFY(g.width() >= 200);
            // Only items on the first line start at the top.
            QCOMPARE(g.top() == 0, i < perLine);  // the first line holds perLine items
            // `QRect::right()` is left + width − 1, so this keeps each item within the layout's
            // width.
            QVERIFY(g.right() < width);
        }
        // The minimum is one item per line wide but not one column tall: a
        // wide layout must not be held at the height of a narrow one.
        QCOMPARE(layout->minimumSize(), QSize(200, 80));
    }

    void columnsLayoutSharesALineByWeight()
    {
        QWidget host;
        // Choices of two or one per line, with 20 px spacing.
        auto* layout = new ColumnsLayout({2, 1}, &host, 20);
        auto* narrow = new QWidget;
        auto* wide = new QWidget;
        layout->addWeighted(narrow, 2);
        layout->addWeighted(wide, 3);
        // 520 − 20 = 500 is shared 2:3, giving 200 and 300; the wide item starts at 200 + 20 =
        // 220.
        layout->setGeometry(QRect(0, 0, 520, 100));
        QCOMPARE(narrow->width(), 200);
        QCOMPARE(wide->width(), 300);
        QCOMPARE(wide->x(), 220);
        // At 2:3 the narrow item would get only 200 px, below its new minimum of 260, so the
        // layout drops to one item per line.
        narrow->setMinimumWidth(260);  // no longer fits beside: one above the other
        layout->setGeometry(QRect(0, 0, 520, 300));
        // With one per line, each item takes the full 520.
        QCOMPARE(narrow->width(), 520);
        QVERIFY(wide->y() > narrow->y());
    }

    void pageHeaderPlacesItsActionsAtTheRight_data()
    {
        QTest::addColumn<QStringList>("actionTexts");
        QTest::newRow("no actions") << QStringList{};
        QTest::newRow("one action") << QStringList{"Register member"};
        QTest::newRow("three actions") << QStringList{"Export", "Print", "Register member"};
    }

    void pageHeaderPlacesItsActionsAtTheRight()
    {
        QFETCH(QStringList, actionTexts);
        QList<QWidget*> actions;
        // The buttons are created without a parent; the header must adopt them, as the
        // `parentWidget` check below verifies.
        for (const QString& text : actionTexts)
            actions << new QPushButton(text);
        AppPageHeader header("Members", "Everyone registered in the scheme", actions);
        header.resize(1000, header.sizeHint().height());
        header.show();
        QVERIFY(QTest::qWaitForWindowExposed(&header));

        QStringList texts{"Members", "Everyone registered in the scheme"};
        texts.sort();
        // Button texts are not labels, so only the title and subtitle are listed.
        QCOMPARE(visibleLabelTexts(&header), texts);
        QLabel* title = labelWithText(&header, "Members");
        // The title is 28 px and bold, and is drawn in the 0xECEFF1 text colour.
        QCOMPARE(title->font().pixelSize(), 28);
        QCOMPARE(title->font().weight(), QFont::Bold);
        QVERIFY(pixelsOf(title, QColor(0xECEFF1)) > 0);

        QCOMPARE(header.actions(), actions);
        for (qsizetype i = 0; i < actions.size(); ++i) {
            QWidget* action = actions.at(i);
            QCOMPARE(action->parentWidget(), &header);
            QVERIFY(action->isVisible());
            // Every action lies in the right half of the 1000 px header.
            QVERIFY(action->geometry().left() > header.width() / 2);
            if (i > 0)
                QCOMPARE(action->geometry().left() - actions.at(i - 1)->geometry().right() - 1, 8);
        }
        if (!actions.isEmpty())
            QVERIFY(header.width() - actions.last()->geometry().right() <= 40);
    }

    void textBoxReportsEveryEditAndMasksWhenObscured_data()
    {
        QTest::addColumn<bool>("obscure");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << false << "abc";
        // When obscured, the box shows one mask character for each of the three typed characters.
        QTest::newRow("obscured") << true << QString(3, QChar(0x2022));
    }

    void textBoxReportsEveryEditAndMasksWhenObscured()
    {
        QFETCH(bool, obscure);
        QFETCH(QString, shown);

        QStringList edits;
        // The callback records the full text after every edit.
        AppTextBox box("Password", obscure, [&edits](const QString& text) { edits << text; });
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        QCOMPARE(box.accessibleName(), QStringLiteral("Password"));
        // The label doubles as the placeholder and the accessible name.
        QCOMPARE(box.placeholderText(), QStringLiteral("Password"));

        box.setFocus();
        QTest::keyClicks(&box, "abc");
        QTest::keyClick(&box, Qt::Key_Backspace);
        QTest::keyClicks(&box, "c");
        // "a", "ab", "abc", then Backspace gives "ab", then "c" gives "abc": five calls, deletions
        // included.
        QCOMPARE(edits, (QStringList{"a", "ab", "abc", "ab", "abc"}));
        QCOMPARE(box.text(), QStringLiteral("abc"));
        // `text()` stays unmasked; `displayText()` is what is painted.
        QCOMPARE(box.displayText(), shown);
    }

    void infoBarTakesTheSeverityColourAndCloses_data()
    {
        QTest::addColumn<InfoBar::Severity>("severity");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("success") << InfoBar::Severity::Success << StatusColours::Success;
        QTest::newRow("information")
            << InfoBar::Severity::Information << StatusColours::Information;
        QTest::newRow("warning") << InfoBar::Severity::Warning << StatusColours::Warning;
        // The Error severity maps to the Failure colour.
        QTest::newRow("error") << InfoBar::Severity::Error << StatusColours::Failure;
    }

    void infoBarTakesTheSeverityColourAndCloses()
    {
        QFETCH(InfoBar::Severity, severity);
        QFETCH(QColor, colour);

        QWidget page;
        auto* layout = new QVBoxLayout(&page);
        auto* bar = new InfoBar(&page);
        layout->addWidget(bar);
        page.resize(600, 120);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        // The bar stays hidden until something is reported, even though its page is shown.
        QVERIFY(!bar->isVisible());  // nothing to report yet

        // Shows the title, message and severity in one call and makes the bar visible.
        bar->show("Saved", "Member KV-2024-0001 was registered.", severity);
        QVERIFY(bar->isVisible());
        QCOMPARE(bar->colour(), colour);
        QCOMPARE(visibleLabelTexts(bar),
                 (QStringList{"Member KV-2024-0001 was registered.", "Saved"}));
        // x = 2 at mid-height lies in the leading stripe, which must be exactly the severity
        // colour.
        QCOMPARE(bar->grab().toImage().pixelColor(2, bar->height() / 2),
                 colour);  // the leading stripe

        const auto buttons = bar->findChildren<QToolButton*>();
        QCOMPARE(buttons.size(), 1);
        QCOMPARE(buttons.first()->accessibleName(), QStringLiteral("Close"));
        // The spy is attached before the click so it catches the `closed` emission.
        QSignalSpy closed(bar, &InfoBar::closed);
        QTest::mouseClick(buttons.first(), Qt::LeftButton);
        QVERIFY(!bar->isVisible());
        // Clicking close hides the bar and emits `closed` exactly once.
        QCOMPARE(closed.count(), 1);
    }

    // A body shows one of loading, its error or a named page, and says which.
    void bodyStackShowsOneStateAtATime()
    {
        // The argument is the object name of the built-in error label.
        BodyStack body(QStringLiteral("bodyError"));
        auto* table = new QLabel(QStringLiteral("rows"));
        auto* empty = new QLabel(QStringLiteral("none"));
        body.addPage(QStringLiteral("table"), table);
        body.addPage(QStringLiteral("empty"), empty);
        body.show();
        // A new body starts in "loading" before any page is chosen.
        QCOMPARE(body.state(), QStringLiteral("loading"));
        body.showError(QStringLiteral("Error: disk I/O error"));
        QCOMPARE(body.state(), QStringLiteral("error"));
        QCOMPARE(body.errorText(), QStringLiteral("Error: disk I/O error"));
        QVERIFY(body.errorLabel()->isVisible());
        body.showPage(QStringLiteral("empty"));
        QCOMPARE(body.state(), QStringLiteral("empty"));
        QVERIFY(empty->isVisible() && !table->isVisible());
        // Switching to a page clears the error text.
        QCOMPARE(body.errorText(), QString());
        body.showPage(QStringLiteral("table"));
        QVERIFY(table->isVisible());
        body.showLoading();
        QCOMPARE(body.state(), QStringLiteral("loading"));
    }

    // A body that says its failure on its own widget: the text reaches that
    // widget, and is reported only while the failure is on show.
    void bodyStackSaysItsErrorOnItsOwnPage()
    {
        auto* bar = new InfoBar;
        bar->setObjectName(QStringLiteral("reportError"));
        // This constructor takes a widget and a callback instead of building an error label; the
        // callback here puts the text into the bar.
        BodyStack body(bar, [bar](const QString& text) {
            bar->show(QString(), text, InfoBar::Severity::Error);
        });
        body.addPage(QStringLiteral("table"), new QLabel(QStringLiteral("rows")));
        body.show();
        // With an external reporter there is no built-in error label.
        QVERIFY(!body.errorLabel());
        QVERIFY(!bar->isVisible());
        body.showError(QStringLiteral("no such table: audit_logs"));
        QCOMPARE(body.state(), QStringLiteral("error"));
        QVERIFY(bar->isVisible());
        QCOMPARE(bar->message(), QStringLiteral("no such table: audit_logs"));
        QCOMPARE(body.errorText(), QStringLiteral("no such table: audit_logs"));
        body.showPage(QStringLiteral("table"));
        // Leaving the error state clears `errorText()`; the bar is not checked here.
        QCOMPARE(body.errorText(), QString());
    }

    // Names, figures and error texts come from stored data: a name that looks
    // like markup shows as typed, angle brackets included.
    void storedTextShowsAsTyped_data()
    {
        QTest::addColumn<TextPart>("part");
        QTest::newRow("page title") << TextPart::PageTitle;
        QTest::newRow("page subtitle") << TextPart::PageSubtitle;
        QTest::newRow("section title") << TextPart::SectionTitle;
        QTest::newRow("card value") << TextPart::CardValue;
        QTest::newRow("card label") << TextPart::CardLabel;
        QTest::newRow("card subtitle") << TextPart::CardSubtitle;
        QTest::newRow("bar title") << TextPart::BarTitle;
        QTest::newRow("bar message") << TextPart::BarMessage;
        QTest::newRow("body error") << TextPart::BodyError;
    }
    void storedTextShowsAsTyped()
    {
        QFETCH(TextPart, part);
        // Eight characters of markup; rendered as rich text, only a bold "x" would show.
        const QString markup = QStringLiteral("<b>x</b>");
        // The widget is owned by the unique_ptr and destroyed when the test row ends.
        auto [widget, name] = componentWith(part, markup);
        widget->show();
        // Found by the object name that `componentWith` returned for this part.
        auto* label = widget->findChild<QLabel*>(name);
        QVERIFY(label);
        QVERIFY(label->isVisible());
        QCOMPARE(label->text(), markup);
        // Read as markup, only a bold "x" would take room; as typed, all eight characters do.
        QVERIFY2(label->sizeHint().width() >= label->fontMetrics().horizontalAdvance(markup),
                 qPrintable(QString::number(label->sizeHint().width())));
    }

    void gallery()
    {
        // Lays out every component at once under the theme and saves a screenshot of the page.
        QWidget page;
        page.setObjectName("page");
        // Filling the background with the palette keeps the screenshot from showing through to a
        // blank window.
        page.setAutoFillBackground(true);
        auto* layout = new QVBoxLayout(&page);
        // No side margins, so the header spans the full width; the body below gets its own 24 px
        // sides.
        layout->setContentsMargins(0, 0, 0, 24);
        layout->setSpacing(16);

        auto* primary = new QPushButton("Register member");
        primary->setProperty("primary", true);
        layout->addWidget(new AppPageHeader("Dashboard", "Scheme overview for this month",
                                            {new QPushButton("Export"), primary}));

        auto* body = new QVBoxLayout;
        body->setContentsMargins(24, 0, 24, 0);
        body->setSpacing(16);
        layout->addLayout(body);

        auto* cards = new QHBoxLayout;
        cards->setSpacing(16);
        // An empty `onTap` still makes this card clickable, unlike the next two.
        cards->addWidget(new StatCard({.label = "Active members",
                                       .value = "1,204",
                                       .subtitle = "32 joined this month",
                                       .icon = standardIcon(QStyle::SP_DirHomeIcon),
                                       .accent = StatusColours::Success,
                                       .onTap = [] {}}));
        cards->addWidget(new StatCard({.label = "Pending claims",
                                       .value = "38",
                                       .icon = standardIcon(QStyle::SP_FileIcon),
                                       .accent = StatusColours::Warning,
                                       .valueColour = StatusColours::Warning}));
        // The positional constructor: label, value, icon and accent.
        cards->addWidget(new StatCard("Contributions (UGX)", "48,250,000",
                                      standardIcon(QStyle::SP_DriveHDIcon),
                                      StatusColours::Information));
        body->addLayout(cards);

        body->addWidget(new SectionHeader("Recent claims", "View all", [] {}));

        auto* badges = new QGridLayout;
        badges->setHorizontalSpacing(8);
        badges->setVerticalSpacing(8);
        // Six states per row, each ending in lower-case "active", so case handling shows side by
        // side.
        const QStringList claimStates{"APPROVED", "PENDING", "REJECTED",
                                      "QUERIED",  "PAID",    "active"};
        const QStringList memberStates{"ACTIVE", "PENDING",   "GRACE",
                                       "LAPSED", "SUSPENDED", "active"};
        for (int i = 0; i < claimStates.size(); ++i) {
            badges->addWidget(new StatusBadge(claimStates.at(i)), 0, i);
            badges->addWidget(new MemberStatusBadge(memberStates.at(i)), 1, i);
            badges->addWidget(new StatusBadgeSmall(memberStates.at(i)), 2, i);
        }
        // A stretch after the last column keeps the badges packed to the left.
        badges->setColumnStretch(claimStates.size(), 1);
        body->addLayout(badges);

        auto* boxes = new QHBoxLayout;
        boxes->setSpacing(12);
        auto* search = new AppTextBox("Search members");
        search->setLeadingIcon(standardIcon(QStyle::SP_FileDialogContentsView));
        auto* password = new AppTextBox("Password", true);
        password->setText("secret");
        auto* name = new AppTextBox("Full name");
        name->setText("Nakato Sarah");
        boxes->addWidget(search);
        boxes->addWidget(password);
        boxes->addWidget(name);
        body->addLayout(boxes);

        body->addWidget(new InfoBar("Saved", "Member KV-2024-0001 was registered.",
                                    InfoBar::Severity::Success));
        body->addWidget(new InfoBar("Sync", "The last sync finished 5 minutes ago.",
                                    InfoBar::Severity::Information));
        body->addWidget(new InfoBar("Waiting period", "Cover starts after 90 days.",
                                    InfoBar::Severity::Warning));
        body->addWidget(
            new InfoBar("Failed to save", "The database is locked.", InfoBar::Severity::Error));
        body->addStretch();

        // The height comes from the size hint, so every component gets its preferred height.
        page.resize(960, page.sizeHint().height());
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        const QString path = test::saveScreen(&page, "components");
        const QImage saved(path);
        // The saved image is in device pixels, hence the multiplication by `devicePixelRatio`.
        QCOMPARE(saved.size(), page.size() * page.devicePixelRatio());
    }

    // A dialog taller than the screen scrolls its fields and keeps itself,
    // its buttons included, on the screen; a short one is not stretched.
    void aFormFitsTheScreen_data()
    {
        QTest::addColumn<int>("fields");
        QTest::addColumn<bool>("scrolls");
        QTest::newRow("three fields") << 3 << false;
        QTest::newRow("forty fields") << 40 << true;
    }
    void aFormFitsTheScreen()
    {
        QFETCH(int, fields);
        QFETCH(bool, scrolls);
        TallForm form(fields);
        form.move(40, 300);  // placed low, as over a window's lower half
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // The available geometry leaves out the screen areas that windows may not use.
        const QRect room = form.screen()->availableGeometry();
        // QTRY retries until the form has settled on screen; on failure the message prints the
        // frame's geometry.
        QTRY_VERIFY2(room.contains(form.frameGeometry()),
                     qPrintable(QStringLiteral("%1,%2 %3x%4")
                                    .arg(form.frameGeometry().x())
                                    .arg(form.frameGeometry().y())
                                    .arg(form.frameGeometry().width())
                                    .arg(form.frameGeometry().height())));
        // The Save button's rectangle, mapped into the form's coordinates.
        const QRect save(form.save->mapTo(&form, QPoint(0, 0)), form.save->size());
        QVERIFY(form.rect().contains(save));
        // A vertical scroll range above zero means the fields overflow the visible area.
        QScrollBar* bar = form.findChild<QScrollArea*>()->verticalScrollBar();
        QCOMPARE(bar->maximum() > 0, scrolls);
        if (!scrolls)
            QCOMPARE(form.height(), form.sizeHint().height());
    }

    // Enter presses the main button from a plain field and from a date field
    // with the focus, never opens the calendar, and leaves alone a field with
    // an Enter action of its own.
    void enterPressesTheMainButton()
    {
        TallForm form(2);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        auto* first = form.findChild<AppTextBox*>("field0");
        first->setFocus();
        // Return in a plain field presses Save.
        QTest::keyClick(first, Qt::Key_Return);
        QCOMPARE(form.saves, 1);
        form.lookUpBox->setFocus();
        QTest::keyClick(form.lookUpBox, Qt::Key_Return);
        QCOMPARE(form.lookUps, 1);
        // The lookup box handles its own Enter, and Save is not pressed.
        QCOMPARE(form.saves, 1);
        form.date->setFocus();
        // Keypad Enter on the focused date field presses Save instead of opening the picker.
        QTest::keyClick(form.date, Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(form.saves, 2);
        // No picker dialog was created by Enter.
        QVERIFY(!form.findChild<QDialog*>("datePicker"));
        // Space, the key that activates a focused button, opens it.
        QTest::keyClick(form.date, Qt::Key_Space);
        // Space opens the picker; QTRY waits for the dialog to appear as a child of the form.
        QTRY_VERIFY(form.findChild<QDialog*>("datePicker"));
        form.save->setEnabled(false);
        first->setFocus();
        QTest::keyClick(first, Qt::Key_Return);
        // With Save disabled, Enter does nothing, and the count stays at 2.
        QCOMPARE(form.saves, 2);
    }

    // The calendar's weekday names read against their background (they were
    // dark on dark), weekends too.
    void theCalendarsWeekdaysAreReadable()
    {
        DateField field(QStringLiteral("Pick"), QStringLiteral("Date Paid"));
        field.show();
        // The click opens the picker, and the calendar is found among the field's descendants.
        QTest::mouseClick(&field, Qt::LeftButton);
        auto* calendar = field.findChild<QCalendarWidget*>();
        QVERIFY(calendar);
        const auto luminance = [](const QColor& c) {
            const auto channel = [](double v) {
                v /= 255.0;
                // Linearises an sRGB channel in 0..1 for the relative-luminance formula.
                return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
            };
            return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) +
                   0.0722 * channel(c.blue());
        };
        const auto contrast = [&](const QColor& a, const QColor& b) {
            const double la = luminance(a), lb = luminance(b);
            // Contrast ratio from 1 to 21; white on black gives (1 + 0.05)/(0 + 0.05) = 21, and
            // the test requires at least 4.5.
            return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
        };
        const QTextCharFormat header = calendar->headerTextFormat();
        // Weekend names are checked against the same header background, since they share the
        // header row.
        const QColor background = header.background().color();
        QVERIFY(contrast(header.foreground().color(), background) >= 4.5);
        for (Qt::DayOfWeek day : {Qt::Saturday, Qt::Sunday})
            QVERIFY(contrast(calendar->weekdayTextFormat(day).foreground().color(), background) >=
                    4.5);
    }

    // The line under an amount box says what will be stored as it is typed.
    void anAmountEchoSaysWhatWillBeStored()
    {
        QWidget holder;
        auto* col = new QVBoxLayout(&holder);
        auto* box = new AppTextBox(QStringLiteral("Amount"), false, {}, &holder);
        box->setObjectName(QStringLiteral("amount"));
        col->addWidget(box);
        col->addWidget(new QLabel(QStringLiteral("after"), &holder));
        AmountEcho* echo = AmountEcho::under(box, [](const QString& t) -> std::optional<double> {
            bool ok = false;
            const double v = t.toDouble(&ok);
            return ok ? std::optional<double>(v) : std::nullopt;
        });
        holder.show();
        // The echo is inserted directly under the box, at index 1, ahead of the "after" label.
        QCOMPARE(col->indexOf(echo), 1);
        // Hidden while the box is empty.
        QVERIFY(!echo->isVisible());
        QTest::keyClicks(box, "30000");
        QVERIFY(echo->isVisible());
        // A whole amount gets thousands separators and no decimals.
        QCOMPARE(echo->text(), QStringLiteral("= UGX 30,000"));
        box->setText(QStringLiteral("1250000.5"));
        // A fractional amount is shown with two decimals: 1250000.5 becomes "1,250,000.50".
        QCOMPARE(echo->text(), QStringLiteral("= UGX 1,250,000.50"));
        box->setText(QStringLiteral("30,000"));
        QCOMPARE(echo->text(), QStringLiteral("Not a number"));
        // When parsing fails, the echo's text also becomes the box's accessible description.
        QCOMPARE(box->accessibleDescription(), QStringLiteral("Not a number"));
        box->clear();
        // Clearing the box hides the echo again.
        QVERIFY(!echo->isVisible());
    }
};

// `QTEST_MAIN` creates the QApplication the widgets need; the moc include is required because the
// Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(TstComponents)
#include "tst_components.moc"
