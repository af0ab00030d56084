/*
 * Opens a QPrintPreviewDialog for a DocumentPainter and adds labelled Print, Save as PDF and Close
 * actions to its tool bar. printDocument sets up the printer, falling back to PDF output when no
 * printer is installed. It then sizes the dialog, connects paintRequested to the painter and hands
 * the dialog to a DialogRunner. Painting and saving both run inside Qt signal handlers, so their
 * exceptions go to one FailureSink: it keeps the first, queues the dialog's rejection, and lets
 * printDocument rethrow once the runner returns. The welcome card and receipt functions only
 * choose a title and a painter.
 */
#include "ui/components/print_preview.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>

namespace kavu {

namespace {

using FailureSink = std::function<void(std::exception_ptr)>;

// The title as a file name in the Documents folder, without the characters
// that Windows refuses in file names.
QString suggestedPdfPath(const QString& title)
{
    // Each run of slashes, backslashes, colons, stars, question marks, quotes, angle brackets,
    // bars or control characters becomes one dash. For example, "Receipt 12/3" becomes "Receipt
    // 12-3".
    static const QRegularExpression unsafe(QStringLiteral(R"([\\/:*?"<>|\x00-\x1f]+)"));
    QString name = title;
    name.replace(unsafe, QStringLiteral("-"));
    name = name.trimmed();
    // An empty or blank title falls back to the job name, so the suggested file is never just
    // ".pdf".
    if (name.isEmpty())
        name = kDocumentJobName;
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QDir(folder).filePath(name + QStringLiteral(".pdf"));
}

// A "Save as PDF" action beside the preview's own buttons: saving works the
// same way on every platform and with or without printers.
void addSaveAsPdf(QPrintPreviewDialog& dialog, const QString& title, const DocumentPainter& paint,
                  const FailureSink& fail)
{
    // Without a tool bar nothing is added, and the dialog keeps only its own controls.
    auto* toolbar = dialog.findChild<QToolBar*>();
    if (!toolbar)
        return;
    // The preview's own print action is an icon among many: a labelled
    // "Print" beside the others does the same.
    QAction* builtInPrint = nullptr;
    // Matched by visible text with mnemonic ampersands removed; the last match wins. When no
    // action reads "Print", no labelled Print is added.
    for (QAction* a : toolbar->actions()) {
        if (a->text().remove(QLatin1Char('&')) == QLatin1String("Print"))
            builtInPrint = a;
    }
    toolbar->addSeparator();
    const auto labelled = [toolbar](QAction* action, const QString& name) {
        action->setObjectName(name);
        action->setToolTip(action->text());
        if (auto* button = qobject_cast<QToolButton*>(toolbar->widgetForAction(action))) {
            button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
            button->setObjectName(name);
            button->setAccessibleName(action->text());
        }
    };
    if (builtInPrint) {
        QAction* print = toolbar->addAction(builtInPrint->icon(), QObject::tr("Print"));
        // Forwarding to the built-in action keeps Qt's own print path, including the PDF output
        // that printDocument may have set.
        QObject::connect(print, &QAction::triggered, builtInPrint, &QAction::trigger);
        labelled(print, QStringLiteral("printLabelled"));
    }
    const QString text = QObject::tr("Save as PDF");
    QAction* save =
        toolbar->addAction(dialog.style()->standardIcon(QStyle::SP_DialogSaveButton), text);
    labelled(save, kSaveAsPdfAction);
    QAction* close = toolbar->addAction(dialog.style()->standardIcon(QStyle::SP_DialogCloseButton),
                                        QObject::tr("Close"));
    QObject::connect(close, &QAction::triggered, &dialog, &QDialog::reject);
    labelled(close, QStringLiteral("closePreview"));
    // The dialog is captured by reference; this holds because the connection's context object is
    // the dialog. paint and fail are copies, so they outlive the setup call.
    QObject::connect(save, &QAction::triggered, &dialog, [&dialog, title, paint, fail, text] {
        // A non-blocking file chooser, a child of the preview, deleted when it closes.
        auto* chooser = new QFileDialog(&dialog, text, suggestedPdfPath(title),
                                        QObject::tr("PDF files (*.pdf)"));
        chooser->setAcceptMode(QFileDialog::AcceptSave);
        chooser->setDefaultSuffix(QStringLiteral("pdf"));
        chooser->setAttribute(Qt::WA_DeleteOnClose);
        QObject::connect(chooser, &QFileDialog::fileSelected, &dialog,
                         [&dialog, paint, fail](const QString& path) {
                             try {
                                 // writePdf paints a fresh file from paint rather than from the
                                 // previewed printer. On success the preview is accepted and
                                 // closes; on failure the sink rejects it.
                                 writePdf(path, paint);
                                 dialog.accept();
                             } catch (...) {
                                 fail(std::current_exception());
                             }
                         });
        chooser->open();
    });
}

}  // namespace

void runModal(QDialog& dialog)
{
    dialog.exec();
}

void printDocument(QWidget* parent, const QString& title, const DocumentPainter& paint,
                   const DialogRunner& run)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(kDocumentJobName);
    // Checked once, when the preview opens.
    if (QPrinterInfo::availablePrinters().isEmpty()) {
        // Nothing to print on: printing from the preview writes a PDF file.
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(suggestedPdfPath(title));
    }

    QPrintPreviewDialog dialog(&printer, parent);
    dialog.setWindowTitle(title);
    // Room for a whole page and the full tool bar, within the screen.
    if (QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen()) {
        // 90% of the screen's available area, capped at 1000 by 1000. For example, 1920 by 1040
        // gives 1728 by 936, and then 1000 by 936.
        const QSize room = screen->availableGeometry().size() * 0.9;
        dialog.resize(room.boundedTo(QSize(1000, 1000)));
    }

    // Exceptions must not pass through Qt's signal delivery: keep the first,
    // close the preview, and throw it once the dialog has returned.
    std::exception_ptr failure;
    // Only the first error is kept. The reject is queued so the dialog closes from the event loop,
    // not from inside the handler that is still running.
    const FailureSink fail = [&failure, &dialog](std::exception_ptr error) {
        if (!failure)
            failure = error;
        QMetaObject::invokeMethod(&dialog, &QDialog::reject, Qt::QueuedConnection);
    };
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog,
                     [&failure, &fail, &paint](QPrinter* target) {
                         // After a failure, later repaint requests skip painting while the preview
                         // closes, so the same fault is not raised again.
                         if (failure)
                             return;
                         try {
                             paint(*target);
                         } catch (...) {
                             fail(std::current_exception());
                         }
                     });
    addSaveAsPdf(dialog, title, paint, fail);

    // The runner must return only once the dialog is closed. Then a stored failure is rethrown; a
    // plain close returns normally.
    run(dialog);
    if (failure)
        std::rethrow_exception(failure);
}

void printMemberWelcomeCard(QWidget* parent, const WelcomeCardInputs& inputs,
                            const DialogRunner& run)
{
    // inputs is captured by reference; this holds because printDocument returns only after the
    // preview has closed.
    printDocument(
        parent, QObject::tr("Welcome Card %1").arg(inputs.memberId),
        [&inputs](QPagedPaintDevice& device) { paintWelcomeCard(device, inputs); }, run);
}

void printContributionReceipt(QWidget* parent, const ReceiptInputs& inputs, const DialogRunner& run)
{
    printDocument(
        parent, QObject::tr("Receipt %1").arg(inputs.receiptNumber),
        [&inputs](QPagedPaintDevice& device) { paintReceipt(device, inputs); }, run);
}

}  // namespace kavu
