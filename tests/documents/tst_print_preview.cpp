// The print step: the real QPrintPreviewDialog with its real QPrinter, driven
// without exec(). Each test hands printDocument a runner that shows the
// dialog, acts on it as a user would and closes it.
#include "core/app_error.h"
#include "pdf_probe.h"
#include "screens.h"
#include "ui/components/print_preview.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace kavu;
using namespace kavu::test;

namespace {

// Builds welcome-card inputs with `dependants` entries and `facilities` entries. Each entry is
// numbered from 1, so card(1, 40) ends its facility list with "Bwera Hospital 40 (Kasese)". With 0
// and 0 both lists stay empty.
WelcomeCardInputs card(int dependants, int facilities)
{
    WelcomeCardInputs in;
    in.memberId = QStringLiteral("KAVU-2026-0001");
    in.fullName = QStringLiteral("Birungi Alice");
    in.district = QStringLiteral("Kasese");
    in.tier = QStringLiteral("PLUS_1");
    in.coverStart = QStringLiteral("1 Feb 2026");
    in.coverEnd = QStringLiteral("1 Feb 2027");
    in.illnessClaimsFrom = QStringLiteral("3 Mar 2026");
    in.bereavementCoverFrom = QStringLiteral("31 Jul 2026");
    in.annualContribution = QStringLiteral("UGX 211,500");
    in.beneficiaryName = QStringLiteral("Not provided");
    in.beneficiaryPhone = QStringLiteral("Not provided");
    in.beneficiaryRelationship = QStringLiteral("Not provided");
    for (int i = 1; i <= dependants; ++i)
        in.dependants << QStringLiteral("Masika Alice %1 (CHILD)").arg(i);
    for (int i = 1; i <= facilities; ++i)
        in.facilities << QStringLiteral("Bwera Hospital %1 (Kasese)").arg(i);
    in.generatedOn = QDate(2026, 2, 1);
    return in;
}

// The receipt number here is what the preview title "Receipt RCP-2026-00001" and the suggested PDF
// name are checked against.
ReceiptInputs receipt()
{
    ReceiptInputs in;
    in.amount = QStringLiteral("UGX 211,500");
    in.coverFrom = QStringLiteral("1 Feb 2026");
    in.coverTo = QStringLiteral("1 Feb 2027");
    in.datePaid = QStringLiteral("1 Feb 2026");
    in.memberId = QStringLiteral("KAVU-2026-0001");
    in.memberName = QStringLiteral("Birungi Alice");
    in.paymentMethod = QStringLiteral("CASH");
    in.periodCovered = QStringLiteral("2026");
    in.receiptNumber = QStringLiteral("RCP-2026-00001");
    in.recordedBy = QStringLiteral("Scheme Officer");
    in.tier = QStringLiteral("PLUS_1");
    in.generatedOn = QDate(2026, 2, 1);
    return in;
}

// Gives the first preview widget inside the dialog, or nullptr. Callers dereference it only after
// showPreview has succeeded.
QPrintPreviewWidget* previewOf(QDialog& dialog)
{
    return dialog.findChild<QPrintPreviewWidget*>();
}

// Shows the dialog and waits until the preview holds its pages.
bool showPreview(QDialog& dialog)
{
    dialog.show();
    QPrintPreviewWidget* preview = previewOf(dialog);
    // qWaitFor keeps processing events until the preview has laid out at least one page, or until
    // its default timeout runs out. A missing preview widget or a timeout gives false.
    return preview && QTest::qWaitFor([preview] { return preview->pageCount() > 0; });
}

// Opens the Save as PDF chooser by triggering the action whose object name is kSaveAsPdfAction. It
// then waits until a visible QFileDialog child of the preview appears. The result is nullptr when
// there is no such action or no chooser shows in time.
QFileDialog* openFileChooser(QDialog& dialog)
{
    auto* save = dialog.findChild<QAction*>(kSaveAsPdfAction);
    if (!save)
        return nullptr;
    save->trigger();
    QFileDialog* chooser = nullptr;
    const bool open = QTest::qWaitFor([&] {
        chooser = dialog.findChild<QFileDialog*>();
        return chooser && chooser->isVisible();
    });
    return open ? chooser : nullptr;
}

}  // namespace

