// The claim form editor with real widgets, offscreen: loading a stored claim
// into the widgets, the page and zoom, Tab order and focus, the calendar, the
// code completer, and the three saving actions with their names and failures.
//
// Set TESSALY_SCREENSHOT_DIR to a folder to also get PNG pictures of a filled form.
#include "billing/claim_keys.h"
#include "form/cms1500_fields.h"
#include "store/database.h"
#include "form/form_layout.h"
#include "platform/settings.h"
#include "widgets/date_picker_dialog.h"
#include "widgets/pdf_form_view.h"
#include "widgets/print_dialog.h"
#include "test_support.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QCompleter>
#include <QFileInfo>
#include <QGraphicsPixmapItem>
#include <QGraphicsProxyWidget>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QWheelEvent>
#include <QtTest>
#include <functional>
#include <memory>

namespace {

// These ids are compared whole by widget(), so a single differing character makes edit() or box()
// return null and the test step that uses it crash. set_field_value() is the exception, since it
// accepts part of an id.
const QString NAME_ID = QStringLiteral("page1_0_2_patient_s_name_last_first_middle_initial");
const QString CENTS_20 = QStringLiteral("page1_0_20_outside_lab_charges_cents");
const QString RESUBMISSION_22 = QStringLiteral("page1_0_22_medicaid_resubmission_code");
const QString OTHER_33B = QStringLiteral("page1_0_33b_2_other_id_number");
const QString ICD_IND = QStringLiteral("page1_0_21_icd_indicator");
const QString DX_A = QStringLiteral("page1_0_21_diagnosis_a");
const QString DX_B = QStringLiteral("page1_0_21_diagnosis_b");
const QString DX_D = QStringLiteral("page1_0_21_diagnosis_d");
const QString CARRIER_NAME = QStringLiteral("page1_0_header_carrier_name");
const QString BOX_14 =
    QStringLiteral("page1_0_14_first_date_of_current_illness_symptom_or_injury_accident_or_pregnancy_lmp_mm_dd_yy");

// The line runs from 1 to 6 and the side is "from" or "to". For example service_date_id(3, "from")
// gives page1_0_24a_3_dates_of_service_from_mm_dd_yy.
QString service_date_id(int line, const char* side) {
    return QStringLiteral("page1_0_24a_%1_dates_of_service_%2_mm_dd_yy").arg(line).arg(QLatin1String(side));
}

// The shipped form's widgets as a stored field list: what extraction gives for the shipped PDF.
Json shipped_field_records() {
    JsonArray list;
    // Each row becomes its own record on page 0. A kind other than Checkbox is written as
    // "text_field", and the id comes from shipped_field_id(), so it must agree with the ids the
    // tests look up later.
    for (const FormWidgetRow& row : shipped_form_widgets()) {
        JsonObject f;
        f.set("id", shipped_field_id(row));
        f.set("type", row.kind == FieldKind::Checkbox ? "checkbox" : "text_field");
        f.set("x", row.x);
        f.set("y", row.y);
        f.set("width", row.width);
        f.set("height", row.height);
        f.set("page", 0);
        list.push_back(Json(f));
    }
    return Json(list);
}

// Answers the modal boxes that open while a test step runs, one per opening, and records them.
class ModalAnswers : public QObject {
public:
    // The text is filled for message boxes and input dialogs. For other windows, such as the
    // calendar or the print dialog, it stays empty and the title alone identifies them.
    struct Seen { QString title; QString text; };
    using Answer = std::function<void(QWidget*)>;

    // A modal box blocks the test code inside its own event loop, so the answer has to come from a
    // timer that still fires there. Polling every 10 ms finds the box soon after it opens. The
    // object must be alive before the step that opens the box, or the test waits on it without
    // end.
    ModalAnswers() {
        connect(&timer_, &QTimer::timeout, this, [this] { poll(); });
        timer_.start(10);
    }
    // Answers are used first in, first out, one for each box. A box that opens with nothing queued
    // is accepted, and an answer that was not used stays queued for the next box, so queue them in
    // the order the questions will come.
    void then(Answer answer) { answers_.push_back(std::move(answer)); }
    void then_accept() { then([](QWidget* w) { accept(w); }); }
    // Types the text into the next input dialog and confirms it. Like each queued answer it has to
    // close its box itself, because poll() answers an open window just once.
    void then_text(const QString& text) {
        then([text](QWidget* w) {
            auto* input = qobject_cast<QInputDialog*>(w);
            QVERIFY(input);
            input->setTextValue(text);
            input->accept();
        });
    }
    // The cast is unchecked, so the next modal window must be a QDialog.
    void then_cancel() { then([](QWidget* w) { static_cast<QDialog*>(w)->reject(); }); }
    // Holds one entry per opening, in order, and is never cleared. Tests therefore compare its
    // size before and after a step to prove that a box did or did not open.
    std::vector<Seen> seen;

    // Clicking Ok rather than calling accept() lets the message box record which button was
    // pressed, and that button is what its exec() reports. A box without an Ok button, and other
    // dialogs, are accepted directly.
    static void accept(QWidget* w) {
        if (auto* box = qobject_cast<QMessageBox*>(w)) box->button(QMessageBox::Ok) ? box->button(QMessageBox::Ok)->click() : box->accept();
        else static_cast<QDialog*>(w)->accept();
    }

private:
    void poll() {
        QWidget* w = QApplication::activeModalWidget();
        // A window whose answer left it open is still the active modal widget on the next tick.
        // Comparing with last_ keeps it from being recorded and answered a second time.
        if (!w || w == last_) return;
        last_ = w;
        // Title and text are copied before the answer runs, since the answer may close the box and
        // its owner may then destroy it.
        Seen s{w->windowTitle(), QString()};
        if (auto* box = qobject_cast<QMessageBox*>(w)) s.text = box->text();
        if (auto* input = qobject_cast<QInputDialog*>(w)) s.text = input->labelText();
        seen.push_back(s);
        // The answer is copied out of the queue before its entry is erased. Calling it through a
        // reference to the front entry would leave it dangling after the erase.
        Answer answer = answers_.empty() ? Answer([](QWidget* x) { accept(x); }) : answers_.front();
        if (!answers_.empty()) answers_.erase(answers_.begin());
        // The guard turns null if the answer leads to the dialog's destruction, so the visibility
        // check below does not touch a dead object. Clearing last_ after a close matters too: a
        // later dialog may get the same address and would otherwise be taken for one already
        // answered.
        QPointer<QWidget> guard(w);
        answer(w);
        if (guard && guard->isVisible()) last_ = guard;  // still open: wait for it to close
        else last_ = nullptr;
    }
    QTimer timer_;
    std::vector<Answer> answers_;
    // Used for comparison only and never dereferenced, so it may outlive the window it points to.
    QWidget* last_ = nullptr;
};

// Presses Cancel in a message box.
void ModalScript_cancel(QWidget* w) {
    // Pressing the real Cancel button gives the caller the same result as a user's click. A
    // message box without that button, or another kind of dialog, is rejected instead.
    if (auto* box = qobject_cast<QMessageBox*>(w)) {
        if (QAbstractButton* cancel = box->button(QMessageBox::Cancel)) return cancel->click();
    }
    static_cast<QDialog*>(w)->reject();
}

// Builds the pseudo-patient for a form that has no stored patient yet. Its field list is empty, so
// the widgets have to come from the form PDF and the fixed fields. blank_patient() gives the same
// content from JSON text.
Json blank_form() {
    JsonObject blank;
    blank.set("id", "blank_cms1500");
    blank.set("name", "");
    blank.set("pdfPath", "CMS1500_form.pdf");
    blank.set("fields", Json(JsonArray()));
    return Json(blank);
}

}  // namespace

// Each test gets fresh folders, stores and a fresh view from init(), and cleanup() takes them down
// again. A typical test stores a patient and a claim, loads them with load_form(), works on the
// widgets found through edit() and box(), then checks either _get_form_data() or what the database
// holds. QtTest runs the private slots as tests, so the helpers stand above that section; a slot
// ending in _data supplies the rows for the test of the same name.
class TestFormView : public QObject {
    Q_OBJECT

    std::unique_ptr<test_support::IsolatedHome> home;
    // The stores keep their files in these two folders, and a QTemporaryDir deletes its folder
    // when it is destroyed, so both must outlive db and settings.
    std::unique_ptr<QTemporaryDir> data_dir;
    std::unique_ptr<QTemporaryDir> settings_dir;
    // The view works on these same store objects. Tests rely on that: they delete a claim, add a
    // code or clear a setting here and expect the view to notice on its next load or save.
    std::unique_ptr<Database> db;
    std::unique_ptr<Settings> settings;
    std::unique_ptr<PDFFormView> view;

