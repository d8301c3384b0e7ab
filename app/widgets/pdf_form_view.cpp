#include "widgets/pdf_form_view.h"

#include "widgets/date_picker_dialog.h"
#include "widgets/form_setup_dialog.h"
#include "widgets/print_dialog.h"
#include "widgets/scrub_report.h"
#include "billing/claim_keys.h"

#include "platform/console.h"
#include "store/database.h"
#include "form/form_data.h"
#include "store/form_draft.h"
#include "form/pdf_document.h"
#include "platform/settings.h"
#include "util/values.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QFileInfo>
#include <QFrame>
#include <QGraphicsPixmapItem>
#include <QGraphicsProxyWidget>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QStringListModel>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>
#include <functional>

namespace {

// A form text edit; date fields hand their clicks to the form view after the
// usual handling (so the cursor is placed first).
class FieldLineEdit : public QLineEdit {
public:
    using ClickHandler = std::function<void(QMouseEvent*, QLineEdit*)>;
    explicit FieldLineEdit(QWidget* parent) : QLineEdit(parent) {}
    ClickHandler on_date_click;

protected:
    void mousePressEvent(QMouseEvent* event) override {
        QLineEdit::mousePressEvent(event);
        if (on_date_click) on_date_click(event, this);
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        QLineEdit::mouseDoubleClickEvent(event);
        if (on_date_click) on_date_click(event, this);
    }
};

const char* kind_property(FieldWidgetKind kind) {
    switch (kind) {
    case FieldWidgetKind::Checkbox: return "checkbox";
    case FieldWidgetKind::MoneyDollars:
    case FieldWidgetKind::MoneyCents: return "money";
    case FieldWidgetKind::ServiceDate: return "service_date";
    case FieldWidgetKind::Plain: return "plain";
    }
    return "plain";
}

Qt::Alignment qt_alignment(FieldTextAlignment alignment) {
    switch (alignment) {
    case FieldTextAlignment::Centre: return Qt::AlignCenter;
    case FieldTextAlignment::RightCentre: return Qt::AlignRight | Qt::AlignVCenter;
    case FieldTextAlignment::LeftCentre: return Qt::AlignLeft | Qt::AlignVCenter;
    case FieldTextAlignment::Default: break;
    }
    return Qt::AlignLeft | Qt::AlignVCenter;
}

// The whole-pixel place of a field on the host widget.
QRect host_geometry(const QRectF& scene_rect) {
    return QRect(int(std::floor(scene_rect.x())), int(std::floor(scene_rect.y())), int(scene_rect.width()),
                 int(scene_rect.height()));
}

const QString BLANK_FORM_ID = QString::fromLatin1(BLANK_PATIENT_ID);

QString banner() { return QString(60, QLatin1Char('=')); }

}  // namespace

PDFFormView::PDFFormView(Database& db_, Settings& settings_, QWidget* parent)
    : QWidget(parent), db(db_), settings(settings_) {
    qRegisterMetaType<Json>("Json");
    JsonObject blank;
    blank.set(QStringLiteral("id"), BLANK_FORM_ID);
    blank.set(QStringLiteral("name"), QString());
    blank.set(QStringLiteral("pdfPath"), QStringLiteral("CMS1500_form.pdf"));
    blank.set(QStringLiteral("fields"), Json(JsonArray()));
    current_template = Json(blank);
    build_ui();
    install_editing_guards();
}

PDFFormView::~PDFFormView() = default;