// Every test writes its PDFs into m_dir, one temporary directory shared by all the tests of a run.
class TstPrintPreview : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // Rows trace page counts and sizes. An empty card fits one A4 page, one dependant with 40
    // facilities needs two A4 pages, and a receipt is one A5 page.
    void previewShowsTheDocument_data()
    {
        QTest::addColumn<bool>("isReceipt");
        QTest::addColumn<int>("dependants");
        QTest::addColumn<int>("facilities");
        QTest::addColumn<int>("pages");
        QTest::addColumn<int>("pageSize");
        QTest::addColumn<QString>("title");
        QTest::newRow("welcome card")
            << false << 0 << 0 << 1 << int(QPageSize::A4) << "Welcome Card KAVU-2026-0001";
        QTest::newRow("long welcome card")
            << false << 1 << 40 << 2 << int(QPageSize::A4) << "Welcome Card KAVU-2026-0001";
        QTest::newRow("receipt") << true << 0 << 0 << 1 << int(QPageSize::A5)
                                 << "Receipt RCP-2026-00001";
    }
    void previewShowsTheDocument()
    {
        QFETCH(bool, isReceipt);
        QFETCH(int, dependants);
        QFETCH(int, facilities);
        QFETCH(int, pages);
        QFETCH(int, pageSize);
        QFETCH(QString, title);

        bool shown = false;
        int pageCount = 0;
        QString windowTitle;
        QString jobName;
        QPageSize::PageSizeId size = QPageSize::Custom;
        QPrinter::OutputFormat format = QPrinter::NativeFormat;
        // The runner only records what it sees; the comparisons run after printing returns. The
        // recorded values keep their defaults when the dialog never shows, so those checks fail
        // with readable values.
        const DialogRunner look = [&](QDialog& dialog) {
            shown = showPreview(dialog);
            // previewOf is dereferenced only when shown is true, because the widget may be absent
            // otherwise.
            pageCount = shown ? previewOf(dialog)->pageCount() : 0;
            windowTitle = dialog.windowTitle();
            // The cast relies on printDocument handing the runner a QPrintPreviewDialog.
            QPrinter* printer = static_cast<QPrintPreviewDialog&>(dialog).printer();
            jobName = printer->docName();
            size = printer->pageLayout().pageSize().id();
            format = printer->outputFormat();
            // The screenshot name comes from the data tag with spaces replaced. "long welcome
            // card" becomes "print_preview_long_welcome_card".
            if (shown)
                saveScreen(&dialog, QStringLiteral("print_preview_") +
                                        QString::fromLatin1(QTest::currentDataTag())
                                            .replace(QLatin1Char(' '), QLatin1Char('_')));
            dialog.reject();  // closed without printing: not a failure
        };
        if (isReceipt)
            printContributionReceipt(nullptr, receipt(), look);
        else
            printMemberWelcomeCard(nullptr, card(dependants, facilities), look);

        QVERIFY(shown);
        QCOMPARE(pageCount, pages);
        QCOMPARE(windowTitle, title);
        QCOMPARE(jobName, QStringLiteral("Document"));
        QCOMPARE(int(size), pageSize);
        // PDF output is expected only on a machine with no installed printer. Where printers
        // exist, the format depends on the machine and is not checked.
        if (QPrinterInfo::availablePrinters().isEmpty())
            QCOMPARE(format, QPrinter::PdfFormat);
    }

    // Printing from the preview paints the same document onto the printer.
    void printingFromThePreview()
    {
        // printingFromThePreview uses card(1, 40) for its content: the two-page card, so printing
        // must carry both pages.
        const QString path = m_dir.filePath(QStringLiteral("printed.pdf"));
        bool shown = false;
        printMemberWelcomeCard(nullptr, card(1, 40), [&](QDialog& dialog) {
            shown = showPreview(dialog);
            QPrinter* printer = static_cast<QPrintPreviewDialog&>(dialog).printer();
            // This machine may have no printer at all; print to a file instead.
            printer->setOutputFormat(QPrinter::PdfFormat);
            printer->setOutputFileName(path);
            // print() paints onto the dialog's own printer, which now writes to `path` rather than
            // to a device.
            previewOf(dialog)->print();
            dialog.accept();
        });
        QVERIFY(shown);
        // Two pages match the preview's count for the same card in previewShowsTheDocument.
        const QList<QSizeF> pages = pdfPageSizes(path);
        QCOMPARE(pages.size(), 2);
        const QString text = pdfText(path).simplified();
        QVERIFY(text.contains(QStringLiteral("Full Name Birungi Alice")));
        // Finding the fortieth numbered facility shows the list runs on to the last page without
        // losing entries.
        QVERIFY(text.contains(QStringLiteral("40. Bwera Hospital 40 (Kasese)")));
        // layoutFault returns an empty string when the words pass, and otherwise a description
        // that becomes the failure message.
        const QString fault = layoutFault(pdfWords(path), 32);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }

    // Beside the preview's icons: "Print", "Save as PDF" and "Close" with their
    // words, named for screen readers; Close closes the preview.
    void labelledButtonsBesideTheIcons()
    {
        QStringList labels;
        int result = -1;
        // Clicking Close must end the preview as Rejected. The result is read inside the runner
        // while the dialog still exists.
        printMemberWelcomeCard(nullptr, card(1, 2), [&](QDialog& dialog) {
            QVERIFY(showPreview(dialog));
            // Each name must be a QToolButton that shows its text beside the icon. Its accessible
            // name must equal that text, so a screen reader announces the visible word.
            for (const char* name : {"printLabelled", "saveAsPdf", "closePreview"}) {
                auto* button = dialog.findChild<QToolButton*>(QLatin1String(name));
                QVERIFY2(button, name);
                QCOMPARE(button->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
                QCOMPARE(button->accessibleName(), button->text());
                labels << button->text();
            }
            QTest::mouseClick(dialog.findChild<QToolButton*>("closePreview"), Qt::LeftButton);
            result = dialog.result();
        });
        QCOMPARE(labels, (QStringList{"Print", "Save as PDF", "Close"}));
        QCOMPARE(result, int(QDialog::Rejected));
    }

    // A printer's resolution is not the PDF writer's; the layout in points is the same.
    void printerResolutionDoesNotChangeTheLayout_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("screen resolution") << int(QPrinter::ScreenResolution);
        QTest::newRow("high resolution") << int(QPrinter::HighResolution);
    }
    // Writes the receipt twice: once through writeReceiptPdf, and once by painting onto a QPrinter
    // in the row's mode. It then compares the two files word by word.
    void printerResolutionDoesNotChangeTheLayout()
    {
        QFETCH(int, mode);
        const QString viaWriter = m_dir.filePath(QStringLiteral("writer.pdf"));
        writeReceiptPdf(viaWriter, receipt());
        // The mode is part of the file name, so the two rows write separate files.
        const QString viaPrinter = m_dir.filePath(QStringLiteral("printer%1.pdf").arg(mode));
        {
            // The braces end the printer's life before its file is read back below.
            QPrinter printer{static_cast<QPrinter::PrinterMode>(mode)};
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(viaPrinter);
            paintReceipt(printer, receipt());
        }
        const PdfLayout expected = pdfWords(viaWriter);
        const PdfLayout actual = pdfWords(viaPrinter);
        QCOMPARE(actual.pages.size(), 1);
        // Equal word counts are checked first so expected.words[i] stays in range in the loop.
        QCOMPARE(actual.words.size(), expected.words.size());
        for (qsizetype i = 0; i < actual.words.size(); ++i) {
            QCOMPARE(actual.words[i].text, expected.words[i].text);
            // Within a point: the glyphs are the same, only rounding differs.
            QVERIFY2(qAbs(actual.words[i].box.left() - expected.words[i].box.left()) < 1.0 &&
                         qAbs(actual.words[i].box.top() - expected.words[i].box.top()) < 1.0,
                     qPrintable(QStringLiteral("%1 at %2,%3 instead of %4,%5")
                                    .arg(actual.words[i].text)
                                    .arg(actual.words[i].box.left())
                                    .arg(actual.words[i].box.top())
                                    .arg(expected.words[i].box.left())
                                    .arg(expected.words[i].box.top())));
        }
    }

    void paintingFailureReachesTheCaller()
    {
        bool closedItself = false;
        try {
            // The painter throws on its first call. printDocument must let the AppError through to
            // this caller, not return, and the preview must hide by itself. The runner waits for
            // that, and the check comes after the catch.
            printDocument(
                nullptr, QStringLiteral("Broken"),
                [](QPagedPaintDevice&) {
                    throw AppError(QStringLiteral("The document could not be painted."));
                },
                [&](QDialog& dialog) {
                    dialog.show();
                    closedItself = QTest::qWaitFor([&] { return !dialog.isVisible(); });
                });
            // Reached only if printDocument returns instead of throwing.
            QFAIL("a failed painting returned normally");
        } catch (const AppError& e) {
            QCOMPARE(e.message(), QStringLiteral("The document could not be painted."));
        }
        QVERIFY(closedItself);
    }

    void savesAsPdfFromThePreview()
    {
        // The space in the chosen name checks that a path with a space is saved as given.
        const QString path = m_dir.filePath(QStringLiteral("saved receipt.pdf"));
        bool shown = false;
        QString suggested;
        bool closed = false;
        int result = -1;
        printContributionReceipt(nullptr, receipt(), [&](QDialog& dialog) {
            shown = showPreview(dialog);
            QFileDialog* chooser = openFileChooser(dialog);
            if (!chooser)
                return;
            suggested = QFileInfo(chooser->selectedFiles().value(0)).fileName();
            chooser->selectFile(path);
            static_cast<QDialog*>(chooser)->accept();  // the Save button
            closed = QTest::qWaitFor([&] { return !dialog.isVisible(); });
            result = dialog.result();
        });
        QVERIFY(shown);
        // The suggested name is the window title "Receipt RCP-2026-00001" with ".pdf" added.
        QCOMPARE(suggested, QStringLiteral("Receipt RCP-2026-00001.pdf"));
        QVERIFY(closed);
        // Saving counts as accepting the preview, unlike Close, which rejects it.
        QCOMPARE(result, int(QDialog::Accepted));
        const QList<QSizeF> pages = pdfPageSizes(path);
        QCOMPARE(pages.size(), 1);
        // A5 is 148 x 210 mm. At 72 points per 25.4 mm that is about 419.5 x 595.3 points, allowed
        // 1.5 points either way.
        QVERIFY(qAbs(pages[0].width() - 419.5) < 1.5 && qAbs(pages[0].height() - 595.3) < 1.5);
        QVERIFY(pdfText(path).contains(QStringLiteral("RCP-2026-00001")));
    }

    // Emitting fileSelected with a folder that does not exist skips the chooser's own checks.
    // Writing must then fail, and the failure must reach the caller as an AppError naming the
    // path, after the preview has closed.
    void saveFailureReachesTheCaller()
    {
        const QString path = m_dir.filePath(QStringLiteral("missing/folder/receipt.pdf"));
        bool closed = false;
        try {
            printContributionReceipt(nullptr, receipt(), [&](QDialog& dialog) {
                // An early return leaves printing to end normally, so the QFAIL below reports it.
                if (!showPreview(dialog))
                    return;
                QFileDialog* chooser = openFileChooser(dialog);
                if (!chooser)
                    return;
                // As if the folder vanished between choosing and writing.
                Q_EMIT chooser->fileSelected(path);
                closed = QTest::qWaitFor([&] { return !dialog.isVisible(); });
            });
            QFAIL("saving into a missing folder returned normally");
        } catch (const AppError& e) {
            QVERIFY2(e.message().contains(path), qPrintable(e.message()));
        }
        QVERIFY(closed);
    }
};

// QTEST_MAIN supplies main with the application object that the widgets and dialogs need.
QTEST_MAIN(TstPrintPreview)
#include "tst_print_preview.moc"