    // No id is set here, yet callers read patient["id"] afterwards, so the returned object has to
    // be the one that add_template() was given. Two calls with the same name make two patients,
    // which the naming test uses.
    Json store_patient(const QString& name) {
        JsonObject p;
        p.set("name", name);
        p.set("pdfPath", "CMS1500_form.pdf");
        p.set("fields", shipped_field_records());
        Json patient(p);
        db->add_template(patient);
        return patient;
    }
    // The claim is tied to its patient only through templateId, so the patient must have been
    // stored first. As with patients, the returned object is the one passed to the database, and
    // tests read its id.
    Json store_claim(const Json& patient, const QString& name, const JsonObject& data) {
        JsonObject c;
        c.set("name", name);
        c.set("templateId", patient["id"].to_string());
        c.set("data", Json(data));
        Json claim(c);
        db->add_record(claim);
        return claim;
    }
    Json blank_patient() {
        return parse_json(R"({"id": "blank_cms1500", "name": "", "pdfPath": "CMS1500_form.pdf", "fields": []})").value;
    }
    // Searches for the exact id and returns null when the loaded form has no such widget. The
    // pointers belong to the form that is loaded, so tests look widgets up again after another
    // load_form().
    QWidget* widget(const QString& id) {
        for (const auto& [fid, w] : view->field_widgets())
            if (fid == id) return w;
        return nullptr;
    }
    // Both casts also return null when the field exists but is of the other kind, so edit() on a
    // checkbox gives null just like an unknown id.
    QLineEdit* edit(const QString& id) { return qobject_cast<QLineEdit*>(widget(id)); }
    QPushButton* box(const QString& id) { return qobject_cast<QPushButton*>(widget(id)); }
    void show_active() {
        view->resize(1200, 900);
        view->show();
        // Focus events and hasFocus() depend on the window being active. Tests that check what
        // happens on entering or leaving a field call this first, and call it after loading the
        // form.
        QApplication::setActiveWindow(view.get());
        QVERIFY(QTest::qWaitForWindowActive(view.get()));
    }

private slots:
    // Runs before each test function and before each data row. The order follows the dependencies:
    // the stores need the paths of their folders, and the view needs both stores.
    void init() {
        home = std::make_unique<test_support::IsolatedHome>();
        data_dir = std::make_unique<QTemporaryDir>();
        settings_dir = std::make_unique<QTemporaryDir>();
        db = std::make_unique<Database>(data_dir->path());
        settings = std::make_unique<Settings>(settings_dir->path());
        view = std::make_unique<PDFFormView>(*db, *settings);
    }
    // Takes everything down in the reverse order of init(). The view goes before the stores it
    // uses, and the folders are deleted only after the stores that write into them are gone.
    void cleanup() {
        view.reset();
        settings.reset();
        db.reset();
        settings_dir.reset();
        data_dir.reset();
        home.reset();
    }

    void stored_claim_loads_into_its_widgets() {
        Json patient = store_patient("Doe, Jane");
        JsonObject data;
        for (int line = 1; line <= 6; ++line) {
            data.set(service_date_id(line, "from"), QStringLiteral("   0%1     1%1     26").arg(line));
            data.set(service_date_id(line, "to"), QStringLiteral("   0%1     2%1     26").arg(line));
        }
        data.set(NAME_ID, "Doe, Jane");
        data.set("page1_0_1_medicare", "yes");          // any non-empty value checks a box
        data.set("page1_0_1_medicaid", "");
        // A stored boolean true has to check a box as well as text does, and it is read back as
        // "X" further down.
        data.set("page1_0_3_patients_sex_f", true);
        data.set("page1_0_24f_1_charges_dollars", "125");
        data.set(CARRIER_NAME, "Acme Health");
        // No widget carries this id. It is here to show below that reading the form returns the
        // fields on the page and not the stored object.
        data.set("page1_0_no_such_box", "kept on disk only");
        Json claim = store_claim(patient, "Doe, Jane", data);
        view->load_form(patient, claim);

        QCOMPARE(int(view->field_widgets().size()), 224);
        for (int line = 1; line <= 6; ++line) {
            QCOMPARE(edit(service_date_id(line, "from"))->text(), QStringLiteral("   0%1     1%1     26").arg(line));
            QCOMPARE(edit(service_date_id(line, "to"))->text(), QStringLiteral("   0%1     2%1     26").arg(line));
        }
        QCOMPARE(edit(NAME_ID)->text(), QStringLiteral("Doe, Jane"));
        QVERIFY(box("page1_0_1_medicare")->isChecked());
        QCOMPARE(box("page1_0_1_medicare")->text(), QStringLiteral("X"));
        QVERIFY(!box("page1_0_1_medicaid")->isChecked());
        QVERIFY(box("page1_0_3_patients_sex_f")->isChecked());
        QCOMPARE(edit(CARRIER_NAME)->text(), QStringLiteral("Acme Health"));
        // Money cells are right aligned, so the dollars end next to their cents cell.
        QCOMPARE(edit("page1_0_24f_1_charges_dollars")->alignment(), Qt::AlignRight | Qt::AlignVCenter);
        QCOMPARE(view->zoom_box()->currentText(), QStringLiteral("Fit Width"));  // the first time: the whole width shows

        // Saving it unchanged keeps all twelve dates; a value without a widget is not carried over.
        JsonObject saved = view->_get_form_data();
        // The count is that of the widgets, not of the values set above: empty fields are returned
        // too, with empty text.
        QCOMPARE(saved.size(), 224);
        for (int line = 1; line <= 6; ++line)
            QCOMPARE(saved.value(service_date_id(line, "to")).to_string(), data.value(service_date_id(line, "to")).to_string());
        // The stored "yes" and the boolean come back as "X", so a load followed by a save brings
        // checkbox values to one form.
        QCOMPARE(saved.value("page1_0_1_medicare").to_string(), QStringLiteral("X"));
        QCOMPARE(saved.value("page1_0_3_patients_sex_f").to_string(), QStringLiteral("X"));
        QVERIFY(!saved.contains("page1_0_no_such_box"));
        // Toggling a box changes what it shows.
        box("page1_0_1_medicaid")->click();
        QCOMPARE(box("page1_0_1_medicaid")->text(), QStringLiteral("X"));
    }

    void claim_without_data_and_the_blank_form_load() {
        Json patient = store_patient("Roe, Ann");
        // This claim has neither "data" nor "templateId". It must open as an empty form with the
        // full set of widgets and not fail.
        Json claim = parse_json(R"({"id": "record_000000000001", "name": "Odd"})").value;
        view->load_form(patient, claim);
        QCOMPARE(int(view->field_widgets().size()), 224);
        QVERIFY(edit(NAME_ID)->text().isEmpty());

        // The blank pseudo-patient has no fields of its own; without the PDF only the fixed fields remain.
        view->load_form(blank_patient());
        // The expected count depends on whether the form PDF is installed where the test runs, so
        // both outcomes are accepted here.
        bool has_pdf = QFileInfo::exists(db->get_pdf_path("CMS1500_form.pdf"));
        QCOMPARE(int(view->field_widgets().size()), has_pdf ? 224 : 14);
        view->set_startup_mode();
        // Startup mode clears the title but leaves saving and printing available, since a user may
        // start typing on the blank form at once.
        QVERIFY(view->form_title().isEmpty());
        QVERIFY(view->save_new_button()->isEnabled() && view->print_button()->isEnabled());
    }