void PDFFormView::build_ui() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* top_bar = new QFrame(this);
    top_bar->setObjectName(QStringLiteral("formTopBar"));
    top_bar->setFixedHeight(32);
    top_bar->setStyleSheet(QStringLiteral("QFrame#formTopBar { background: #e8e8e8; border: none; border-bottom: 1px solid #ccc; }"));
    auto* top = new QHBoxLayout(top_bar);
    top->setContentsMargins(15, 0, 15, 0);
    top->setSpacing(4);
    form_patient_label = new QLabel(top_bar);
    QFont label_font(QStringLiteral("Segoe UI"), 10);
    label_font.setBold(true);
    form_patient_label->setFont(label_font);
    form_patient_label->setStyleSheet(QStringLiteral("color: black; background: transparent;"));
    top->addWidget(form_patient_label);
    top->addStretch();
    auto* zoom_label = new QLabel(QStringLiteral("Zoom:"), top_bar);
    zoom_label->setStyleSheet(QStringLiteral("font-size: 12px; font-weight: bold; color: #555; background: transparent;"));
    top->addWidget(zoom_label);
    auto make_zoom_button = [&](const QString& text, const QString& tip) {
        auto* b = new QPushButton(text, top_bar);
        b->setToolTip(tip);
        b->setFixedSize(24, 24);
        b->setStyleSheet(QStringLiteral("QPushButton { font-size: 15px; font-weight: bold; padding: 0px; }"));
        top->addWidget(b);
        return b;
    };
    QPushButton* zoom_out = make_zoom_button(QStringLiteral("\u2212"), QStringLiteral("Zoom Out"));
    QPushButton* zoom_in = make_zoom_button(QStringLiteral("+"), QStringLiteral("Zoom In"));
    connect(zoom_out, &QPushButton::clicked, this, &PDFFormView::_zoom_out);
    connect(zoom_in, &QPushButton::clicked, this, &PDFFormView::_zoom_in);
    layout->addWidget(top_bar);

    auto* toolbar = new QFrame(this);
    toolbar->setObjectName(QStringLiteral("formToolbar"));
    toolbar->setFixedHeight(44);
    toolbar->setStyleSheet(QStringLiteral("QFrame#formToolbar { background: white; border: none; }"));
    auto* tools = new QHBoxLayout(toolbar);
    tools->setContentsMargins(15, 8, 15, 8);
    tools->setSpacing(6);
    tools->addStretch();
    auto make_tool_button = [&](const QString& text) {
        auto* b = new QPushButton(text, toolbar);
        b->setStyleSheet(dark_red_button_style(QStringLiteral("font-size: 13px; padding: 6px 14px;")));
        add_button_shadow(b, 10, 3);
        b->setCursor(Qt::PointingHandCursor);
        tools->addWidget(b);
        return b;
    };
    save_new_button = make_tool_button(QStringLiteral("Save as New Record"));
    update_button = make_tool_button(QStringLiteral("Update/Save Record"));
    save_template_button = make_tool_button(QStringLiteral("Save as Template"));
    print_button = make_tool_button(QStringLiteral("Print"));
    tools->addStretch();
    connect(save_new_button, &QPushButton::clicked, this, &PDFFormView::_save_as_new);
    connect(update_button, &QPushButton::clicked, this, &PDFFormView::_update_record);
    connect(save_template_button, &QPushButton::clicked, this, &PDFFormView::_save_as_template);
    connect(print_button, &QPushButton::clicked, this, &PDFFormView::open_print_dialog);
    layout->addWidget(toolbar);

    scene = new QGraphicsScene(this);
    canvas = new QGraphicsView(scene, this);
    canvas->setObjectName(QStringLiteral("formCanvas"));
    canvas->setStyleSheet(QStringLiteral(
        "QGraphicsView#formCanvas { background: #e0e0e0; border: 1px solid #aaa; }"
        "QScrollBar:vertical { width: 18px; background: #e8e8e8; margin: 0px; }"
        "QScrollBar:horizontal { height: 18px; background: #e8e8e8; margin: 0px; }"
        "QScrollBar::handle:vertical { background: #888; border-radius: 3px; min-height: 30px; }"
        "QScrollBar::handle:horizontal { background: #888; border-radius: 3px; min-width: 30px; }"
        "QScrollBar::handle:hover { background: #666; }"
        "QScrollBar::add-line, QScrollBar::sub-line { width: 0px; height: 0px; border: none; background: none; }"
        "QScrollBar::add-page, QScrollBar::sub-page { background: none; }"));
    canvas->setBackgroundBrush(QColor(0xe0, 0xe0, 0xe0));
    canvas->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    canvas->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    canvas->setMinimumSize(300, 200);
    canvas->setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
    canvas->setViewportUpdateMode(QGraphicsView::FullViewportUpdate);
    canvas->setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
    canvas->setResizeAnchor(QGraphicsView::AnchorViewCenter);
    layout->addWidget(canvas, 1);
}

// --- frame: page, white page, zoom ---

void PDFFormView::_render_pdf(const QString& filepath) {
    bool exists = QFileInfo::exists(filepath);
    console_line(QStringLiteral("Attempting to render PDF: %1").arg(filepath));
    console_line(QStringLiteral("File exists: %1").arg(exists ? QStringLiteral("True") : QStringLiteral("False")));
    if (!exists) {
        console_line(QStringLiteral("PDF file not found: %1").arg(filepath));
        _render_white_background();
        return;
    }
    QPixmap picture;
    QSize size;
    auto cached = _cached_pdf_pixmap.find(filepath);
    if (cached != _cached_pdf_pixmap.end()) {
        console_line(QStringLiteral("Using cached PDF pixmap"));
        picture = cached->second;
        size = _cached_pdf_size[filepath];
    } else {
        PdfDocument doc;
        if (!doc.open(filepath)) {
            console_line(QStringLiteral("Error rendering PDF: %1").arg(doc.error()));
            _render_white_background();
            return;
        }
        int pages = doc.page_count();
        console_line(QStringLiteral("PDF opened successfully, pages: %1").arg(pages));
        if (pages < 1) return;  // no page: no picture, no border, no white page
        QImage image = doc.render_page(0, float(SCENE_UNITS_PER_POINT));
        if (image.isNull()) {
            console_line(QStringLiteral("Error rendering PDF: %1").arg(doc.error()));
            _render_white_background();
            return;
        }
        picture = QPixmap::fromImage(image);
        size = image.size();
        _cached_pdf_pixmap[filepath] = picture;
        _cached_pdf_size[filepath] = size;
        console_line(QStringLiteral("PDF rendered and cached at size: %1x%2").arg(size.width()).arg(size.height()));
    }
    QGraphicsPixmapItem* page = scene->addPixmap(picture);
    page->setPos(0, 0);
    page->setZValue(-1);
    page->setTransformationMode(Qt::SmoothTransformation);
    scene->setSceneRect(0, 0, size.width(), size.height());
    QGraphicsRectItem* border = scene->addRect(0, 0, size.width(), size.height(), QPen(QColor(0xAA, 0xAA, 0xAA), 1), Qt::NoBrush);
    border->setZValue(0);
}

void PDFFormView::_render_white_background() {
    const QRectF page(0, 0, 612 * SCENE_UNITS_PER_POINT, 792 * SCENE_UNITS_PER_POINT);
    QGraphicsRectItem* white = scene->addRect(page, Qt::NoPen, Qt::white);
    white->setZValue(-1);
    scene->setSceneRect(page);
    console_line(QStringLiteral("View sceneRect set to: QRectF(%1, %2, %3, %4)")
                     .arg(page.x()).arg(page.y()).arg(page.width()).arg(page.height()));
    QGraphicsRectItem* border = scene->addRect(page, QPen(QColor(0xCC, 0xCC, 0xCC), 1), Qt::NoBrush);
    border->setZValue(0);
}

