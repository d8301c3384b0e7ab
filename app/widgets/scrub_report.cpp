/*
 * Builds a dialog from a finished scrub result and reports which finding the user clicks. The
 * constructor lays out everything once, from header to Close button, and keeps no reference to the
 * result afterwards. Helper functions turn each finding into a coloured box that carries its scrub
 * key as a dynamic property, and the dialog installs itself as event filter on those boxes. A
 * left-button release on a box with a key comes back through that filter, which emits the key and
 * then accepts the dialog.
 */
#include "widgets/scrub_report.h"

#include "widgets/button_styles.h"

#include <QEvent>
#include <QFrame>
#include <QMouseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// How one section looks: heading colour, box colours, title mark and colour.
struct SectionLook {
    const char* heading;
    // Colours go through QLatin1String, so they must stay ASCII; the heading and the mark are read
    // as UTF-8 and may hold emoji.
    const char* heading_colour;
    const char* background;
    const char* border;
    const char* mark;
    const char* title_colour;
};

const SectionLook ERROR_LOOK{"🔴 ERRORS (Must Fix)", "#8B0000", "#fff0f0", "#ffcccc", "❌", "#8B0000"};
const SectionLook WARNING_LOOK{"🟡 WARNINGS (Review)", "#b07800", "#fffbe6", "#ffe082", "⚠️", "#7a5900"};
const SectionLook NOTE_LOOK{"ℹ️ INFORMATION", "#1a5276", "#eef5fb", "#c5dcef", "ℹ️", "#1a5276"};

// The property that carries a finding box's scrub key.
const char* const FINDING_KEY = "scrubKey";

// Returns a label without a parent; it gets its owner when the caller adds it to a layout that is
// installed on a widget.
QLabel* wrapped_label(const QString& text, const QString& style) {
    auto* label = new QLabel(text);
    // Shows characters such as "<" and "&" as typed; QLabel's default would guess from the text
    // whether to render it as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setStyleSheet(style);
    return label;
}

QLabel* heading(const char* text, const char* colour) {
    return wrapped_label(QString::fromUtf8(text),
                         QStringLiteral("color: %1; font-size: 14px; font-weight: bold; background: transparent;")
                             .arg(QLatin1String(colour)));
}

QFrame* finding_box(const ScrubFinding& finding, const SectionLook& look) {
    auto* box = new QFrame;
    box->setObjectName(QStringLiteral("finding"));
    // Set even when the key is empty; eventFilter then reads back an empty string and lets the
    // click pass.
    box->setProperty(FINDING_KEY, finding.key);
    if (!finding.key.isEmpty()) {
        box->setCursor(Qt::PointingHandCursor);
        box->setToolTip(QStringLiteral("Click to go to this box"));
    }
    // QLabel derives from QFrame, so a selector without the object name would draw this border
    // round each label inside the box as well.
    box->setStyleSheet(QStringLiteral("QFrame#finding { background: %1; border: 1px solid %2; border-radius: 4px; }")
                           .arg(QLatin1String(look.background), QLatin1String(look.border)));
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(10, 8, 10, 8);
    layout->setSpacing(4);
    layout->addWidget(wrapped_label(QString::fromUtf8(look.mark) + QLatin1Char(' ') + finding.field,
                                    QStringLiteral("color: %1; font-weight: bold; background: transparent;")
                                        .arg(QLatin1String(look.title_colour))));
    layout->addWidget(wrapped_label(finding.message, QStringLiteral("color: #333; background: transparent;")));
    // Without a suggestion the row is left out, so no bulb stands alone.
    if (!finding.suggestion.isEmpty())
        layout->addWidget(wrapped_label(QStringLiteral("💡 ") + finding.suggestion,
                                        QStringLiteral("color: #1a5276; font-style: italic; background: transparent;")));
    return box;
}

void add_section(QVBoxLayout* layout, const std::vector<ScrubFinding>& findings, const SectionLook& look,
                 QObject* click_filter) {
    // An empty section adds nothing, not even its heading.
    if (findings.empty()) return;
    layout->addWidget(heading(look.heading, look.heading_colour));
    for (const ScrubFinding& finding : findings) {
        QFrame* box = finding_box(finding, look);
        // The labels take no clicks of their own, so a click anywhere on the box reaches the box.
        for (QLabel* label : box->findChildren<QLabel*>()) label->setAttribute(Qt::WA_TransparentForMouseEvents);
        // The filter has to sit on the box itself, because that is the object whose property
        // eventFilter looks up.
        box->installEventFilter(click_filter);
        layout->addWidget(box);
    }
}

}  // namespace

