#pragma once

#include "documents/pdf_service.h"

#include <QString>
#include <exception>
#include <functional>

class QDialog;
class QPrintPreviewDialog;
class QWidget;

namespace kavu {

// Runs a dialog until the user is done with it. Screens use runModal (exec);
// tests pass a runner that drives the dialog without a blocking loop.
using DialogRunner = std::function<void(QDialog&)>;
void runModal(QDialog& dialog);

// Opens a print preview of what `paint` draws, titled `title`, from which the
// user prints (print job "Document") or saves the document as PDF. Without an
// installed printer, printing writes a PDF file, so the preview still serves.
// Returns when the preview has closed; closing it without printing is not a
// failure. A failure of painting, printing or saving closes the preview and
// is thrown from here, to the screen that started the action.
void printDocument(QWidget* parent, const QString& title, const DocumentPainter& paint,
                   const DialogRunner& run = runModal);

void printMemberWelcomeCard(QWidget* parent, const WelcomeCardInputs& inputs,
                            const DialogRunner& run = runModal);
void printContributionReceipt(QWidget* parent, const ReceiptInputs& inputs,
                              const DialogRunner& run = runModal);

// The object name of the preview's "Save as PDF" action.
inline const QString kSaveAsPdfAction = QStringLiteral("saveAsPdf");

}  // namespace kavu