void PDFFormView::_zoom_in() {
    if (zoom_level < 200) zoom_level += 10;
    _apply_zoom();
}

void PDFFormView::_zoom_out() {
    if (zoom_level > 50) zoom_level -= 10;
    _apply_zoom();
}

void PDFFormView::_apply_zoom() {
    canvas->resetTransform();
    canvas->setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
    double factor = zoom_level / 100.0;
    canvas->scale(factor, factor);
    canvas->viewport()->update();
}

// --- loading ---

std::vector<FieldDefinition> PDFFormView::_extract_fields_from_pdf(const QString& pdf_filename) {
    if (pdf_filename.isEmpty()) return {};
    return extract_fields_from_pdf_path(db.get_pdf_path(pdf_filename));
}

QString PDFFormView::field_style_sheet() const {
    // One sheet on the host styles every field widget (a sheet per widget costs
    // a style pass each). Everything a global sheet might set is pinned here.
    return QStringLiteral(
        "QWidget#formFieldHost { background: transparent; }"
        "QLineEdit { background: transparent; border: none; padding: 0px; margin: 0px; color: black;"
        " min-height: 0px; min-width: 0px; border-radius: 0px; selection-background-color: #4a90d9; }"
        "QLineEdit:hover { background: rgba(173, 216, 230, 120); }"
        "QLineEdit[fieldKind=\"plain\"]:focus { background: rgba(255, 255, 255, 220); border: 1px solid #4a90d9; }"
        "QLineEdit[fieldKind=\"money\"]:focus { background: rgba(255, 255, 255, 200); border: none; }"
        "QLineEdit[fieldKind=\"service_date\"]:focus { background: rgba(255, 255, 200, 200); }"
        "QLineEdit[moneyPart=\"dollars\"] { padding-right: 2px; }"
        "QLineEdit[moneyPart=\"cents\"] { padding-left: 2px; }"
        "QPushButton { background: transparent; border: none; padding: 0px; margin: 0px; color: black;"
        " min-height: 0px; min-width: 0px; border-radius: 0px; }"
        "QPushButton:hover { background: rgba(173, 216, 230, 120); }"
        "QPushButton:focus { background: rgba(100, 149, 237, 150); border: 2px solid #4169E1; }");
}

QWidget* PDFFormView::create_field_widget(const FieldWidgetLayout& layout, const QString& value, QWidget* host) {
    QWidget* widget = nullptr;
    if (layout.kind == FieldWidgetKind::Checkbox) {
        auto* box = new QPushButton(host);
        box->setCheckable(true);
        box->setChecked(!value.isEmpty());
        box->setText(box->isChecked() ? QStringLiteral("X") : QString());
        connect(box, &QPushButton::toggled, box, [box](bool on) { box->setText(on ? QStringLiteral("X") : QString()); });
        QFont font = host->font();
        font.setPixelSize(layout.checkbox_font_px);
        font.setBold(true);
        box->setFont(font);
        box->setFocusPolicy(Qt::StrongFocus);
        box->setFixedSize(int(layout.scene_rect.width()), int(layout.scene_rect.height()));
        widget = box;
    } else {
        auto* edit = new FieldLineEdit(host);
        edit->setFrame(false);
        edit->setText(value);
        edit->setFocusPolicy(Qt::StrongFocus);
        if (layout.kind == FieldWidgetKind::MoneyDollars) edit->setProperty("moneyPart", QStringLiteral("dollars"));
        if (layout.kind == FieldWidgetKind::MoneyCents) edit->setProperty("moneyPart", QStringLiteral("cents"));
        if (layout.alignment != FieldTextAlignment::Default) edit->setAlignment(qt_alignment(layout.alignment));
        if (layout.opens_calendar) {
            edit->setCursor(Qt::PointingHandCursor);
            edit->on_date_click = [this](QMouseEvent* event, QLineEdit* line_edit) { _handle_date_click(event, line_edit); };
        }
        if (!layout.completer.isEmpty()) _add_code_completer(edit, layout.completer);
        widget = edit;
    }
    widget->setProperty("fieldKind", QString::fromLatin1(kind_property(layout.kind)));
    widget->setProperty("field_id", layout.id);
    widget->setGeometry(host_geometry(layout.scene_rect));
    widget_rects_[widget] = layout.scene_rect;
    return widget;
}

