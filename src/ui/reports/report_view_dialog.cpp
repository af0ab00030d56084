/*
 * Shows one report in a modal dialog. A ReportReader reads it through the DbWorker,
 * ReportTableModel exposes the rows, and ReportTableView sizes its columns from the header and the
 * first rows read. followReader switches the BodyStack between loading, error and table as the
 * reader's state changes, then measures the columns and refits the dialog to the window it belongs
 * to. Export runs as a chain: exportCsv asks m_chooser for a path, startExport runs
 * exportReportCsv in a detached coroutine that moves the progress bar, and, if the dialog still
 * exists, the coroutine shows the result and emits exportFinished. m_exporting keeps to one export
 * at a time.
 */
#include "ui/reports/report_view_dialog.h"

#include "core/database/db_worker.h"
#include "core/detach.h"
#include "core/error_text.h"
#include "core/reports/csv_export.h"
#include "ui/components/body_stack.h"
#include "ui/components/info_bar.h"
#include "ui/components/thin_progress_bar.h"
#include "ui/reports/report_table_model.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/metrics.h"

#include <QApplication>
#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QStandardPaths>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace kavu {

namespace {

constexpr int kRowHeight = 28;
constexpr int kCellPadding = 20;      // the cells' 8 pixels each side, and a little air
constexpr int kMaxColumnWidth = 360;  // below the full width, long texts are elided first
constexpr int kLongestColumn = 1200;  // the tooltip has any text whole
constexpr int kMeasuredRows = 50;     // column widths come from the rows read first
// The smallest size fitToContent gives the dialog, unless the window's limit is smaller.
constexpr int kMinWidth = 520;
constexpr int kMinHeight = 260;

// Used for both the grid lines and the borders through the %1 in the table's style sheet.
const QString kGrid = QStringLiteral("#C5CBD3");
const QColor kInk(0x1A202C);

// A cell: its background as the view paints it (white or the alternate
// grey, the selection), then its text in dark ink with room from the borders,
// elided to the cell. No focus frame: the whole row is what is selected.
class ReportCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        QStyleOptionViewItem opt(option);
        initStyleOption(&opt, index);
        // Clearing the focus flag keeps the style from drawing a focus frame around one cell of
        // the selected row.
        opt.state &= ~QStyle::State_HasFocus;
        const QString text = opt.text;
        // With the text cleared, the style draws only the background and the selection; the text
        // is drawn afterwards in dark ink.
        opt.text.clear();
        const QWidget* view = option.widget;
        // A paint without a widget falls back to the application's style.
        QStyle* style = view ? view->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, p, view);
        const QRect r = option.rect.adjusted(8, 0, -8, 0);
        p->save();
        // The clip keeps the text inside this cell even when eliding leaves a partly drawn glyph.
        p->setClipRect(option.rect);
        p->setFont(opt.font);
        p->setPen(kInk);
        p->drawText(r, Qt::AlignVCenter | Qt::AlignLeft,
                    opt.fontMetrics.elidedText(text, Qt::ElideRight, r.width()));
        p->restore();
    }
};