    void missing_form_pdf_shows_the_white_page() {
        // The patient's own list stands in; entries that are not field records are left out.
        Json patient = parse_json(R"({"id": "template_00000000000a", "name": "X", "pdfPath": "no_such_form.pdf",
                                      "fields": [5, {"id": ""}, {"id": "x_custom", "type": "odd"}]})").value;
        // Of the three entries the number 5 and the record with an empty id are dropped, and
        // "x_custom" is kept, which makes 14 fixed fields plus 1.
        view->load_form(patient);
        QCOMPARE(int(view->field_widgets().size()), 15);
        // The unknown type "odd" is treated as a text field, so the lookup through edit()
        // succeeds.
        QVERIFY(edit("x_custom"));
        // A record without a position or size gets a default. At 2.5 scene units per point, 250 by
        // 50 is a field of 100 by 20 points in the top left corner.
        QCOMPARE(view->widget_scene_rect(edit("x_custom")), QRectF(0, 0, 250, 50));
        patient.set("fields", Json(JsonArray()));
        view->load_form(patient);
        // Without a PDF the page is US Letter: 612 by 792 points times 2.5 is 1530 by 1980.
        QCOMPARE(view->scene()->sceneRect(), QRectF(0, 0, 1530, 1980));
        bool white = false, grey_border = false;
        // The two rectangles are told apart by their stacking value, fill and outline. Scene items
        // are not QObjects, so dynamic_cast is needed here where the widget lookups use
        // qobject_cast.
        for (QGraphicsItem* item : view->scene()->items()) {
            auto* rect = dynamic_cast<QGraphicsRectItem*>(item);
            if (!rect) continue;
            if (rect->zValue() == -1 && rect->brush().color() == Qt::white) white = true;
            if (rect->zValue() == 0 && rect->pen().color() == QColor("#CCCCCC") && rect->brush().style() == Qt::NoBrush) grey_border = true;
        }
        QVERIFY(white && grey_border);
        // The twelve dates are six service lines with a from and a to each; the other two widgets
        // are in the header.
        QCOMPARE(int(view->field_widgets().size()), 14);  // the header and the 24A dates
    }

    void second_load_uses_the_cached_fields_and_page() {
        JsonObject p;
        p.set("name", "C");
        p.set("pdfPath", "CMS1500_form.pdf");
        // The patient's own list is empty, so the fields of the first load can come only from
        // reading the PDF.
        p.set("fields", Json(JsonArray()));
        Json patient(p);
        QString pdf = db->get_pdf_path("CMS1500_form.pdf");
        // Without the real PDF there is nothing to cache, so the test is skipped and not failed.
        if (!QFileInfo::exists(pdf)) QSKIP("the form PDF is not installed");
        view->load_form(patient);
        QCOMPARE(int(view->field_widgets().size()), 224);
        // The two caches use different keys: the field list is found by file name plus a "_v5"
        // suffix, the page size by the full path.
        QCOMPARE(int(view->cached_fields().count("CMS1500_form.pdf_v5")), 1);
        QCOMPARE(view->cached_pdf_size().at(pdf), QSize(1530, 1980));
        // The file is now unreadable: the cached list and picture still serve.
        QVERIFY(test_support::write_file(pdf, "not a pdf"));
        view->load_form(patient);
        QCOMPARE(int(view->field_widgets().size()), 224);
        // Exactly one picture must be in the scene. None would mean the cached page was not drawn,
        // and two would mean the page of the first load was left behind.
        int pictures = 0;
        for (QGraphicsItem* item : view->scene()->items())
            if (dynamic_cast<QGraphicsPixmapItem*>(item)) ++pictures;
        QCOMPARE(pictures, 1);
        QCOMPARE(view->scene()->sceneRect(), QRectF(0, 0, 1530, 1980));
    }

    void zoom_steps() {
        QCOMPARE(view->zoom_level(), 60);
        // Starting from 60 in steps of 10, fourteen steps reach 200 and the other six have no
        // effect.
        for (int i = 0; i < 20; ++i) view->_zoom_in();
        QCOMPARE(view->zoom_level(), 200);
        // The zoom is remembered: a load keeps it; with none remembered a load shows 75.
        view->load_form(store_patient("A"));
        QCOMPARE(view->zoom_level(), 200);
        QCOMPARE(view->zoom_box()->currentText(), QStringLiteral("200 %"));
        // Storing a null value leaves no usable zoom, and the load falls back to 75. This differs
        // from settings that were never written, where the first load shows "Fit Width".
        settings->set("form_view", "zoom", Json());
        view->load_form(store_patient("A"));
        QCOMPARE(view->zoom_level(), 75);
        QList<int> seen;
        // The upper limit stops further steps but does not clamp the one that crosses it. From 75
        // the twelfth step gives 195, the thirteenth 205, and the fourteenth changes nothing.
        for (int i = 0; i < 14; ++i) {
            view->_zoom_in();
            seen << view->zoom_level();
        }
        QCOMPARE(seen.mid(0, 3), QList<int>({85, 95, 105}));
        QCOMPARE(seen.last(), 205);
        QCOMPARE(view->canvas()->transform().m11(), 2.05);
        view->set_zoom_level(75);
        // The lower end works the same way: 65, 55, 45, and then the last two steps are ignored.
        for (int i = 0; i < 5; ++i) view->_zoom_out();
        QCOMPARE(view->zoom_level(), 45);
    }

    // Each zoom choice fits the box's text area whole, with the application's font at any size.
    void zoom_box_shows_every_choice_whole_data() {
        QTest::addColumn<int>("point_size");
        // Size 0 means that the application's font is left as it is.
        QTest::newRow("default font") << 0;
        QTest::newRow("14 pt") << 14;
        QTest::newRow("20 pt") << 20;
    }
    void zoom_box_shows_every_choice_whole() {
        QFETCH(int, point_size);
        // The font belongs to the whole application, so it is put back at the end; otherwise later
        // tests would measure with the enlarged one.
        const QFont before = QApplication::font();
        QFont font = before;
        if (point_size > 0) font.setPointSize(point_size);
        QApplication::setFont(font);
        // The view made by init() was built with the earlier font. A new one is created so that
        // the zoom box works out its width from the font under test.
        view = std::make_unique<PDFFormView>(*db, *settings);
        view->show();
        QApplication::processEvents();
        QComboBox* zoom = view->zoom_box();
        QLineEdit* text = zoom->lineEdit();
        // Only the part of the line edit that can show text counts, without its frame and text
        // margins. Four more pixels are kept free in the comparison below.
        const QRect room = text->contentsRect().marginsRemoved(text->textMargins());
        const QFontMetrics metrics(text->font());
        for (int i = 0; i < zoom->count(); ++i)
            QVERIFY2(metrics.horizontalAdvance(zoom->itemText(i)) <= room.width() - 4,
                     qPrintable(QStringLiteral("%1: %2 px of text in %3 px").arg(zoom->itemText(i))
                                    .arg(metrics.horizontalAdvance(zoom->itemText(i))).arg(room.width())));
        QApplication::setFont(before);
    }

    void field_scene_rect_is_the_page_place() {
        view->load_form(store_patient("A"));
        // What printing reads: scene rectangle / 2.5 is the field's rectangle in points.
        QRectF medicaid = view->widget_scene_rect(widget("page1_0_1_medicaid"));
        // Divided by 2.5 this is (71, 107, 10, 10) in points, the same position the print dialog
        // test expects for this box.
        QCOMPARE(medicaid, QRectF(177.5, 267.5, 25, 25));
        // The from field spans 37 to 207 and the to field begins at 195, so the two overlap by 12
        // units. Their heights differ as well, 30 against 29, so neither rectangle can be derived
        // from the other.
        QCOMPARE(view->widget_scene_rect(widget(service_date_id(1, "to"))), QRectF(195, 1345, 170, 30));
        QCOMPARE(view->widget_scene_rect(widget(service_date_id(1, "from"))), QRectF(37, 1345, 170, 29));
        // A widget that is not a field on the page gives a null rectangle and not a position of
        // its own.
        QVERIFY(view->widget_scene_rect(view->save_new_button()).isNull());
        QVERIFY(view->field_host_proxy());
        // The fields sit in one host widget that is embedded in the scene through a proxy. Their
        // window is therefore that host and not the view, which is why keys have to be passed on
        // from the canvas.
        QCOMPARE(widget(NAME_ID)->window(), view->field_host_proxy()->widget());
    }

    void set_field_value_matches_part_of_an_id() {
        view->load_form(store_patient("A"));
        // The text is found inside the full id page1_0_2_patient_s_name_last_first_middle_initial,
        // so the caller need not know the page prefix.
        view->set_field_value("_2_patient_s_name", "Doe, John");
        QCOMPARE(edit(NAME_ID)->text(), QStringLiteral("Doe, John"));
        // On a checkbox this sets only the visible text. The button stays unchecked, and since the
        // form data follows the checked state, the saved value stays empty even though an X is
        // shown.
        view->set_field_value("page1_0_1_medicare", "X");
        QCOMPARE(box("page1_0_1_medicare")->text(), QStringLiteral("X"));
        QVERIFY(!box("page1_0_1_medicare")->isChecked());
        QCOMPARE(view->_get_form_data().value("page1_0_1_medicare").to_string(), QString());
        view->set_field_value("_no_such_field_", "ignored");  // nothing happens
    }

    void tab_order_and_focus() {
        view->load_form(store_patient("A"));
        show_active();
        // The spy is attached before the event loop gets a chance to run, because the first focus
        // arrives late and would otherwise be missed.
        QSignalSpy focused(view.get(), &PDFFormView::field_focused);
        // The carrier name receives the focus after a short delay.
        QTRY_VERIFY(!focused.isEmpty());
        QCOMPARE(focused.first().at(0).toString(), CARRIER_NAME);
        QCOMPARE(view->current_tab_index(), 0);

        // Focuses one field, presses Tab or Shift+Tab on it and returns the id of the field that
        // is then current. Qt reports Shift+Tab as the separate key Backtab, so both the key and
        // the modifier have to change.
        auto tab_from = [&](const QString& id, bool back = false) {
            widget(id)->setFocus();  // as a click would
            QTest::keyClick(widget(id), back ? Qt::Key_Backtab : Qt::Key_Tab, back ? Qt::ShiftModifier : Qt::NoModifier);
            return view->tab_order_widgets()[size_t(view->current_tab_index())]->property("field_id").toString();
        };
        // Box 21 comes between boxes 20 and 22: the indicator, then A to L.
        QCOMPARE(tab_from(CENTS_20), ICD_IND);
        QCOMPARE(tab_from(ICD_IND), DX_A);
        QCOMPARE(tab_from("page1_0_21_diagnosis_l"), RESUBMISSION_22);
        // The last and the first field are joined, so Tab on the last one goes to the carrier name
        // and Shift+Tab on the carrier name goes back to the last one.
        QString last = view->tab_order_widgets().back()->property("field_id").toString();
        QCOMPARE(last, OTHER_33B);
        QCOMPARE(tab_from(last), CARRIER_NAME);
        QCOMPARE(tab_from(CARRIER_NAME, true), last);
        // A mouse click on a field and then Tab continues from that field.
        QTest::mouseClick(widget(CENTS_20), Qt::LeftButton);
        QTRY_COMPARE(view->tab_order_widgets()[size_t(view->current_tab_index())], widget(CENTS_20));
        QTest::keyClick(widget(CENTS_20), Qt::Key_Tab);
        QCOMPARE(view->tab_order_widgets()[size_t(view->current_tab_index())], widget(ICD_IND));
        // Tab moves real focus and reports it.
        widget(CENTS_20)->setFocus();
        // Setting the focus above may itself be reported. Clearing the spy after it makes sure
        // that the signal checked below comes from the Tab key.
        focused.clear();
        QTest::keyClick(widget(CENTS_20), Qt::Key_Tab);
        QTRY_VERIFY(!focused.isEmpty());
        QCOMPARE(focused.last().at(0).toString(), ICD_IND);
        QVERIFY(widget(ICD_IND)->hasFocus());
        QCOMPARE(edit(CENTS_20)->text(), QString());  // the field never saw the Tab
        // Keys reach the window's focus widget, the view: typing and Tab go through it into the fields.
        widget("page1_0_21_diagnosis_l")->setFocus();
        QTest::keyClick(widget("page1_0_21_diagnosis_l"), Qt::Key_Tab);
        QTRY_VERIFY(widget(RESUBMISSION_22)->hasFocus());
        QTRY_VERIFY(view->canvas()->hasFocus());
        // These keys are sent to the canvas and not to a field. Each must reach the field that has
        // the focus inside the scene, and the Tab between the two words must change which field
        // that is.
        QTest::keyClicks(view->canvas(), "AB1");
        QTest::keyClick(view->canvas(), Qt::Key_Tab);
        QTest::keyClicks(view->canvas(), "ref 9");
        QCOMPARE(edit(RESUBMISSION_22)->text(), QStringLiteral("AB1"));
        QCOMPARE(edit("page1_0_22_medicaid_resubmission_original_ref_number")->text(), QStringLiteral("ref 9"));
    }

    void calendar_preselects_and_writes_the_box_spacing() {
        view->load_form(store_patient("A"));
        show_active();
        ModalAnswers answers;
        QDate shown;
        // The dialog runs inside the double click below, so this code has finished before
        // mouseDClick() returns, and the captured date can be compared right after it.
        answers.then([&](QWidget* w) {
            auto* picker = dynamic_cast<DatePickerDialog*>(w);
            QVERIFY(picker);
            shown = picker->selected_date();
            picker->calendar()->setSelectedDate(QDate(2026, 3, 24));
            picker->select_button()->click();
        });
        QLineEdit* date14 = edit(BOX_14);
        // This form of the date has to be understood for preselection. The same day is then picked
        // again, so the changed text afterwards shows that the calendar rewrites a date in the
        // spacing of its box.
        date14->setText("03/24/2026");
        QTest::mouseDClick(date14, Qt::LeftButton);
        QCOMPARE(shown, QDate(2026, 3, 24));
        QCOMPARE(date14->text(), QStringLiteral("03      24       26"));

        // A click is for typing, even into an empty date; F4 opens the calendar on today.
        answers.then([&](QWidget* w) {
            auto* picker = dynamic_cast<DatePickerDialog*>(w);
            shown = picker->selected_date();
            picker->calendar()->setSelectedDate(QDate(2025, 1, 9));
            picker->accept();
        });
        QLineEdit* service = edit(service_date_id(3, "from"));
        QTest::mouseClick(service, Qt::LeftButton);
        // Still only the box from the double click above, so the single click opened none. The
        // queued answer waits for F4.
        QCOMPARE(int(answers.seen.size()), 1);
        QTest::keyClick(service, Qt::Key_F4);
        QCOMPARE(shown, QDate::currentDate());
        // The spacing belongs to the field: this box starts with three blanks, while box 14 above
        // starts with none.
        QCOMPARE(service->text(), QStringLiteral("   01     09     25"));
        // The calendar's own text opens it on its date; cancelling changes nothing.
        answers.then([&](QWidget* w) {
            shown = dynamic_cast<DatePickerDialog*>(w)->selected_date();
            static_cast<QDialog*>(w)->reject();
        });
        QTest::mouseClick(service, Qt::LeftButton);
        // The count is unchanged after a plain click on a filled date, and the queued cancel is
        // left for the double click that follows.
        QCOMPARE(int(answers.seen.size()), 2);
        QTest::mouseDClick(service, Qt::LeftButton);
        QCOMPARE(int(answers.seen.size()), 3);
        QCOMPARE(shown, QDate(2025, 1, 9));
        QCOMPARE(service->text(), QStringLiteral("   01     09     25"));
        QCOMPARE(answers.seen.back().title, QStringLiteral("Select Date"));
        // Box 31's date is plain text.
        QTest::mouseClick(edit("page1_0_31_date"), Qt::LeftButton);
        QCOMPARE(int(answers.seen.size()), 3);
    }

    void completer_offers_custom_codes_and_leaves_the_code() {
        db->add_custom_code("99213", "Office or other outpatient visit for an established patient", "CPT");
        db->add_custom_code("G0439", "Annual wellness visit", "HCPCS");
        db->add_custom_code("E11.9", "Type 2 diabetes", "ICD10");
        view->load_form(store_patient("A"));
        QLineEdit* cpt = edit("page1_0_24d_1_procedures_services_or_supplies_cpt_hcpcs");
        QVERIFY(cpt->completer());
        QStringList entries;
        QAbstractItemModel* model = cpt->completer()->model();
        for (int r = 0; r < model->rowCount(); ++r) entries << model->index(r, 0).data().toString();
        // The ICD10 code is not offered in this field. Descriptions are cut after 40 characters
        // and get three dots, which is why a blank stands before the dots; the second one has 21
        // characters and stays whole.
        QCOMPARE(entries, QStringList({"[CPT] 99213 - Office or other outpatient visit for an ...",
                                       "[HCPCS] G0439 - Annual wellness visit"}));
        // Emitting the signal stands in for choosing a row. The text passed is the full entry with
        // its label, and the field must still end up with the bare code.
        emit cpt->completer()->activated(entries.first());
        QCOMPARE(cpt->text(), QStringLiteral("99213"));
        // Moving through the list or picking from it puts the code alone in the field.
        QCOMPARE(cpt->completer()->pathFromIndex(model->index(1, 0)), QStringLiteral("G0439"));

        // Box 21: the practice's codes first, then the reference table's billable codes.
        QLineEdit* dx = edit(DX_A);
        QVERIFY(dx->completer());
        // Typing comes before the rows are read, because the check below expects the list to hold
        // matches for what was typed, with the practice's own code in front.
        QTest::keyClicks(dx, "E11");
        QAbstractItemModel* dx_model = dx->completer()->model();
        QVERIFY(dx_model->rowCount() > 1);
        QCOMPARE(dx_model->index(0, 0).data().toString(), QStringLiteral("[ICD10] E11.9 - Type 2 diabetes"));
        QStringList dx_codes;
        for (int r = 0; r < dx_model->rowCount(); ++r) dx_codes << dx->completer()->pathFromIndex(dx_model->index(r, 0));
        // The code was added by hand and also belongs to the reference codes, so this shows that
        // duplicates are merged into one row.
        QCOMPARE(dx_codes.count("E11.9"), 1);
        // A pick puts the code alone, with its dot, into the one input of the letter.
        emit dx->completer()->activated(dx_codes.first());
        QCOMPARE(dx->text(), QStringLiteral("E11.9"));
        show_active();
        QLineEdit* dx4 = edit(DX_D);
        // The field must hold the focus first, since the check at the end is about what leaving it
        // does to a code: nothing, the dot included.
        dx4->setFocus();
        dx4->setText("J45.909");
        edit(NAME_ID)->setFocus();
        QTRY_COMPARE(dx4->text(), QStringLiteral("J45.909"));
    }

    // Tab always moves on, also while the code list is open: only Return or a
    // click takes a suggestion. A code typed over another one stays as typed.
    void tab_in_an_open_code_list_moves_on() {
        db->add_custom_code("E11.9", "Type 2 diabetes", "ICD10");
        db->add_custom_code("I10", "Essential hypertension", "ICD10");
        db->add_custom_code("R05.9", "Cough, unspecified", "ICD10");
        view->load_form(store_patient("A"));
        show_active();
        // Looks the current field up anew on each call, because Tab changes the index between the
        // checks.
        auto current = [&] { return view->tab_order_widgets()[size_t(view->current_tab_index())]; };
        QLineEdit* a = edit(DX_A);
        a->setFocus();
        QTest::keyClicks(a, "E11");
        QTRY_VERIFY(a->completer()->popup()->isVisible());
        // While the list is open it holds the keyboard, so the key is sent to the popup as it
        // would arrive from a real one. The field must move on and keep the three typed
        // characters, without taking E11.9 from the list.
        QTest::keyClick(a->completer()->popup(), Qt::Key_Tab);
        QTRY_COMPARE(current(), widget(DX_B));
        QCOMPARE(a->text(), QStringLiteral("E11"));
        QVERIFY(!a->completer()->popup()->isVisible());
        // Tab goes to the open list when there is one (it holds the keyboard), else to the field.
        auto press_tab = [](QLineEdit* field) {
            QWidget* list = field->completer()->popup();
            QTest::keyClick(list->isVisible() ? list : QApplication::focusWidget(), Qt::Key_Tab);
        };
        QTest::keyClicks(edit(DX_B), "I10");
        press_tab(edit(DX_B));
        QTRY_COMPARE(current(), widget("page1_0_21_diagnosis_c"));
        QCOMPARE(edit(DX_B)->text(), QStringLiteral("I10"));

        // "R05.9" typed over "E11.9", then Tab.
        a->setText("E11.9");
        a->setFocus();
        // With the whole text selected the first typed character replaces the earlier code;
        // otherwise the new code would be added to it.
        a->selectAll();
        QTest::keyClicks(a, "R05.9");
        press_tab(a);
        QTRY_COMPARE(current(), widget(DX_B));
        QCOMPARE(a->text(), QStringLiteral("R05.9"));
        // The saved value is checked as well as the visible text, so a suggestion taken behind the
        // scenes would be noticed.
        QCOMPARE(view->_get_form_data().value(DX_A).to_string(), QStringLiteral("R05.9"));
        // Return takes the highlighted suggestion.
        QLineEdit* c = edit("page1_0_21_diagnosis_c");
        c->setFocus();
        QTest::keyClicks(c, "R05");
        QTRY_VERIFY(c->completer()->popup()->isVisible());
        // Opening the list highlights nothing that Return could be counted on to take, so Down
        // selects the first row before it.
        QTest::keyClick(c->completer()->popup(), Qt::Key_Down);
        QTest::keyClick(c->completer()->popup(), Qt::Key_Return);
        QTRY_COMPARE(c->text(), QStringLiteral("R05.9"));
    }

    // A "." typed in a dollars cell moves on to its cents cell; the amount reads whole.
    void money_typed_with_a_point_data() {
        QTest::addColumn<QString>("dollars_id");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("dollars");
        QTest::addColumn<QString>("cents");
        // An empty key means that the amount is not looked up through claim_keys::value() for that
        // row; the joined dollars and cents are compared in each case.
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("amount");
        QTest::newRow("24F 125.50") << "page1_0_24f_1_charges_dollars" << "125.50" << "125" << "50" << "_24_1_f_charges" << "125.50";
        QTest::newRow("box 20 45.00") << "page1_0_20_outside_lab_charges_dollars" << "45.00" << "45" << "00" << "" << "45.00";
        QTest::newRow("box 28 1281.25") << "page1_0_28_total_charges_dollars" << "1281.25" << "1281" << "25" << "box28_total_charge" << "1281.25";
        QTest::newRow("whole dollars") << "page1_0_24f_2_charges_dollars" << "80" << "80" << "" << "_24_2_f_charges" << "80.00";
        QTest::newRow("one digit after the point is tenths") << "page1_0_29_amount_paid_charges_dollars" << "3.5" << "3" << "50" << "" << "3.50";
    }
    void money_typed_with_a_point() {
        QFETCH(QString, dollars_id);
        QFETCH(QString, typed);
        QFETCH(QString, dollars);
        QFETCH(QString, cents);
        QFETCH(QString, key);
        QFETCH(QString, amount);
        view->load_form(store_patient("A"));
        show_active();
        widget(dollars_id)->setFocus();
        // The loop below sends each character to whichever field is current, so the dollars cell
        // has to be made current first. With "125.50" the keys 1, 2 and 5 stay there, the point
        // moves on to the cents cell, and 5 and 0 land in it.
        view->set_current_tab_widget(widget(dollars_id));
        // Each key goes to the field the form has as current, as the keyboard would.
        for (QChar c : typed)
            QTest::keyClicks(view->tab_order_widgets()[size_t(view->current_tab_index())], QString(c));
        // The partner is looked up from the dollars id, so the rows need to name only one of the
        // two cells.
        const QString cents_id = money_partner_field(dollars_id);
        edit(NAME_ID)->setFocus();  // leaving the cents cell settles it
        QCOMPARE(edit(dollars_id)->text(), dollars);
        QCOMPARE(edit(cents_id)->text(), cents);
        const JsonObject data = view->_get_form_data();
        // An empty cents cell counts as zero: "80" and "" join to "80.00".
        QCOMPARE(claim_keys::join_dollars_cents(data.value(dollars_id).to_string(), data.value(cents_id).to_string()), amount);
        if (!key.isEmpty()) QCOMPARE(claim_keys::value(data, key), amount);
    }

    // Four-digit years in the MM DD CCYY boxes (3, 11a), two in the others, however the date was typed.
    void dates_typed_keep_the_year_the_box_asks_for_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");
        QTest::newRow("box 3 with slashes") << "page1_0_3_patients_birth_date_mm_dd_ccyy" << "03/14/1948" << "  03      14       1948";
        // Digits without separators are read as two for the month, two for the day and the rest
        // for the year. The 48 is taken as 1948.
        QTest::newRow("box 3 two-digit year") << "page1_0_3_patients_birth_date_mm_dd_ccyy" << "031448" << "  03      14       1948";
        // Single digits are padded to 04 and 05. The blanks differ from those of box 3, so each
        // expected text has to be written out for its own field.
        QTest::newRow("box 11a") << "page1_0_11a_insureds_date_of_birth_mm_dd_ccyy" << "4/5/1970" << "  04     05        1970";
        QTest::newRow("box 14 keeps two digits") << BOX_14 << "03/13/2026" << "03      13       26";
    }
    void dates_typed_keep_the_year_the_box_asks_for() {
        QFETCH(QString, id);
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        view->load_form(store_patient("A"));
        show_active();
        edit(id)->setFocus();
        QTest::keyClicks(edit(id), typed);
        // The rewriting happens when the date field loses the focus, so any other field will do as
        // the target.
        edit(NAME_ID)->setFocus();
        QTRY_COMPARE(edit(id)->text(), stored);
        QCOMPARE(view->_get_form_data().value(id).to_string(), stored);
    }

    // A box 17 name typed with its qualifier in front, as billers were told to:
    // the qualifier moves into its own input, left of the name.
    void referring_qualifier_typed_before_the_name_moves_to_its_input() {
        view->load_form(store_patient("A"));
        show_active();
        const QString name_id = "page1_0_17_name_of_referring_provider_or_other_source";
        edit(name_id)->setFocus();
        // The name must lose both the two letters and the blank after them, with the rest
        // unchanged.
        QTest::keyClicks(edit(name_id), "DN JOHN A SMITH MD");
        edit(NAME_ID)->setFocus();
        QTRY_COMPARE(edit("page1_0_17_qualifier")->text(), QStringLiteral("DN"));
        QCOMPARE(edit(name_id)->text(), QStringLiteral("JOHN A SMITH MD"));
        // A qualifier already in its input stays, and the name is left as typed.
        edit(name_id)->setFocus();
        edit(name_id)->setText("DK JANE DOE");
        // The first case left DN in the qualifier input. Because that input is already filled, the
        // DK typed here must neither replace it nor be removed from the name.
        edit(NAME_ID)->setFocus();
        QCOMPARE(edit("page1_0_17_qualifier")->text(), QStringLiteral("DN"));
        QCOMPARE(edit(name_id)->text(), QStringLiteral("DK JANE DOE"));
    }

    // A claims file written before the 02/12 form opens with its diagnoses in
    // A to D, says once which older boxes it holds, and keeps them when saved.
    void older_claim_opens_in_the_0212_boxes_and_keeps_its_values() {
        QFile file(QStringLiteral(TESSALY_SOURCE_DIR "/tests/data/older_form/claims.json"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The file holds a list of claims, and only the data of the first one is used. It is
        // stored again under a new patient so that it opens in the usual way.
        const JsonObject stored = parse_json(file.readAll()).value.array().front()["data"].object();
        Json patient = store_patient("Torres, Sarah E");
        Json claim = store_claim(patient, "Torres, Sarah E", stored);
        view->load_form(patient, claim);
        QCOMPARE(edit(DX_A)->text(), QStringLiteral("E11.9"));
        QCOMPARE(edit(DX_B)->text(), QStringLiteral("I10"));
        QCOMPARE(edit("page1_0_21_diagnosis_c")->text(), QStringLiteral("M54.50"));
        QCOMPARE(edit(DX_D)->text(), QStringLiteral("J45.909"));
        QCOMPARE(edit(ICD_IND)->text(), QStringLiteral("0"));
        // The view has not been shown yet, so isVisible() would be false for any child. isHidden()
        // tells whether the label itself was hidden.
        QVERIFY(!view->older_form_label()->isHidden());
        // The picture is written only on request; the checks below do not depend on it.
        if (qEnvironmentVariableIsSet("TESSALY_SCREENSHOT_DIR")) {
            view->resize(1400, 900);
            view->show();
            view->canvas()->centerOn(400, 1150);
            QTest::qWait(100);
            view->grab().save(qEnvironmentVariable("TESSALY_SCREENSHOT_DIR") + "/older_claim.png");
        }
        // Some names are cut after the opening bracket, so the test fixes the box numbers but not
        // the full wording that follows them.
        for (const char* box : {"box 8 (Patient Status)", "box 9b (", "box 9c (", "box 11b (Employer", "box 30 (Balance Due)"})
            QVERIFY2(view->older_form_label()->text().contains(QLatin1String(box)), box);
        for (const auto& [id, w] : view->field_widgets()) QVERIFY2(!is_older_form_field(id), qPrintable(id));
        // What a save writes still holds every value the older form held.
        const JsonObject saved = view->_get_form_data();
        // These values have no widget, as the loop above has shown, yet a save must still return
        // them. That is the difference from an unknown id, which the first test expects to be
        // dropped.
        for (const OlderFormField& f : older_form_fields()) {
            const QString id = QStringLiteral("page1_0_") + f.id_suffix;
            QCOMPARE(saved.value(id).display_text(), stored.value(id).display_text());
        }
        QCOMPARE(saved.value(DX_D).to_string(), QStringLiteral("J45.909"));
        // A claim of the 02/12 form says nothing.
        view->load_form(patient, store_claim(patient, "New", JsonObject{{DX_A, "I10"}}));
        QVERIFY(view->older_form_label()->isHidden());
        QCOMPARE(edit(ICD_IND)->text(), QStringLiteral("0"));  // the indicator starts as ICD-10
    }


    void either_or_boxes_behave_as_radio_buttons_that_clear() {
        view->load_form(store_patient("A"));
        QPushButton* male = box("page1_0_3_patients_sex_m");
        QPushButton* female = box("page1_0_3_patients_sex_f");
        QPushButton* lab_yes = box("page1_0_20_outside_lab_yes_5");
        QPushButton* lab_no = box("page1_0_20_outside_lab_no_5");
        // The clicks on two pairs are interleaved, so that ticking one sex box would reveal any
        // effect on the outside lab pair.
        QTest::mouseClick(male, Qt::LeftButton);
        QTest::mouseClick(lab_yes, Qt::LeftButton);
        QTest::mouseClick(female, Qt::LeftButton);
        QVERIFY(!male->isChecked());
        QVERIFY(female->isChecked());
        QVERIFY(lab_yes->isChecked());  // another group is left alone
        QTest::mouseClick(lab_no, Qt::LeftButton);
        QVERIFY(!lab_yes->isChecked());
        // The box cleared by its partner must also be empty in the saved data, or a claim could
        // carry both answers.
        QCOMPARE(view->_get_form_data()["page1_0_20_outside_lab_yes_5"].to_string(), QString());
        // A second click clears the box: neither of the pair is ticked.
        QTest::mouseClick(female, Qt::LeftButton);
        QVERIFY(!male->isChecked() && !female->isChecked());
        QCOMPARE(view->_get_form_data()["page1_0_3_patients_sex_f"].to_string(), QString());
    }

    void typed_dates_and_money_are_checked_on_leaving() {
        view->load_form(store_patient("A"));
        show_active();
        QLineEdit* service = edit(service_date_id(1, "from"));
        QLineEdit* box14 = edit(BOX_14);
        service->setFocus();
        QTest::keyClicks(service, "3/24/26");
        // Moving the focus is what starts the check of the date. From here on the two date fields
        // take turns, each one being checked when the other is entered.
        box14->setFocus();
        QCOMPARE(service->text(), QStringLiteral("   03     24     26"));
        QCOMPARE(view->_get_form_data()[service_date_id(1, "from")].to_string(), QStringLiteral("   03     24     26"));
        // The property is false after a valid date; it is also what the later checks read for the
        // marking of a bad one.
        QVERIFY(!service->property("invalidDate").toBool());
        // An impossible date stays as typed, framed red, with the reason in its tool tip.
        QTest::keyClicks(box14, "02/30/2025");
        service->setFocus();
        QCOMPARE(box14->text(), QStringLiteral("02/30/2025"));
        QVERIFY(box14->property("invalidDate").toBool());
        QVERIFY(box14->toolTip().contains("not a date"));
        box14->setFocus();
        // The rejected text is still in the field, so it is selected first and the new digits
        // replace it.
        box14->selectAll();
        QTest::keyClicks(box14, "032426");
        service->setFocus();
        QVERIFY(!box14->property("invalidDate").toBool());
        QVERIFY(box14->toolTip().isEmpty());
        // A stored impossible date is marked when the claim opens.
        JsonObject data;
        // There is no month 13 and no day 45, and the text has never been typed in this view, so
        // the mark can come only from the check made on loading.
        data.set(BOX_14, "13 45 99");
        Json patient = store_patient("B");
        view->load_form(patient, store_claim(patient, "Claim 1", data));
        QVERIFY(edit(BOX_14)->property("invalidDate").toBool());

        // Money: digits only in dollars, two digits in cents, one cents digit padded on leaving.
        QLineEdit* dollars = edit("page1_0_24f_1_charges_dollars");
        QLineEdit* cents = edit("page1_0_24f_1_charges_cents");
        dollars->setFocus();
        // The letter, the comma and the point are not kept, which leaves 125. The keys go straight
        // to this widget, so the point at the end may move the focus but adds nothing to the text.
        QTest::keyClicks(dollars, "1a2,5.");
        QCOMPARE(dollars->text(), QStringLiteral("125"));
        cents->setFocus();
        // The x is ignored, 5 and 6 fill the two places, and the 7 finds no room.
        QTest::keyClicks(cents, "5x67");
        QCOMPARE(cents->text(), QStringLiteral("56"));
        // Typed into the cents cell itself (not after a point), one digit is cents.
        dollars->setFocus();
        cents->setFocus();
        cents->clear();
        QTest::keyClicks(cents, "5");
        // Leaving the cell pads a single digit in front, giving 05. After a typed point the same
        // digit would become 50, as the row with 3.5 shows.
        dollars->setFocus();
        QCOMPARE(cents->text(), QStringLiteral("05"));
    }

    void user_data_is_shown_as_plain_text() {
        const QString marked_up = "<i>Doe</i>, <b>Jane</b> <img src=x.png>";
        Json patient = store_patient(marked_up);
        view->load_form(patient);
        // With automatic detection a label would render these tags, and a name could change how
        // the window looks or pull in an image. Plain text shows the characters as they were
        // typed.
        QCOMPARE(view->form_patient_label()->textFormat(), Qt::PlainText);
        QVERIFY(view->form_patient_label()->text().contains("<b>Jane</b>"));
        QCOMPARE(view->claim_title_label()->textFormat(), Qt::PlainText);
        edit(NAME_ID)->setText(marked_up);
        ModalAnswers answers;
        view->_save_as_new();
        QVERIFY(answers.seen.empty());  // a routine save is told in the status bar, no box
        // The markup is not altered on the way to the store either; only its display is
        // controlled.
        QCOMPARE(view->current_record().value()["name"].to_string(), marked_up);
    }

    void toolbar_names_the_open_claim_and_marks_edits() {
        Json patient = store_patient("Doe, Jane A");
        JsonObject data;
        data.set(service_date_id(1, "from"), calendar_date_text(service_date_id(1, "from"), QDate(2026, 3, 24)));
        // A second claim of the same patient is stored so that the title has to pick the open one
        // and not just the first.
        store_claim(patient, "Claim 1", {});
        Json claim = store_claim(patient, "Claim 2", data);
        view->load_form(patient, claim);
        // The parts are patient, claim name and first service date, joined by dashes. The date is
        // shown with slashes and a four-digit year, although the field holds it in box spacing.
        const QString line = QStringLiteral("Doe, Jane A \u2014 Claim 2 \u2014 DOS 03/24/2026");
        QCOMPARE(view->claim_title_label()->text(), line);
        QCOMPARE(view->form_patient_label()->text(), QStringLiteral("Patient: Doe, Jane A"));
        edit("page1_0_1a_insureds_id")->setText("123");
        QVERIFY(view->claim_title_label()->text().startsWith(line));
        QVERIFY(view->claim_title_label()->text().contains("modified"));
        // The unsaved question names the claim.
        ModalAnswers answers;
        QString informative;
        answers.then([&](QWidget* w) {
            // The text is read before the answer cancels the box, as it may not be available
            // afterwards.
            informative = qobject_cast<QMessageBox*>(w)->informativeText();
            ModalScript_cancel(w);
        });
        // Cancelling returns false, and the edit is still unsaved, which the update below then
        // stores.
        QVERIFY(!view->maybe_save_changes());
        QVERIFY(informative.contains(line));
        view->_update_record();
        QCOMPARE(view->claim_title_label()->text(), line);
        // The first save from the blank form shows the new patient in the top bar.
        view->load_form(blank_form());
        QCOMPARE(view->form_patient_label()->text(), QString());
        edit(NAME_ID)->setText("Roe, Rick");
        view->_save_as_new();
        QCOMPARE(view->form_patient_label()->text(), QStringLiteral("Patient: Roe, Rick"));
        // With no claim name given, the new claim is named after the patient, so the name appears
        // twice. No service date was entered, so the date part is left out.
        QCOMPARE(view->claim_title_label()->text(), QStringLiteral("Roe, Rick \u2014 Roe, Rick"));
    }

    void saving_over_a_template_asks_first() {
        Json patient = store_patient("T");
        JsonObject data;
        data.set("page1_0_1a_insureds_id", "111");
        JsonObject c;
        c.set("name", "Template - T");
        c.set("templateId", patient["id"].to_string());
        c.set("data", Json(data));
        // This flag, and not the word in the name, is what marks a stored claim as a template.
        c.set("is_template", true);
        Json tmpl(c);
        QVERIFY(db->add_record(tmpl).ok);
        view->load_form(patient, tmpl);
        QVERIFY(view->claim_title_label()->text().contains("Template"));
        edit("page1_0_1a_insureds_id")->setText("222");
        ModalAnswers answers;
        answers.then([](QWidget* w) { ModalScript_cancel(w); });
        view->_update_record();
        QCOMPARE(answers.seen.back().title, QStringLiteral("Save Template?"));
        // The stored value is compared, not the widget: the field already shows 222, but
        // cancelling must leave the database at 111.
        QCOMPARE(db->get_record(tmpl["id"].to_string()).value()["data"]["page1_0_1a_insureds_id"].to_string(), QStringLiteral("111"));
        // "Save as New Claim" leaves the template as it was.
        answers.then([](QWidget* w) { test_support::ModalScript::click_button(w, "Save as New Claim"); });
        view->_update_record();
        // Two records are the untouched template and the claim just saved. That claim is now the
        // open one, so the template has to be loaded again before overwriting it can be tried.
        QCOMPARE(int(db->get_records().size()), 2);
        QCOMPARE(db->get_record(tmpl["id"].to_string()).value()["data"]["page1_0_1a_insureds_id"].to_string(), QStringLiteral("111"));
        // Overwriting it is a choice made on purpose.
        view->load_form(patient, *db->get_record(tmpl["id"].to_string()));
        edit("page1_0_1a_insureds_id")->setText("333");
        answers.then([](QWidget* w) { test_support::ModalScript::click_button(w, "Overwrite Template"); });
        view->_update_record();
        QCOMPARE(db->get_record(tmpl["id"].to_string()).value()["data"]["page1_0_1a_insureds_id"].to_string(), QStringLiteral("333"));
    }

    void zoom_box_fits_and_is_remembered() {
        view->load_form(store_patient("A"));
        show_active();
        view->resize(1000, 900);
        QApplication::processEvents();
        view->zoom_box()->setEditText("100 %");
        // Setting the text from code does not count as finished editing, so the signal is emitted
        // by hand as if Return had been pressed.
        emit view->zoom_box()->lineEdit()->editingFinished();
        QCOMPARE(view->zoom_level(), 100);
        int fit = view->zoom_box()->findText("Fit Width");
        view->zoom_box()->setCurrentIndex(fit);
        // setCurrentIndex() from code does not emit activated(), which marks a user's choice, so
        // the test emits it.
        emit view->zoom_box()->activated(fit);
        const int viewport_width = view->canvas()->viewport()->width();
        // The zoom is a whole percentage, and one percent of 1530 is 15.3 pixels, so the shown
        // page can miss the target width by that much. Hence the tolerance of 16.
        QVERIFY(std::abs(view->zoom_level() * 1530 / 100 - (viewport_width - 8)) <= 16);
        QCOMPARE(view->zoom_box()->currentText(), QStringLiteral("Fit Width"));
        // Ctrl+wheel zooms in steps, and leaves fitting.
        int before = view->zoom_level();
        // An angle delta of 120 is one notch of an ordinary mouse wheel, and it must change the
        // zoom by one step of 10. The event goes to the viewport, where a scroll area receives its
        // wheel events.
        QWheelEvent wheel(QPointF(50, 50), view->canvas()->viewport()->mapToGlobal(QPoint(50, 50)), QPoint(), QPoint(0, 120),
                          Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view->canvas()->viewport(), &wheel);
        QCOMPARE(view->zoom_level(), before + 10);
        QCOMPARE(view->zoom_fit(), PDFFormView::ZoomFit::None);
        // Fit page is remembered in the settings and applied by the next view's loads.
        view->set_zoom_fit(PDFFormView::ZoomFit::Page);
        QCOMPARE(settings->get("form_view", "zoom").to_string(), QStringLiteral("fit_page"));
        // The second view shares the settings but none of the first view's state. It is loaded
        // before it is shown, so the fit has to hold for the size it really gets on screen.
        PDFFormView second(*db, *settings);
        second.resize(1000, 900);
        second.load_form(store_patient("B"));
        second.show();
        QApplication::processEvents();
        QCOMPARE(second.zoom_fit(), PDFFormView::ZoomFit::Page);
        // A page that fits the view whole: no zoom of 45 % that still runs off a 1080-pixel screen.
        QVERIFY(second.zoom_level() * 1980 / 100 <= second.canvas()->viewport()->height());
    }

    void print_button_hands_the_widgets_to_the_print_dialog() {
        Json patient = store_patient("Doe, Jane");
        Json claim = store_claim(patient, "Doe, Jane", JsonObject{{NAME_ID, "Doe, Jane"}, {"page1_0_1_medicaid", "X"}});
        view->load_form(patient, claim);
        ModalAnswers answers;
        PrintLookup lookup;
        QString name;
        answers.then([&](QWidget* w) {
            auto* dialog = qobject_cast<PrintDialog*>(w);
            QVERIFY(dialog);
            // The positions are copied while the dialog is open, since it may be gone after the
            // click returns. Rejecting it ends the step without printing.
            lookup = dialog->print_lookup();
            name = dialog->claim_name();
            dialog->reject();
        });
        view->print_button()->click();
        QCOMPARE(name, QStringLiteral("Doe, Jane"));
        // Positions come from the widgets on the page: scene place / 2.5, with the on-screen adjustments.
        QCOMPARE(lookup["page1_0_1_medicaid"].x, 71.0);
        QCOMPARE(lookup["page1_0_1_medicaid"].y, 107.0);
        QCOMPARE(lookup[service_date_id(1, "to")].x, 78.0);
        QCOMPARE(lookup[service_date_id(1, "to")].width, 68.0);
        QCOMPARE(lookup[CARRIER_NAME].x, 374.0);
    }

    void save_as_new_names_claims_across_patients() {
        Json patient = store_patient("N");
        view->load_form(patient);
        ModalAnswers answers;
        QSignalSpy saved(view.get(), &PDFFormView::record_saved);
        edit(NAME_ID)->setText("N");
        // Each call adds another claim even though one is already open. The names become N, N (1)
        // and N (2).
        for (int i = 0; i < 3; ++i) view->_save_as_new();
        // This name is taken already. The number in it is not extended to "N (1) (1)"; the next
        // free one is used, which is 3.
        edit(NAME_ID)->setText("N (1)");
        view->_save_as_new();
        QStringList names;
        for (const Json& c : db->get_records()) names << c["name"].to_string();
        QCOMPARE(names, QStringList({"N", "N (1)", "N (2)", "N (3)"}));
        QCOMPARE(saved.count(), 4);
        QVERIFY(answers.seen.empty());  // told in the status bar, no box
        // The signal carries the stored claim with its final name, so a receiver need not work the
        // name out from box 2.
        QCOMPARE(saved.last().at(0).value<Json>()["name"].to_string(), QStringLiteral("N (3)"));
        // Names are unique across patients.
        Json other = store_patient("M");
        view->load_form(other);
        edit(NAME_ID)->setText("M");
        view->_save_as_new();
        // This is a different patient with the same name and no claims yet. The new claim still
        // becomes M (1), because names are compared over the whole store.
        view->load_form(store_patient("M"));
        edit(NAME_ID)->setText("M");
        view->_save_as_new();
        QCOMPARE(view->current_record().value()["name"].to_string(), QStringLiteral("M (1)"));
    }

    void update_names_claims_by_count_and_overwrites_the_open_one() {
        Json patient = store_patient("P");
        ModalAnswers answers;
        view->load_form(patient);
        view->_update_record();
        // Loading the patient without a claim leaves none open, so the next update adds a claim
        // instead of overwriting the one just stored.
        view->load_form(patient);
        view->_update_record();
        QCOMPARE(view->current_record().value()["name"].to_string(), QStringLiteral("Claim 2"));
        // With Claim 1 deleted, the next one is Claim 2 again.
        Json first = db->get_records(patient["id"].to_string()).front();
        db->delete_record(first["id"].to_string());
        view->load_form(patient);
        view->_update_record();
        QCOMPARE(view->current_record().value()["name"].to_string(), QStringLiteral("Claim 2"));
        QVERIFY(answers.seen.empty());

        // Updating the open claim replaces its data.
        QString id = view->current_record().value()["id"].to_string();
        edit(NAME_ID)->setText("P, Updated");
        view->_update_record();
        QVERIFY(answers.seen.empty());
        QCOMPARE(db->get_record(id).value()["data"][NAME_ID].to_string(), QStringLiteral("P, Updated"));
        // Still the two claims from before, which shows that updating the open one did not add a
        // third.
        QCOMPARE(int(db->get_records(patient["id"].to_string()).size()), 2);
    }

    void update_of_a_claim_deleted_meanwhile_stores_a_new_one() {
        Json patient = store_patient("Q");
        Json claim = store_claim(patient, "Q", JsonObject{{NAME_ID, "Q"}});
        view->load_form(patient, claim);
        edit(NAME_ID)->setText("Q, typed");
        // The claim is removed behind the view's back while the form still shows it and holds an
        // edit that was not saved.
        db->delete_record(claim["id"].to_string());
        ModalAnswers answers;
        QSignalSpy saved(view.get(), &PDFFormView::record_saved);
        view->_update_record();
        std::vector<Json> claims = db->get_records(patient["id"].to_string());
        QCOMPARE(int(claims.size()), 1);
        // The new claim does not take over the old name. It is numbered from the patient's count,
        // which is zero after the deletion.
        QCOMPARE(claims.front()["name"].to_string(), QStringLiteral("Claim 1"));
        QCOMPARE(claims.front()["data"][NAME_ID].to_string(), QStringLiteral("Q, typed"));
        QVERIFY(claims.front()["id"].to_string() != claim["id"].to_string());
        // The view must now hold the new id, otherwise the next update would look for the deleted
        // claim again.
        QCOMPARE(view->current_record().value()["id"].to_string(), claims.front()["id"].to_string());
        QCOMPARE(saved.count(), 1);
        QVERIFY(answers.seen.back().text.contains("no longer in the records"));
    }

    void saving_after_the_patient_was_deleted_stores_it_again() {
        Json patient = store_patient("R");
        Json claim = store_claim(patient, "R", JsonObject{{NAME_ID, "R"}});
        view->load_form(patient, claim);
        edit(NAME_ID)->setText("R, kept");
        db->delete_template(patient["id"].to_string());  // takes the claim with it
        ModalAnswers answers;
        view->_update_record();
        // The patient is found under its former id, so the link from the claim still holds after
        // both were stored again.
        QVERIFY(db->get_template(patient["id"].to_string()));
        std::vector<Json> claims = db->get_records(patient["id"].to_string());
        QCOMPARE(int(claims.size()), 1);
        QCOMPARE(claims.front()["data"][NAME_ID].to_string(), QStringLiteral("R, kept"));
    }

    void saving_from_the_blank_form_creates_the_patient() {
        view->load_form(blank_patient());
        ModalAnswers answers;
        QSignalSpy patients(view.get(), &PDFFormView::template_saved);
        // Without a name in box 2 nothing is stored.
        view->_save_as_new();
        // The refusal comes before anything is written, so there is neither a patient nor a claim
        // afterwards.
        QCOMPARE(answers.seen.back().title, QStringLiteral("Patient Name Required"));
        QVERIFY(db->get_templates().empty());
        if (!edit(NAME_ID)) QSKIP("the form PDF is not installed, so the blank form has no box 2");
        // The blanks around the name test the trimming: the patient is stored as "Doe, Jane".
        edit(NAME_ID)->setText("  Doe, Jane  ");
        edit(CARRIER_NAME)->setText("Acme");
        view->_save_as_new();
        std::vector<Json> stored = db->get_templates();
        QCOMPARE(int(stored.size()), 1);
        QCOMPARE(stored.front()["name"].to_string(), QStringLiteral("Doe, Jane"));
        QCOMPARE(stored.front()["pdfPath"].to_string(), QStringLiteral("CMS1500_form.pdf"));
        QCOMPARE(patients.count(), 1);
        // The view takes over the stored patient in place of the pseudo-patient, so later saves go
        // to that patient and do not create another.
        QCOMPARE(view->current_template()["id"].to_string(), stored.front()["id"].to_string());
        std::vector<Json> claims = db->get_records();
        QCOMPARE(int(claims.size()), 1);
        QCOMPARE(claims.front()["templateId"].to_string(), stored.front()["id"].to_string());
        QCOMPARE(claims.front()["data"][CARRIER_NAME].to_string(), QStringLiteral("Acme"));
        QCOMPARE(edit(CARRIER_NAME)->text(), QStringLiteral("Acme"));  // nothing reloaded
    }

    void template_and_patient_questions() {
        view->load_form(blank_patient());
        ModalAnswers answers;
        // Cancelling the patient question stores nothing.
        answers.then_cancel();
        view->_save_as_template();
        QVERIFY(db->get_templates().empty());
        // Patient answered, template name cancelled: the patient stays without a claim.
        answers.then_text("  Poe, Al ");
        // Two questions follow one another here, so two answers are queued: the patient's name
        // first, then the cancelled template name.
        answers.then_cancel();
        view->_save_as_template();
        // The patient is written as soon as its name is given, before the second question, so
        // cancelling that one does not take it back.
        QCOMPARE(int(db->get_templates().size()), 1);
        QVERIFY(db->get_records().empty());
        // Entry 0 is the cancelled patient question, entry 1 the answered one, and entry 2 the
        // question for the template name.
        QCOMPARE(answers.seen[2].text, QStringLiteral("Template Name:"));
        // A template name of blanks is stored as entered, suggestion from the patient's name.
        QString suggestion;
        answers.then([&](QWidget* w) {
            auto* input = qobject_cast<QInputDialog*>(w);
            suggestion = input->textValue();
            input->setTextValue("   ");
            input->accept();
        });
        // Only one answer is queued, because the patient stored by the previous call is now
        // current and is not asked for again.
        view->_save_as_template();
        QCOMPARE(suggestion, QStringLiteral("Template - Poe, Al"));
        std::vector<Json> claims = db->get_records();
        QCOMPARE(int(claims.size()), 1);
        // A name of blanks is accepted and not trimmed, unlike the patient's name.
        QCOMPARE(claims.front()["name"].to_string(), QStringLiteral("   "));
        QVERIFY(claims.front()["is_template"].to_bool());
        QCOMPARE(answers.seen.back().title, QStringLiteral("Save as Template"));  // no box after the save
    }

    void failed_store_write_shows_an_error_and_keeps_the_values() {
        Json patient = store_patient("W");
        view->load_form(patient);
        edit(NAME_ID)->setText("W");
        edit("page1_0_1a_insureds_id")->setText("123456789");
        ModalAnswers answers;
        QSignalSpy saved(view.get(), &PDFFormView::record_saved);
        {
            // Writes fail only while this object lives, so the inner block limits the failure to
            // this one save.
            test_support::FullDisk full;
            view->_save_as_new();
        }
        QCOMPARE(int(answers.seen.size()), 1);
        QCOMPARE(answers.seen.back().title, QStringLiteral("Save Error"));
        QVERIFY(answers.seen.back().text.contains("could not be written"));
        // The signal must not be sent for a failed save, or its receivers would show a claim that
        // is not in the store.
        QCOMPARE(saved.count(), 0);
        QCOMPARE(edit("page1_0_1a_insureds_id")->text(), QStringLiteral("123456789"));
        // An update that cannot be written says so too, never "Updated".
        {
            test_support::FullDisk full;
            view->_update_record();
        }
        QCOMPARE(answers.seen.back().title, QStringLiteral("Save Error"));
        // Nothing was stored, so once the disk has room the form is stored once, as a new claim.
        const size_t boxes_before = answers.seen.size();
        // The earlier failures must leave no open claim behind in the view. This update then
        // stores a single new one, and the count below would reveal any leftovers.
        view->_update_record();
        QCOMPARE(answers.seen.size(), boxes_before);  // saved: no box
        QCOMPARE(int(db->get_records().size()), 1);
        QCOMPARE(db->get_records().front()["data"]["page1_0_1a_insureds_id"].to_string(), QStringLiteral("123456789"));
    }

    void screenshot_of_a_filled_form() {
        QByteArray folder = qgetenv("TESSALY_SCREENSHOT_DIR");
        if (folder.isEmpty()) QSKIP("set TESSALY_SCREENSHOT_DIR to write pictures");
        Json patient = store_patient("Doe, Jane");
        JsonObject data;
        for (const auto& layout : form_widget_layouts({})) data.set(layout.id, "");
        view->load_form(patient);
        for (const auto& [id, w] : view->field_widgets()) {
            // Each field gets a value suited to its kind, so the picture shows how ticks, dates,
            // amounts and ordinary text sit in their boxes.
            if (auto* b = qobject_cast<QPushButton*>(w)) b->setChecked(true);
            else if (auto* e = qobject_cast<QLineEdit*>(w)) {
                // The date test comes first and uses the spacing of the field itself; what matches
                // none of the three patterns gets a text of mixed letters and digits.
                QString text = id.contains("_24a_") ? calendar_date_text(id, QDate(2026, 3, 24))
                             : id.contains("dollars") ? "1234" : id.contains("cents") ? "56" : "Abc 123 XYZ";
                e->setText(text);
            }
        }
        edit(NAME_ID)->setText("Doe, Jane A");
        edit(BOX_14)->setText(calendar_date_text(BOX_14, QDate(2026, 3, 24)));
        show_active();
        view->resize(1600, 1000);
        // Waiting lets the event loop finish layout and painting, so the picture is not taken of a
        // half-drawn window.
        QTest::qWait(200);
        view->grab().save(QString::fromUtf8(folder) + "/form_view_window.png");
        // The image has the size of the scene, so one scene unit becomes one pixel, whatever the
        // zoom of the view is.
        QImage page(1530, 1980, QImage::Format_RGB32);
        page.fill(Qt::white);
        QPainter painter(&page);
        view->scene()->render(&painter, QRectF(0, 0, 1530, 1980), view->scene()->sceneRect());
        // Painting has to end before the image is saved, while the painter object itself lives on
        // to the end of the function.
        painter.end();
        page.save(QString::fromUtf8(folder) + "/form_view_page.png");
        // A claim typed as a biller would: completer picks, a typed date, radio boxes.
        db->add_custom_code("99213", "Office or other outpatient visit for an established patient", "CPT");
        Json typed_patient = store_patient("Doe, Jane A");
        view->load_form(typed_patient, store_claim(typed_patient, "Claim 2", {}));
        view->show();
        edit(NAME_ID)->setText("Doe, Jane A");
        QLineEdit* cpt = edit("page1_0_24d_1_procedures_services_or_supplies_cpt_hcpcs");
        cpt->setFocus();
        QTest::keyClicks(cpt, "992");
        QTest::qWait(50);
        // The first row is taken from the filtered list, since row 0 of the full model need not
        // match what was typed. pathFromIndex() turns it into the bare code.
        emit cpt->completer()->activated(cpt->completer()->pathFromIndex(cpt->completer()->completionModel()->index(0, 0)));
        QLineEdit* dx = edit(DX_A);
        dx->setFocus();
        QTest::keyClicks(dx, "E11");
        QTest::qWait(50);
        emit dx->completer()->activated(QStringLiteral("E11.9"));
        QLineEdit* dos = edit(service_date_id(1, "from"));
        dos->setFocus();
        QTest::keyClicks(dos, "3/24/26");
        edit(BOX_14)->setFocus();
        // There is no 30 February, so the picture also shows how a rejected date is marked once
        // the focus moves on.
        QTest::keyClicks(edit(BOX_14), "02/30/2025");
        edit("page1_0_24f_1_charges_dollars")->setFocus();
        QTest::keyClicks(edit("page1_0_24f_1_charges_dollars"), "125");
        // Both boxes of the pair are clicked in turn, and only the second should be ticked in the
        // picture.
        box("page1_0_3_patients_sex_m")->click();
        box("page1_0_3_patients_sex_f")->click();
        box("page1_0_27_accept_assignment_for_govt_claims_see_back_yes")->click();
        edit("page1_0_24f_1_charges_cents")->setFocus();
        view->resize(1600, 1000);
        view->set_zoom_level(100);
        // The point is given in scene units, so it names the same place on the page at any zoom.
        view->canvas()->centerOn(400, 700);
        QTest::qWait(200);
        view->grab().save(QString::fromUtf8(folder) + "/typed_claim_100.png");
        view->set_zoom_fit(PDFFormView::ZoomFit::Width);
        view->canvas()->centerOn(765, 1200);
        QTest::qWait(200);
        view->grab().save(QString::fromUtf8(folder) + "/typed_claim_fit_width.png");
        DatePickerDialog picker(QDate(2026, 3, 24), view.get());
        // Shown with show() and not run as a modal dialog, so the test goes on and can take the
        // picture without an answer being queued.
        picker.show();
        QTest::qWait(100);
        picker.grab().save(QString::fromUtf8(folder) + "/calendar.png");
    }
};

// Creates the application object, runs the private slots and returns the result. The class is
// declared in a source file, so its generated code has to be included below for the Q_OBJECT macro
// to link.
QTEST_MAIN(TestFormView)
#include "test_form_view.moc"