void PDFFormView::load_form(const Json& template_, const std::optional<Json>& record) {
    const QString pdf_name = template_["pdfPath"].to_string();
    console_line(banner());
    console_line(QStringLiteral("LOADING FORM: %1").arg(template_["name"].display_text()));
    console_line(QStringLiteral("  Template ID: %1").arg(template_["id"].display_text()));
    console_line(QStringLiteral("  PDF Path: %1").arg(pdf_name));
    console_line(banner());

    current_template = template_;
    current_record = record;
    field_widgets.clear();
    tab_order_widgets.clear();
    current_tab_index = 0;
    widget_rects_.clear();
    host_ = nullptr;
    host_proxy_ = nullptr;
    scene->clear();  // deletes the previous page, border and field widgets
    scene->setSceneRect(QRectF());

    // Field list: the form PDF's own (cached per pdfPath), else the patient's stored list.
    const QString cache_key = pdf_name + QStringLiteral("_v5");
    std::vector<FieldDefinition> own_fields;
    const std::vector<FieldDefinition>* fields = nullptr;
    auto cached = _cached_fields.find(cache_key);
    if (cached != _cached_fields.end()) {
        fields = &cached->second;
        console_line(QStringLiteral("  Using %1 cached fields (fast)").arg(fields->size()));
    } else {
        std::vector<FieldDefinition> extracted = _extract_fields_from_pdf(pdf_name);
        if (!extracted.empty()) {
            fields = &(_cached_fields[cache_key] = std::move(extracted));
            console_line(QStringLiteral("  Extracted and cached %1 fields from PDF").arg(fields->size()));
        } else {
            for (const Json& record_field : template_["fields"].array()) {
                // A stored entry that is not a field record (no id) has no place on the form.
                if (!record_field.is_object() || record_field["id"].display_text().isEmpty()) continue;
                own_fields.push_back(field_record_for_layout(record_field));
            }
            fields = &own_fields;
            console_line(QStringLiteral("  Using %1 template fields").arg(fields->size()));
        }
    }

    if (!pdf_name.isEmpty()) {
        QString pdf_path = db.get_pdf_path(pdf_name);
        if (QFileInfo::exists(pdf_path)) {
            _render_pdf(pdf_path);
        } else {
            console_line(QStringLiteral("WARNING: PDF file not found at %1").arg(pdf_path));
            _render_white_background();
        }
    } else {
        console_line(QStringLiteral("No pdfPath in template, showing white background"));
        _render_white_background();
    }

    const JsonObject record_data = record ? (*record)["data"].object() : JsonObject();
    if (record) {
        int filled = 0;
        for (const auto& member : record_data)
            if (member.second.truthy()) ++filled;
        console_line(QStringLiteral("  Record: %1").arg((*record)["name"].display_text()));
        console_line(QStringLiteral("  Record ID: %1").arg((*record)["id"].display_text()));
        console_line(QStringLiteral("  Data fields: %1 (%2 non-empty)").arg(record_data.size()).arg(filled));
    } else {
        console_line(QStringLiteral("  No record - creating new claim"));
    }
    QString title_source = record ? (*record)["name"].display_text() : template_["name"].display_text();
    form_title = _clean_name(title_source);

    // Every field widget is a child of one transparent host embedded through a
    // single proxy over the page: one proxy per widget is ten times slower.
    QRectF page = scene->sceneRect();
    if (page.isEmpty()) page = QRectF(0, 0, 612 * SCENE_UNITS_PER_POINT, 792 * SCENE_UNITS_PER_POINT);
    host_ = new QWidget;
    host_->setObjectName(QStringLiteral("formFieldHost"));
    host_->setAttribute(Qt::WA_TranslucentBackground);
    host_->setAttribute(Qt::WA_NoSystemBackground);
    host_->setAutoFillBackground(false);
    host_->resize(int(page.width()), int(page.height()));
    JsonObject text_settings = settings.get_field_settings(QStringLiteral("text_field"));
    QString family = text_settings.contains(QStringLiteral("font_family"))
                         ? text_settings.value(QStringLiteral("font_family")).display_text()
                         : QStringLiteral("Courier New");
    double font_size = text_settings.contains(QStringLiteral("font_size"))
                           ? text_settings.value(QStringLiteral("font_size")).to_double(11)
                           : 11.0;
    QFont form_font;
    form_font.setFamily(family);
    form_font.setFamilies({family, QStringLiteral("Courier"), QStringLiteral("monospace")});
    form_font.setPixelSize(std::max(1, int(font_size * SCENE_UNITS_PER_POINT / 1.5)));
    host_->setFont(form_font);
    host_->setStyleSheet(field_style_sheet());

    const std::vector<FieldWidgetLayout> layouts = form_widget_layouts(*fields);
    field_widgets.reserve(layouts.size());
    for (const FieldWidgetLayout& layout : layouts) {
        const Json& stored = record_data.value(layout.id);
        QString value = stored.is_string() ? stored.string_ref() : (stored.is_null() ? QString() : stored.display_text());
        if (layout.kind == FieldWidgetKind::Checkbox) value = stored.truthy() ? QStringLiteral("X") : QString();
        field_widgets.emplace_back(layout.id, create_field_widget(layout, value, host_));
    }
    host_proxy_ = scene->addWidget(host_);
    host_proxy_->setPos(0, 0);
    host_proxy_->setZValue(10);

    console_line(QStringLiteral("Created %1 field widgets").arg(field_widgets.size()));
    _install_focus_tracking();

    zoom_level = 75;
    _apply_zoom();
    if (!scene->sceneRect().isEmpty()) canvas->centerOn(scene->sceneRect().width() / 2, 0);
    mark_saved_state();
    // The form that was replaced had no edits left to keep, so its draft is stale.
    discard_draft();
}

void PDFFormView::set_field_value(const QString& field_id, const QString& value) {
    auto put_text = [&](QWidget* widget) {
        if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
            edit->setText(value);
            return true;
        }
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            button->setText(value);  // shows the text; the checked state (the saved value) stays
            return true;
        }
        return false;
    };
    for (const auto& [id, widget] : field_widgets) {
        if (id != field_id) continue;
        put_text(widget);
        return;
    }
    auto without_leading_underscores = [](const QString& id) {
        QString lower = id.toLower();
        int i = 0;
        while (i < lower.size() && lower[i] == QLatin1Char('_')) ++i;
        return lower.mid(i);
    };
    const QString wanted = without_leading_underscores(field_id);
    for (const auto& [id, widget] : field_widgets) {
        if (!without_leading_underscores(id).contains(wanted)) continue;
        if (put_text(widget)) console_line(QStringLiteral("  \u2705 Matched '%1' for '%2'").arg(id, field_id));
        return;
    }
}