// The report table: dark text on white and very light grey rows, a bold
// header on light grey, every cell bordered. Columns take the widths their
// header and first rows need and share any spare width; when the width is
// short, long columns give way first (down to a cap, eliding their text),
// and below that the table scrolls sideways. Rows have one fixed height,
// whatever their count.
class ReportTableView : public QTableView {
public:
    explicit ReportTableView(QWidget* parent) : QTableView(parent)
    {
        setObjectName(QStringLiteral("reportTable"));
        setStyleSheet(
            QStringLiteral("QTableView#reportTable { background: #FFFFFF; "
                           "alternate-background-color: #F4F6F8; color: #1A202C; "
                           "gridline-color: %1; border: 1px solid %1; "
                           "selection-background-color: #C8E6C9; selection-color: #1A202C; "
                           "outline: 0; }"
                           "QTableView#reportTable QHeaderView::section { background: #E4E8EC; "
                           "color: #1A202C; font-weight: 700; padding: 0 8px; border: none; "
                           "border-right: 1px solid %1; border-bottom: 1px solid %1; }"
                           "QTableView#reportTable QTableCornerButton::section { background: "
                           "#E4E8EC; border: none; }")
                .arg(kGrid));
        setItemDelegate(new ReportCellDelegate(this));
        // Alternating colours come from the style sheet's white background and light grey
        // alternate colour.
        setAlternatingRowColors(true);  // the first data row is white
        setShowGrid(true);
        setWordWrap(false);
        setTextElideMode(Qt::ElideRight);
        setEditTriggers(NoEditTriggers);
        setSelectionBehavior(SelectRows);
        setSelectionMode(SingleSelection);
        setHorizontalScrollMode(ScrollPerPixel);
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        verticalHeader()->hide();
        // A fixed row height, with no per-row measuring, keeps long reports cheap to lay out.
        verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        verticalHeader()->setDefaultSectionSize(kRowHeight);
        horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
        horizontalHeader()->setHighlightSections(false);
        horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        // 30 pixels, which heightFor counts through the header's height.
        horizontalHeader()->setFixedHeight(kRowHeight + 2);
        // Spare width is shared out by layoutColumns, not given to the last column.
        horizontalHeader()->setStretchLastSection(false);
        // The dark scroll bars of the theme on a light table.
        verticalScrollBar()->setStyleSheet(
            QStringLiteral("QScrollBar:vertical { background: #E4E8EC; }"));
        horizontalScrollBar()->setStyleSheet(
            QStringLiteral("QScrollBar:horizontal { background: #E4E8EC; }"));
    }

    // Measures the header and the first rows that are read already.
    void measure(ReportReader& reader, const QStringList& header)
    {
        QFont bold = font();
        bold.setWeight(QFont::Bold);
        const QFontMetrics strong(bold), plain(font());
        // Measuring again starts from the header widths.
        m_natural.clear();
        for (const QString& h : header)
            m_natural.append(strong.horizontalAdvance(h) + kCellPadding);
        // At most 50 rows, and fewer when the report is shorter.
        const qint64 rows = std::min<qint64>(reader.rowCount(), kMeasuredRows);
        for (qint64 r = 0; r < rows; ++r) {
            // A null row means the row is not read yet, and measuring stops there.
            const QStringList* cells = reader.rowAt(r);
            if (!cells)
                break;  // the first page ends here; later rows are not measured
            // Cells beyond the header's columns do not add to any width.
            for (int c = 0; c < m_natural.size() && c < cells->size(); ++c)
                m_natural[c] =
                    std::max(m_natural[c], plain.horizontalAdvance(cells->at(c)) + kCellPadding);
        }
        m_capped.clear();
        // Natural widths stop at 1200 and capped widths at 360; for example, a natural 900 stays
        // 900 with a capped width of 360.
        for (int& w : m_natural) {
            w = std::min(w, kLongestColumn);
            m_capped.append(std::min(w, kMaxColumnWidth));
        }
        layoutColumns();
        // The new widths change sizeHint, which fitToContent reads afterwards.
        updateGeometry();
    }

    QSize sizeHint() const override
    {
        // The natural column widths, the frame on both sides, and room for a vertical scroll bar.
        int width = 2 * frameWidth() + verticalScrollBar()->sizeHint().width();
        for (int w : m_natural)
            width += w;
        const int rows = model() ? model()->rowCount() : 0;
        // The height counts at most 1000 rows; fitToContent clamps the result to the window.
        return {width, heightFor(std::min(rows, 1000))};
    }

    QSize minimumSizeHint() const override
    {
        const int rows = model() ? model()->rowCount() : 0;
        // At least the header and up to three rows stay visible.
        return {160, heightFor(std::min(rows, 3))};
    }