ScrubReportWindow::ScrubReportWindow(const ScrubResult& result, const QString& claim_title, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(claim_title.isEmpty() ? QStringLiteral("Claim Scrubbing Results")
                                         : QStringLiteral("Claim Scrubbing Results \u2014 ") + claim_title);
    setMinimumSize(600, 500);
    setObjectName(QStringLiteral("scrubReport"));
    // Style sheets pass down to child widgets; the object name keeps the grey background on the
    // dialog alone.
    setStyleSheet(QStringLiteral("QDialog#scrubReport { background: #f5f5f5; }"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 12);
    layout->setSpacing(10);

    auto* header = new QFrame;
    header->setObjectName(QStringLiteral("scrubHeader"));
    header->setStyleSheet(QStringLiteral(
        "QFrame#scrubHeader { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #3d0000, stop:0.5 #6B0000,"
        " stop:1 #8B0000); }"));
    auto* header_layout = new QVBoxLayout(header);
    header_layout->setContentsMargins(16, 14, 16, 14);
    header_layout->setSpacing(4);
    status_label = new QLabel(scrub_status_line(result));
    status_label->setStyleSheet(QStringLiteral("color: white; font-size: 18px; font-weight: bold; background: transparent;"));
    header_layout->addWidget(status_label);
    if (!claim_title.isEmpty()) {
        claim_label = new QLabel(claim_title);
        claim_label->setObjectName(QStringLiteral("claimTitle"));
        // The title can hold a patient's name, so it is shown literally here too.
        claim_label->setTextFormat(Qt::PlainText);
        claim_label->setStyleSheet(QStringLiteral("color: white; font-size: 13px; background: transparent;"));
        header_layout->addWidget(claim_label);
    }
    layout->addWidget(header);

    summary_label = new QLabel(scrub_summary_line(result));
    summary_label->setStyleSheet(QStringLiteral("color: #333; font-size: 13px; font-weight: bold; padding: 0 16px;"));
    layout->addWidget(summary_label);

    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("scrubContent"));
    content->setStyleSheet(QStringLiteral("QWidget#scrubContent { background: white; }"));
    auto* content_layout = new QVBoxLayout(content);
    content_layout->setContentsMargins(14, 14, 14, 14);
    content_layout->setSpacing(8);
    add_section(content_layout, result.errors, ERROR_LOOK, this);
    add_section(content_layout, result.warnings, WARNING_LOOK, this);
    add_section(content_layout, result.notes, NOTE_LOOK, this);
    // Errors hide the passed checks, but warnings and notes do not: two warnings and five passed
    // checks show both sections, while a single error drops the passed one.
    if (!result.passed.isEmpty() && result.errors.empty()) {
        content_layout->addWidget(heading("🟢 PASSED CHECKS", "#1a7a1a"));
        content_layout->addWidget(
            wrapped_label(scrub_passed_line(result.passed), QStringLiteral("color: #1a7a1a; background: transparent;")));
    }
    // Takes up the spare height, so a short report stays at the top instead of spreading its boxes
    // apart.
    content_layout->addStretch();

    auto* scroll = new QScrollArea;
    scroll->setWidget(content);
    // Lets the content follow the width of the viewport, which is what makes the wrapped labels
    // break their lines instead of running off to the side.
    scroll->setWidgetResizable(true);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: white; border: 1px solid #ddd; }"));
    auto* scroll_row = new QHBoxLayout;
    scroll_row->setContentsMargins(12, 0, 12, 0);
    scroll_row->addWidget(scroll);
    // The stretch of 1 gives extra window height to the findings, not to the header or the
    // buttons.
    layout->addLayout(scroll_row, 1);

    auto* button_row = new QHBoxLayout;
    button_row->setContentsMargins(12, 0, 12, 0);
    button_row->addStretch();
    auto* close_button = new QPushButton(QStringLiteral("Close"));
    close_button->setObjectName(QStringLiteral("closeButton"));
    close_button->setStyleSheet(button_styles::dark_red());
    // Close ends with the same accepted result as a clicked finding, so callers can tell the two
    // apart only by finding_chosen.
    connect(close_button, &QPushButton::clicked, this, &QDialog::accept);
    button_row->addWidget(close_button);
    layout->addLayout(button_row);

    resize(640, 600);
}

bool ScrubReportWindow::eventFilter(QObject* watched, QEvent* event) {
    // The type is tested first because the cast holds only for mouse events; other buttons fall
    // through to QDialog.
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        QString key = watched->property(FINDING_KEY).toString();
        if (!key.isEmpty()) {
            // Emitted before accept(), so a directly connected slot runs while the dialog is still
            // open.
            emit finding_chosen(key);
            accept();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