void PDFFormView::set_startup_mode() {
    form_title.clear();
    for (QPushButton* b : {save_new_button, update_button, save_template_button, print_button}) b->setEnabled(true);
}

QRectF PDFFormView::widget_scene_rect(QWidget* widget) const {
    if (!host_proxy_ || !widget) return QRectF();
    auto found = widget_rects_.find(widget);
    if (found == widget_rects_.end()) return QRectF();
    // The recorded rectangle keeps the half units that whole-pixel child geometry cannot.
    return found->second.translated(host_proxy_->scenePos());
}

void PDFFormView::_add_code_completer(QLineEdit* widget, const QString& code_type) {
    try {
        std::vector<Json> codes;
        if (code_type == QLatin1String("CPT")) {
            codes = db.get_custom_codes(QStringLiteral("CPT"));
            std::vector<Json> hcpcs = db.get_custom_codes(QStringLiteral("HCPCS"));
            codes.insert(codes.end(), hcpcs.begin(), hcpcs.end());
        } else {
            codes = db.get_custom_codes(code_type);
        }
        QStringList entries;
        for (const Json& code : codes) {
            QString text = code["code"].display_text();
            if (text.isEmpty()) continue;
            QString description = code["description"].display_text();
            if (description.size() > 40) description = description.left(40) + QStringLiteral("...");
            QString type = code["type"].display_text();
            QString prefix = type.isEmpty() ? QString() : QStringLiteral("[%1] ").arg(type);
            entries << prefix + text + QStringLiteral(" - ") + description;
        }
        if (entries.isEmpty()) return;
        auto* completer = new QCompleter(entries, widget);
        completer->setFilterMode(Qt::MatchContains);
        completer->setCaseSensitivity(Qt::CaseInsensitive);
        completer->setCompletionMode(QCompleter::PopupCompletion);
        completer->popup()->setStyleSheet(QStringLiteral(
            "QAbstractItemView { background: white; border: 1px solid #8B0000; font-size: 11px; min-width: 300px; }"
            "QAbstractItemView::item { padding: 4px; }"
            "QAbstractItemView::item:selected { background: #8B0000; color: white; }"));
        widget->setCompleter(completer);
        // After the completer has put the whole entry in, keep only the code.
        connect(completer, QOverload<const QString&>::of(&QCompleter::activated), widget, [widget](const QString& entry) {
            QString code = entry;
            int bracket = code.indexOf(QStringLiteral("] "));
            if (bracket >= 0) code = code.mid(bracket + 2);
            int dash = code.indexOf(QStringLiteral(" - "));
            if (dash >= 0) code = code.left(dash);
            QString trimmed = code.trimmed();
            widget->setText(trimmed);
        });
    } catch (const std::exception& e) {
        console_line(QStringLiteral("Error setting up code completer: %1").arg(QString::fromUtf8(e.what())));
    }
}

// --- keyboard order and dates ---

void PDFFormView::_install_focus_tracking() {
    for (const auto& [id, widget] : field_widgets) {
        if (widget->property("field_id").toString().isEmpty()) widget->setProperty("field_id", id);
        widget->installEventFilter(this);
    }
    canvas->installEventFilter(this);
    canvas->viewport()->installEventFilter(this);

    std::vector<QString> ids;
    ids.reserve(field_widgets.size());
    for (const auto& pair : field_widgets) ids.push_back(pair.first);
    const std::vector<int> order = tab_order(ids);
    tab_order_widgets.clear();
    tab_order_widgets.reserve(order.size());
    for (int index : order) tab_order_widgets.push_back(field_widgets[size_t(index)].second);
    current_tab_index = 0;

    console_line(QStringLiteral("Tab order: %1 widgets").arg(tab_order_widgets.size()));
    console_line(banner());
    for (size_t i = 0; i < order.size(); ++i)
        console_line(QStringLiteral("%1: %2").arg(int(i), 3).arg(ids[size_t(order[i])]));

    if (!tab_order_widgets.empty()) {
        QTimer::singleShot(100, this, [this] {
            if (tab_order_widgets.empty()) return;
            canvas->setFocus(Qt::OtherFocusReason);
            tab_order_widgets.front()->setFocus(Qt::OtherFocusReason);
        });
    }
}

bool PDFFormView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        bool shift = key->modifiers() & Qt::ShiftModifier;
        if (key->key() == Qt::Key_Backtab || (key->key() == Qt::Key_Tab && shift)) {
            _tab_to_prev();
            return true;
        }
        if (key->key() == Qt::Key_Tab) {
            _tab_to_next();
            return true;
        }
    } else if (event->type() == QEvent::FocusIn && watched->isWidgetType()) {
        QString field_id = watched->property("field_id").toString();
        if (!field_id.isEmpty()) {
            auto* widget = static_cast<QWidget*>(watched);
            auto at = std::find(tab_order_widgets.begin(), tab_order_widgets.end(), widget);
            if (at != tab_order_widgets.end()) current_tab_index = int(at - tab_order_widgets.begin());
            emit field_focused(field_id, widget);
        }
    }
    return QWidget::eventFilter(watched, event);
}