    // The header and `rows` rows, with the frame.
    int heightFor(int rows) const
    {
        // For a frame width f and 5 rows: 2f + 30 + 5 × 28 + 2; the extra 2 pixels apply only when
        // there are rows.
        return 2 * frameWidth() + horizontalHeader()->height() + rows * kRowHeight +
               (rows > 0 ? 2 : 0);
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        // The base class runs first so the viewport already has its new width.
        QTableView::resizeEvent(event);
        layoutColumns();
    }

private:
    // With natural widths 100 and 600 (capped at 100 and 360): 800 pixels available gives 114 and
    // 686, the last column taking the remainder; 560 gives 100 and 460; 400 gives the capped 100
    // and 360, and the table scrolls sideways.
    void layoutColumns()
    {
        if (m_natural.isEmpty())
            return;
        const int available = viewport()->width();
        int full = 0, capped = 0;
        for (int c = 0; c < m_natural.size(); ++c) {
            full += m_natural[c];
            capped += m_capped[c];
        }
        QList<int> widths;
        if (available >= full) {
            // Everything whole, and the spare width shared by size.
            const int spare = available - full;
            for (int w : m_natural)
                widths.append(w + (full > 0 ? int(qint64(spare) * w / full) : 0));
        } else if (available > capped) {
            // The long columns share what is left above their cap.
            const int left = available - capped;
            // Here full > available > capped, so wanted is positive and the division is defined.
            const int wanted = full - capped;
            for (int c = 0; c < m_natural.size(); ++c)
                widths.append(m_capped[c] +
                              int(qint64(left) * (m_natural[c] - m_capped[c]) / wanted));
        } else {
            widths = m_capped;
        }
        int given = 0;
        for (int c = 0; c < widths.size(); ++c) {
            int w = widths[c];
            if (c == widths.size() - 1 && available > given + w)
                w = available - given;  // no sliver left at the right
            setColumnWidth(c, w);
            given += w;
        }
    }

    QList<int> m_natural;  // what the header and the first rows need
    QList<int> m_capped;   // the same, no column wider than the cap
};

QLabel* plainLabel(const QString& text, const QString& style, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    // Plain text keeps report titles and error text from being read as rich text.
    l->setTextFormat(Qt::PlainText);
    l->setStyleSheet(style);
    return l;
}

}  // namespace

