#pragma once

// Reads a PDF back with poppler-utils (pdfinfo, pdftotext, pdftoppm), the way
// a person would check a printed document: its pages, its text, where each
// word sits on its page.
#include <QDir>
#include <QList>
#include <QProcess>
#include <QRectF>
#include <QRegularExpression>
#include <QSizeF>
#include <QString>
#include <QStringList>

namespace kavu::test {

struct ToolRun {
    bool ok = false;
    QString output;
    QString error;
};

inline ToolRun runTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    ToolRun run;
    if (!process.waitForStarted()) {
        run.error = program + QStringLiteral(" did not start (poppler-utils installed?)");
        return run;
    }
    process.waitForFinished(-1);
    run.output = QString::fromUtf8(process.readAllStandardOutput());
    run.error = QString::fromUtf8(process.readAllStandardError());
    run.ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    return run;
}

// Page sizes in points, one per page, from pdfinfo.
inline QList<QSizeF> pdfPageSizes(const QString& path)
{
    const ToolRun run =
        runTool(QStringLiteral("pdfinfo"), {QStringLiteral("-f"), QStringLiteral("1"),
                                            QStringLiteral("-l"), QStringLiteral("999"), path});
    QList<QSizeF> sizes;
    static const QRegularExpression line(
        QStringLiteral(R"(Page\s+\d+ size:\s+([\d.]+) x ([\d.]+) pts)"));
    auto it = line.globalMatch(run.output);
    while (it.hasNext()) {
        const auto m = it.next();
        sizes << QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble());
    }
    return sizes;
}

// The text laid out as on the page (pdftotext -layout), pages separated by form feeds.
inline QString pdfText(const QString& path)
{
    return runTool(QStringLiteral("pdftotext"),
                   {QStringLiteral("-layout"), QStringLiteral("-enc"), QStringLiteral("UTF-8"),
                    path, QStringLiteral("-")})
        .output;
}

// The line of the text that holds `needle`, or an empty text.
inline QString lineWith(const QString& text, const QString& needle)
{
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        if (line.contains(needle))
            return line;
    }
    return {};
}

struct PdfWord {
    int page = 0;  // from 0
    QRectF box;    // in points, from the page's top left corner
    QString text;
};

struct PdfLayout {
    QList<QSizeF> pages;
    QList<PdfWord> words;
};

// Every word with its box, from pdftotext -bbox.
inline PdfLayout pdfWords(const QString& path)
{
    const ToolRun run =
        runTool(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), QStringLiteral("-enc"),
                                              QStringLiteral("UTF-8"), path, QStringLiteral("-")});
    PdfLayout layout;
    static const QRegularExpression item(QStringLiteral(
        R"re(<page width="([\d.]+)" height="([\d.]+)">|<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re"));
    auto it = item.globalMatch(run.output);
    while (it.hasNext()) {
        const auto m = it.next();
        if (!m.captured(1).isEmpty()) {
            layout.pages << QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble());
            continue;
        }
        QString text = m.captured(7);
        text.replace(QStringLiteral("&lt;"), QStringLiteral("<"))
            .replace(QStringLiteral("&gt;"), QStringLiteral(">"))
            .replace(QStringLiteral("&quot;"), QStringLiteral("\""))
            .replace(QStringLiteral("&apos;"), QStringLiteral("'"))
            .replace(QStringLiteral("&amp;"), QStringLiteral("&"));
        const QPointF topLeft(m.captured(3).toDouble(), m.captured(4).toDouble());
        const QPointF bottomRight(m.captured(5).toDouble(), m.captured(6).toDouble());
        layout.words << PdfWord{int(layout.pages.size()) - 1, QRectF(topLeft, bottomRight), text};
    }
    return layout;
}

// The first word that lies outside the page's margins, or that overlaps
// another word of its page; an empty text when there is none.
inline QString layoutFault(const PdfLayout& layout, qreal margin)
{
    // Glyph boxes reach a little past the ink (accents, descenders).
    const qreal slack = 1.5;
    for (qsizetype i = 0; i < layout.words.size(); ++i) {
        const PdfWord& w = layout.words[i];
        const QSizeF page = layout.pages.value(w.page);
        const QRectF inside =
            QRectF(QPointF(0, 0), page)
                .adjusted(margin - slack, margin - slack, slack - margin, slack - margin);
        if (!inside.contains(w.box))
            return QStringLiteral("\"%1\" on page %2 lies outside the margins")
                .arg(w.text)
                .arg(w.page + 1);
        for (qsizetype j = i + 1; j < layout.words.size(); ++j) {
            const PdfWord& v = layout.words[j];
            if (v.page != w.page)
                continue;
            const QRectF both = w.box.intersected(v.box);
            if (both.width() > 1.0 && both.height() > 1.0)
                return QStringLiteral("\"%1\" overlaps \"%2\" on page %3")
                    .arg(w.text, v.text)
                    .arg(w.page + 1);
        }
    }
    return {};
}

// Renders every page to <dir>/<name>-<page>.png for review by eye.
inline bool renderPages(const QString& pdf, const QString& dir, const QString& name)
{
    QDir().mkpath(dir);
    return runTool(QStringLiteral("pdftoppm"),
                   {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("60"), pdf,
                    dir + QLatin1Char('/') + name})
        .ok;
}

}  // namespace kavu::test