void PDFFormView::_tab_to_next() {
    if (tab_order_widgets.empty()) return;
    int count = int(tab_order_widgets.size());
    current_tab_index = (current_tab_index + 1) % count;
    QWidget* widget = tab_order_widgets[size_t(current_tab_index)];
    if (!canvas->hasFocus()) canvas->setFocus(Qt::TabFocusReason);
    widget->setFocus(Qt::TabFocusReason);
    _scroll_to_widget(widget);
}

void PDFFormView::_tab_to_prev() {
    if (tab_order_widgets.empty()) return;
    int count = int(tab_order_widgets.size());
    current_tab_index = (current_tab_index - 1 + count) % count;
    QWidget* widget = tab_order_widgets[size_t(current_tab_index)];
    if (!canvas->hasFocus()) canvas->setFocus(Qt::BacktabFocusReason);
    widget->setFocus(Qt::BacktabFocusReason);
    _scroll_to_widget(widget);
}

void PDFFormView::_scroll_to_widget(QWidget* widget) {
    QRectF rect = widget_scene_rect(widget);
    if (rect.isNull()) return;
    canvas->ensureVisible(rect, 50, 50);
}

void PDFFormView::_handle_date_click(QMouseEvent* event, QLineEdit* line_edit) {
    // The click itself has been handled by the text edit (the cursor is placed).
    if (event->type() == QEvent::MouseButtonDblClick) {
        _show_simple_calendar(line_edit);
        return;
    }
    if (line_edit->text().trimmed().isEmpty()) _show_simple_calendar(line_edit);
}

void PDFFormView::_show_simple_calendar(QLineEdit* line_edit) {
    DatePickerDialog dialog(calendar_preselection(line_edit->text()), this);
    if (dialog.exec() != QDialog::Accepted) return;
    QString field_id = line_edit->property("field_id").toString();
    line_edit->setText(calendar_date_text(field_id, dialog.selected_date()));
}

// --- form data and saving ---

JsonObject PDFFormView::_get_form_data() const {
    std::vector<std::pair<QString, QString>> values;
    values.reserve(field_widgets.size());
    for (const auto& [id, widget] : field_widgets) {
        if (auto* button = qobject_cast<QAbstractButton*>(widget); button && button->isCheckable()) {
            values.emplace_back(id, button->isChecked() ? QStringLiteral("X") : QString());
        } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
            values.emplace_back(id, edit->text());
        }
    }
    return form_data_map(values);
}

QString PDFFormView::_get_patient_name_from_form() const {
    return patient_name_from_form(_get_form_data());
}

QString PDFFormView::_get_next_record_name(const QString& base_name) {
    QSet<QString> taken;
    for (const Json& claim : db.get_records()) taken.insert(claim["name"].display_text());
    return next_free_claim_name(base_name, taken);
}

void PDFFormView::report_write_failure(const QString& what, const QString& reason) {
    QMessageBox::critical(this, QStringLiteral("Save Error"),
                          QStringLiteral("The %1 could not be written to disk.\n\nReason: %2\n\n"
                                         "Everything you typed is still in the form. Fix the problem "
                                         "(for example free some disk space) and save again.")
                              .arg(what, reason.isEmpty() ? QStringLiteral("unknown error") : reason));
}

bool PDFFormView::_create_patient(const QString& name) {
    Json patient = new_form_patient(name);
    WriteResult written = db.add_template(patient);
    if (!written) {
        report_write_failure(QStringLiteral("patient"), written.error);
        return false;
    }
    current_template = patient;
    current_record.reset();
    emit template_saved(patient);
    return true;
}

// A patient deleted while its form was open is stored again under its own id,
// so the claim about to be saved is not left without an owner.
void PDFFormView::restore_patient_if_deleted() {
    if (is_blank_form_patient(current_template)) return;
    QString id = current_template["id"].to_string();
    if (id.isEmpty() || db.get_template(id)) return;
    Json patient = current_template;
    if (db.add_template(patient)) {
        console_line(QStringLiteral("Patient %1 was no longer stored; stored it again").arg(id));
        current_template = patient;
    }
}

bool PDFFormView::store_new_claim(Json& claim) {
    restore_patient_if_deleted();
    WriteResult written = db.add_record(claim);
    // The store keeps the claim in memory either way; it becomes the open claim
    // so that a later "Update/Save Record" writes it instead of adding a copy.
    current_record = claim;
    if (!written) {
        report_write_failure(QStringLiteral("claim"), written.error);
        return false;
    }
    emit record_saved(claim);
    return true;
}

void PDFFormView::_save_as_new() {
    QString patient_name = _get_patient_name_from_form();
    if (is_blank_form_patient(current_template)) {
        if (patient_name.isEmpty()) {
            QMessageBox::warning(this, QStringLiteral("Patient Name Required"),
                                 QStringLiteral("Please fill in the patient name in Box 2 before saving."));
            return;
        }
        if (!_create_patient(patient_name)) return;
    }
    JsonObject data = _get_form_data();
    QString base_name = patient_name;
    if (base_name.isEmpty()) {
        const Json& source = current_record ? *current_record : current_template;
        base_name = source["name"].display_text();
        if (base_name.isEmpty()) base_name = QStringLiteral("New Claim");
    }
    QString name = _get_next_record_name(base_name);
    console_line(QStringLiteral("=== SAVE AS NEW: auto-named '%1' ===").arg(name));
    JsonObject claim;
    claim.set(QStringLiteral("name"), name);
    claim.set(QStringLiteral("templateId"), current_template["id"].to_string());
    claim.set(QStringLiteral("data"), Json(data));
    Json stored(claim);
    if (!store_new_claim(stored)) return;
    QMessageBox::information(this, QStringLiteral("Saved"), QStringLiteral("Claim '%1' saved successfully!").arg(name));
}