// Opens a save dialog without blocking and calls chosen only with a non-empty path. The dialog
// deletes itself on close, and the connection ends with it.
void chooseSaveFile(QWidget* parent, const QString& suggestedPath,
                    std::function<void(const QString& path)> chosen)
{
    auto* dialog = new QFileDialog(parent, QObject::tr("Export CSV"), suggestedPath,
                                   QObject::tr("CSV files (*.csv)"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setDefaultSuffix(QStringLiteral("csv"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog,
                     [chosen = std::move(chosen)](const QString& path) {
                         if (!path.isEmpty())
                             chosen(path);
                     });
    dialog->open();
}

ReportViewDialog::ReportViewDialog(DbWorker& db, ReportKind kind, QWidget* parent)
    : QDialog(parent), m_db(db), m_kind(kind)
{
    const AppTheme theme = AppTheme::darkTheme();
    const QString title = reportTitle(kind);
    setObjectName(QStringLiteral("reportDialog"));
    setWindowTitle(title);
    setModal(true);
    setSizeGripEnabled(true);

    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(metrics::kDialogMargins);
    col->setSpacing(12);
    auto* heading = plainLabel(title, QStringLiteral("font-size: 18px; font-weight: 700;"), this);
    heading->setObjectName(QStringLiteral("dialogTitle"));
    col->addWidget(heading);

    // The error page shows the InfoBar at the top and empty space below it.
    auto* failed = new QWidget;
    auto* failedCol = new QVBoxLayout(failed);
    failedCol->setContentsMargins(0, 0, 0, 0);
    auto* error = new InfoBar(failed);
    error->setObjectName(QStringLiteral("reportError"));
    error->closeButton()->hide();  // the failure stays said while the dialog is open
    failedCol->addWidget(error);
    failedCol->addStretch(1);
    // BodyStack is given the error page and a function that writes its error text into the
    // InfoBar.
    m_body = new BodyStack(
        failed,
        [error](const QString& text) { error->show(QString(), text, InfoBar::Severity::Error); },
        this);

    auto* content = new QWidget(m_body);
    auto* contentCol = new QVBoxLayout(content);
    m_content = contentCol;
    contentCol->setContentsMargins(0, 0, 0, 0);
    contentCol->setSpacing(8);
    m_records = plainLabel(
        QString(), QStringLiteral("color: %1; font-size: 13px;").arg(theme.mutedText.name()),
        content);
    m_records->setObjectName(QStringLiteral("recordCount"));
    contentCol->addWidget(m_records);
    // The reader is created before the model, whose constructor connects to it and applies its
    // current state at once.
    m_reader = new ReportReader(db, kind, this);
    m_model = new ReportTableModel(m_reader, this);
    m_table = new ReportTableView(content);
    m_table->setAccessibleName(title);
    m_table->setModel(m_model);
    contentCol->addWidget(m_table, 1);
    m_noData = plainLabel(
        QStringLiteral("No data available."),
        QStringLiteral("color: %1; font-size: 14px; padding: 16px;").arg(theme.mutedText.name()),
        content);
    m_noData->setObjectName(QStringLiteral("noData"));
    m_noData->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // Stays hidden until followReader finds a report with neither rows nor a header.
    m_noData->hide();
    contentCol->addWidget(m_noData);
    m_body->addPage(QStringLiteral("table"), content);
    col->addWidget(m_body, 1);

    // Export failures show here, outside the body, so the table stays visible beside them.
    m_exportError = new InfoBar(this);
    m_exportError->setObjectName(QStringLiteral("exportError"));
    col->addWidget(m_exportError);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    auto* status = new QVBoxLayout;
    status->setSpacing(4);
    m_note = plainLabel(
        QString(), QStringLiteral("color: %1; font-size: 12px;").arg(theme.mutedText.name()), this);
    m_note->setObjectName(QStringLiteral("exportNote"));
    m_note->setWordWrap(true);
    m_note->hide();
    status->addWidget(m_note);
    m_progress = new ThinProgressBar(this);
    m_progress->setObjectName(QStringLiteral("exportProgress"));
    m_progress->hide();
    status->addWidget(m_progress);
    buttons->addLayout(status, 1);
    m_export = new QPushButton(QStringLiteral("Export CSV\u2026"), this);
    m_export->setObjectName(QStringLiteral("exportCsv"));
    m_export->setAccessibleName(QStringLiteral("Export CSV"));
    m_export->setAutoDefault(false);
    // Stays disabled until the reader is ready.
    m_export->setEnabled(false);
    connect(m_export, &QPushButton::clicked, this, &ReportViewDialog::exportCsv);
    buttons->addWidget(m_export, 0, Qt::AlignBottom);
    m_close = new QPushButton(QStringLiteral("Close"), this);
    m_close->setObjectName(QStringLiteral("close"));
    m_close->setAccessibleName(m_close->text());
    m_close->setProperty("primary", true);
    // The default button is Close, and Export has auto-default turned off, so Enter closes the
    // dialog.
    m_close->setDefault(true);
    connect(m_close, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(m_close, 0, Qt::AlignBottom);
    col->addLayout(buttons);

    // Connected after every widget exists, because both slots touch the widgets.
    connect(m_reader, &ReportReader::stateChanged, this, &ReportViewDialog::followReader);
    connect(m_reader, &ReportReader::counted, this, &ReportViewDialog::showCount);
    // An opening size of 640 × 320 pixels, shrunk to the window's limits when those are smaller.
    resize(std::min(640, maxWidth()), std::min(kMinHeight + 60, maxHeight()));
    // Applies the reader's current state, since stateChanged reports only later changes.
    followReader();
}

// 85% of the width of the window it belongs to, of the primary screen without one, or of 1280
// without either, never below 320: a 1000-pixel window gives 850, a 300-pixel one gives 320.
int ReportViewDialog::maxWidth() const
{
    const QWidget* window = parentWidget() ? parentWidget()->window() : nullptr;
    const int width = window ? window->width()
                             : (QGuiApplication::primaryScreen()
                                    ? QGuiApplication::primaryScreen()->availableSize().width()
                                    : 1280);
    return std::max(320, width * 85 / 100);
}

// The same rule for height: 80%, with 800 as the last fallback and 240 as the floor.
int ReportViewDialog::maxHeight() const
{
    const QWidget* window = parentWidget() ? parentWidget()->window() : nullptr;
    const int height = window ? window->height()
                              : (QGuiApplication::primaryScreen()
                                     ? QGuiApplication::primaryScreen()->availableSize().height()
                                     : 800);
    return std::max(240, height * 80 / 100);
}

void ReportViewDialog::followReader()
{
    switch (m_reader->state()) {
    case ReportReader::State::Loading:
        m_body->showLoading();
        break;
    case ReportReader::State::Error:
        m_body->showError(m_reader->error());
        m_export->setEnabled(false);
        // A failure fits the dialog with no minimum height.
        fitToContent(0);
        break;
    case ReportReader::State::Ready: {
        const qint64 rows = m_reader->rowCount();
        showCount();
        // "No data available." stands for a report without even a header row;
        // one without data rows shows its header and "0 records" only.
        m_noData->setVisible(rows == 0 && reportHeader(m_kind).isEmpty());
        if (rows == 0) {
            // The header alone.
            m_table->setFixedHeight(static_cast<ReportTableView*>(m_table)->heightFor(0));
            m_content->setStretchFactor(m_table, 0);
            m_content->setStretchFactor(m_noData, 1);
        }
        // Measured after the layout decisions above, so fitToContent below reads the new size
        // hint.
        static_cast<ReportTableView*>(m_table)->measure(*m_reader, reportHeader(m_kind));
        m_body->showPage(QStringLiteral("table"));
        // Stays disabled while an export runs, even when the reader changes state.
        m_export->setEnabled(!m_exporting);
        fitToContent(kMinHeight);
        break;
    }
    }
}

// A long report shows its first rows before it is counted.
void ReportViewDialog::showCount()
{
    // The count shows once the reader has counted; until then it says counting is in progress.
    m_records->setText(m_reader->isCounted()
                           ? QString::number(m_reader->rowCount()) + QStringLiteral(" records")
                           : QStringLiteral("Counting records\u2026"));
}

void ReportViewDialog::fitToContent(int minHeight)
{
    const int maxW = maxWidth();
    const int maxH = maxHeight();
    // Capping the maximum size first keeps the resize below from exceeding the window's limits.
    setMaximumSize(maxW, maxH);
    const QSize want = sizeHint();
    // The lower bounds go through std::min so they never pass the upper ones, which std::clamp
    // requires; for example, a hint width of 400 under a 900 limit becomes 520.
    const QSize size(std::clamp(want.width(), std::min(kMinWidth, maxW), maxW),
                     std::clamp(want.height(), std::min(minHeight, maxH), maxH));
    resize(size);
    // Centred on the window it belongs to, as when it opened.
    if (const QWidget* window = parentWidget() ? parentWidget()->window() : nullptr) {
        const QRect frame = window->frameGeometry();
        // The dialog's centre moves to the centre of the window's frame.
        move(frame.center() - QPoint(size.width() / 2, size.height() / 2));
    }
}

// A message under the table takes its room from the dialog, not from the
// table, as far as the window allows; the dialog stays where it is.
void ReportViewDialog::growForMessages()
{
    // Activating the layout makes sizeHint include the message that was just shown.
    layout()->activate();
    // The current height is the lower bound, so the dialog only ever grows here, up to maxHeight.
    const int height = std::clamp(sizeHint().height(), this->height(), maxHeight());
    if (height > this->height())
        resize(width(), height);
}

QString ReportViewDialog::bodyState() const
{
    return m_body->state();
}

QString ReportViewDialog::recordsText() const
{
    // The record count is reported only while the table page is showing.
    return m_body->state() == QStringLiteral("table") ? m_records->text() : QString();
}

bool ReportViewDialog::showsNoData() const
{
    return m_body->state() == QStringLiteral("table") && m_noData->isVisibleTo(this);
}

QString ReportViewDialog::errorText() const
{
    return m_body->errorText();
}

QString ReportViewDialog::exportNote() const
{
    return m_note->isVisibleTo(this) ? m_note->text() : QString();
}

QString ReportViewDialog::exportError() const
{
    return m_exportError->isVisibleTo(this) ? m_exportError->message() : QString();
}

QString ReportViewDialog::suggestedExportPath() const
{
    // The title without the characters that Windows refuses in file names.
    static const QRegularExpression unsafe(QStringLiteral(R"([\\/:*?"<>|\x00-\x1f]+)"));
    QString name = reportTitle(m_kind);
    // Each run of the refused characters becomes one dash: "a/b: c" becomes "a-b- c".
    name.replace(unsafe, QStringLiteral("-"));
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Placed in the user's documents folder, with the name trimmed before ".csv" is added.
    return QDir(folder).filePath(name.trimmed() + QStringLiteral(".csv"));
}

void ReportViewDialog::exportCsv()
{
    // While an export runs, a second click does nothing.
    if (m_exporting)
        return;
    // The callback holds only a QPointer, so a path chosen after the dialog is gone starts
    // nothing.
    m_chooser(this, suggestedExportPath(),
              [self = QPointer<ReportViewDialog>(this)](const QString& path) {
                  if (self)
                      self->startExport(path);
              });
}

void ReportViewDialog::startExport(QString path)
{
    if (m_exporting || path.isEmpty())
        return;
    // A path without a suffix gets ".csv": "report" becomes "report.csv", while "report.txt" is
    // kept as it is.
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".csv");
    // The flag is set before the task starts, so exportCsv and any other caller of startExport
    // return early until the task clears it.
    m_exporting = true;
    m_export->setEnabled(false);
    m_exportError->hide();
    m_note->hide();
    m_progress->setValue(0, StatusColours::Success);
    m_progress->show();

    // The coroutine lambda captures nothing and takes everything as parameters, because parameters
    // are copied into the coroutine frame while captures would live in the temporary lambda
    // object, which is gone after the first suspension.
    auto task = [](QPointer<ReportViewDialog> self, DbWorker& db, ReportKind kind,
                   QString path) -> QCoro::Task<> {
        // Shared, since a progress call could come after this frame is gone.
        const auto written = std::make_shared<qint64>(-1);
        // The progress callback writes the done count into the shared counter and moves the bar
        // only while the dialog exists.
        const auto progress = [self, written](qint64 done, qint64 total) {
            *written = done;
            if (self)
                self->m_progress->setValue(total > 0 ? double(done) / double(total) : 0,
                                           StatusColours::Success);
        };
        QString failure;
        try {
            auto exporting = exportReportCsv(db, kind, path, progress);
            co_await exporting;
        } catch (...) {
            // Any exception becomes readable text; an empty failure means success.
            failure = kavu::errorText(std::current_exception());
        }
        if (!self)
            co_return;  // the dialog was closed meanwhile; the file is written or not all the same
        self->m_exporting = false;
        self->m_progress->hide();
        // Export is enabled again only if the reader is still ready.
        self->m_export->setEnabled(self->m_reader->state() == ReportReader::State::Ready);
        if (failure.isEmpty()) {
            // Uses the last count reported by the export, or the reader's row count when the
            // export reported none (written still -1).
            const qint64 rows = *written >= 0 ? *written : self->m_reader->rowCount();
            self->m_note->setText(QStringLiteral("Exported %1 rows to %2")
                                      .arg(rows)
                                      .arg(QDir::toNativeSeparators(path)));
            self->m_note->show();
        } else {
            self->m_exportError->show(QStringLiteral("Export failed"), failure,
                                      InfoBar::Severity::Error);
            // The error bar takes its room from the dialog's height, not from the table's.
            self->growForMessages();
        }
        // Emitted after the dialog shows the result, on success and on failure alike, but not when
        // the dialog was closed before the export ended.
        Q_EMIT self->exportFinished();
    }(QPointer<ReportViewDialog>(this), m_db, m_kind, path);
    // The task runs on without being awaited; the text labels it for detach.
    detach(std::move(task), "Exporting a report");
}

}  // namespace kavu