// On the blank form, asks for the new patient's name and creates the patient;
// false when the user cancels, gives no name, or the patient could not be stored.
bool PDFFormView::ensure_patient_for_blank_form() {
    if (!is_blank_form_patient(current_template)) return true;
    bool ok = false;
    QString answer = QInputDialog::getText(this, QStringLiteral("Create Patient"), QStringLiteral("Patient Name (Last, First MI):"),
                                           QLineEdit::Normal, QString(), &ok);
    if (!ok || answer.trimmed().isEmpty()) return false;
    return _create_patient(answer.trimmed());
}

void PDFFormView::_save_as_template() {
    if (!ensure_patient_for_blank_form()) return;
    const Json& source = current_record ? *current_record : current_template;
    QString base_name = source["name"].display_text();
    if (base_name.isEmpty()) base_name = QStringLiteral("Template");
    bool ok = false;
    QString name = QInputDialog::getText(this, QStringLiteral("Save as Template"), QStringLiteral("Template Name:"),
                                         QLineEdit::Normal, QStringLiteral("Template - %1").arg(base_name), &ok);
    if (!ok || name.isEmpty()) return;
    JsonObject claim;
    claim.set(QStringLiteral("name"), name);
    claim.set(QStringLiteral("templateId"), current_template["id"].to_string());
    claim.set(QStringLiteral("data"), Json(_get_form_data()));
    claim.set(QStringLiteral("is_template"), true);
    Json stored(claim);
    if (!store_new_claim(stored)) return;
    QMessageBox::information(this, QStringLiteral("Saved"), QStringLiteral("Template '%1' saved successfully!").arg(name));
}

void PDFFormView::_update_record() {
    if (!ensure_patient_for_blank_form()) return;
    JsonObject data = _get_form_data();
    const QString patient_id = current_template["id"].to_string();
    auto store_as_numbered_claim = [&]() {
        JsonObject claim;
        claim.set(QStringLiteral("templateId"), patient_id);
        claim.set(QStringLiteral("name"), numbered_claim_name(db.get_record_count(patient_id)));
        claim.set(QStringLiteral("data"), Json(data));
        Json stored(claim);
        return store_new_claim(stored) ? stored["name"].to_string() : QString();
    };

    if (!current_record) {
        if (store_as_numbered_claim().isEmpty()) return;
        QMessageBox::information(this, QStringLiteral("Saved"), QStringLiteral("Claim saved successfully!"));
        return;
    }

    JsonObject changes;
    changes.set(QStringLiteral("data"), Json(data));
    std::optional<Json> updated = db.update_record((*current_record)["id"].to_string(), changes);
    if (!updated) {
        // The open claim was deleted meanwhile: keep the typed values as a new claim.
        QString old_name = (*current_record)["name"].display_text();
        QString name = store_as_numbered_claim();
        if (name.isEmpty()) return;
        QMessageBox::information(this, QStringLiteral("Saved"),
                                 QStringLiteral("The claim '%1' is no longer in the records (it was deleted), so the "
                                                "form was saved as a new claim '%2'.")
                                     .arg(old_name, name));
        return;
    }
    current_record->set(QStringLiteral("data"), Json(data));
    current_record->set(QStringLiteral("updatedAt"), (*updated)["updatedAt"]);
    if (!current_record->contains(QStringLiteral("templateId"))) current_record->set(QStringLiteral("templateId"), patient_id);
    if (!db.last_write()) {
        report_write_failure(QStringLiteral("claim"), db.last_write().error);
        return;
    }
    emit record_saved(*current_record);
    QMessageBox::information(this, QStringLiteral("Updated"), QStringLiteral("Claim updated successfully!"));
}

// --- seams for the print dialog and the form setup dialog ---

void PDFFormView::open_print_dialog() {
    emit print_requested();
    _show_print_dialog();
}

void PDFFormView::_show_print_dialog() {
    PrintTemplate print_template;
    print_template.patient = current_template;
    print_template._field_widgets = field_widgets;
    print_template._scene = scene;
    print_template.scene_rect = [this](QWidget* widget) { return widget_scene_rect(widget); };
    for (QGraphicsItem* item : scene->items())
        if (auto* page = dynamic_cast<QGraphicsPixmapItem*>(item)) print_template.form_page = page->pixmap().toImage();
    QString claim_name = current_record ? (*current_record)["name"].to_string() : QString();
    PrintDialog dialog(this, _get_form_data(), print_template, claim_name, &settings);
    dialog.exec();
}

ScrubResult PDFFormView::_validate_claim_data(const JsonObject& form_data) {
    return validate_claim_data(scrub_values(form_data));
}

void PDFFormView::_scrub_claim() {
    JsonObject form_data;
    for (const auto& [field_id, value] : PrintDialog::read_widget_values(field_widgets))
        form_data.set(field_id, value.trimmed());
    ScrubValues values = scrub_values(form_data);
    QString patient = is_blank_form_patient(current_template) ? QString() : current_template["name"].display_text();
    QString claim_name = current_record ? (*current_record)["name"].display_text() : QString();
    ScrubReportWindow report(validate_claim_data(values), scrub_claim_title(patient, claim_name, values), this);
    QString chosen_key;
    connect(&report, &ScrubReportWindow::finding_chosen, this, [&chosen_key](const QString& key) { chosen_key = key; });
    report.exec();
    if (!chosen_key.isEmpty()) focus_scrub_field(chosen_key);
}

void PDFFormView::focus_scrub_field(const QString& scrub_key) {
    // Forms built from the catalogue name their fields by the catalogue's ids, which some scrub keys are.
    const QStringList ids = {claim_keys::live_id(scrub_key), scrub_key};
    for (const QString& id : ids) {
        for (const auto& [field_id, widget] : field_widgets) {
            if (id.isEmpty() || field_id != id) continue;
            if (!canvas->hasFocus()) canvas->setFocus(Qt::OtherFocusReason);
            widget->setFocus(Qt::OtherFocusReason);
            _scroll_to_widget(widget);
            return;
        }
    }
}

// The practice data, field defaults and custom codes; the new font and codes apply from the next load on.
void PDFFormView::_show_form_setup() {
    FormSetupDialog dialog(db, settings, this);
    dialog.exec();
}

// --- unsaved edits, shortcuts and the crash-recovery draft ---

void PDFFormView::install_editing_guards() {
    struct ShortcutButton {
        const char* keys;
        QPushButton* button;
    };
    const ShortcutButton shortcuts[] = {
        {"Ctrl+S", update_button},
        {"Ctrl+Shift+S", save_new_button},
        {"Ctrl+P", print_button},
    };
    for (const ShortcutButton& entry : shortcuts) {
        QKeySequence keys(QString::fromLatin1(entry.keys));
        // Active while the form editor is shown; the button's click runs its action.
        auto* shortcut = new QShortcut(keys, this);
        QPushButton* button = entry.button;
        connect(shortcut, &QShortcut::activated, button, [button] {
            if (button->isEnabled()) button->click();
        });
        button->setToolTip(QStringLiteral("%1 (%2)").arg(button->text(), keys.toString(QKeySequence::NativeText)));
    }

    connect(this, &PDFFormView::record_saved, this, [this] {
        mark_saved_state();
        discard_draft();
    });

    draft_timer = new QTimer(this);
    connect(draft_timer, &QTimer::timeout, this, [this] {
        _write_draft();
        restart_draft_timer();  // a changed interval applies from the next round
    });
    restart_draft_timer();
}

bool PDFFormView::has_unsaved_changes() const { return form_data_differs(_get_form_data(), saved_snapshot_); }

void PDFFormView::mark_saved_state() { saved_snapshot_ = _get_form_data(); }

bool PDFFormView::maybe_save_changes() {
    if (!has_unsaved_changes()) return true;
    QMessageBox box(QMessageBox::Question, QStringLiteral("Unsaved Changes"),
                    QStringLiteral("Save changes to this claim?"),
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, this);
    box.setInformativeText(QStringLiteral("What you typed since the form was opened or last saved is not stored yet."));
    box.setDefaultButton(QMessageBox::Save);
    box.setEscapeButton(QMessageBox::Cancel);
    switch (box.exec()) {
    case QMessageBox::Save:
        _update_record();
        // A cancelled patient question or a failed write leaves the edits unsaved: stay.
        return !has_unsaved_changes();
    case QMessageBox::Discard:
        discard_draft();
        return true;
    default:
        return false;
    }
}

void PDFFormView::apply_form_data(const JsonObject& data) {
    for (const auto& [id, widget] : field_widgets) {
        const Json* value = data.find(id);
        if (!value) continue;
        if (auto* button = qobject_cast<QAbstractButton*>(widget); button && button->isCheckable())
            button->setChecked(value->display_text() == QLatin1String("X") || (value->is_bool() && value->to_bool()));
        else if (auto* edit = qobject_cast<QLineEdit*>(widget))
            edit->setText(value->display_text());
    }
}

QString PDFFormView::draft_path() const { return form_draft_path(db.data_dir); }

void PDFFormView::_write_draft() {
    if (!settings.get(QStringLiteral("app"), QStringLiteral("auto_save"), Json(true)).to_bool(true)) return;
    JsonObject data = _get_form_data();
    if (!form_data_differs(data, saved_snapshot_)) return;
    if (draft_owned_ && data == last_draft_data_) return;  // nothing new since the last write
    FormDraft draft;
    draft.patient_id = is_blank_form_patient(current_template) ? BLANK_FORM_ID : current_template["id"].to_string();
    draft.claim_id = current_record ? (*current_record)["id"].to_string() : QString();
    draft.data = data;
    draft.saved_at = iso_now();
    WriteResult written = write_form_draft(draft_path(), draft);
    if (!written) {
        console_line(QStringLiteral("Error writing the unsaved claim draft: %1").arg(written.error));
        return;
    }
    draft_owned_ = true;
    last_draft_data_ = data;
}

void PDFFormView::discard_draft() {
    if (!draft_owned_) return;
    if (!remove_form_draft(draft_path()))
        console_line(QStringLiteral("Error removing the unsaved claim draft: %1").arg(draft_path()));
    draft_owned_ = false;
    last_draft_data_ = JsonObject();
}

void PDFFormView::restart_draft_timer() {
    qint64 seconds = settings.get(QStringLiteral("app"), QStringLiteral("auto_save_interval"), Json(60)).to_int(60);
    if (seconds < 1) seconds = 60;
    draft_timer->start(int(std::min<qint64>(seconds, 24 * 3600) * 1000));
}
