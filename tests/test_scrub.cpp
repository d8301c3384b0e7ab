#include "store/database.h"
#include "billing/scrub.h"
#include "platform/settings.h"
#include "widgets/pdf_form_view.h"
#include "widgets/scrub_report.h"
#include "claim_fixture.h"
#include "test_support.h"

#include <QtTest>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>

namespace {

QStringList titles(const std::vector<ScrubFinding>& findings) {
    QStringList out;
    for (const ScrubFinding& f : findings) out << f.field;
    return out;
}

// Everything present and well formed: no findings, fifteen passed labels.
ScrubValues clean_claim() {
    return {
        {"_2_patient_name", "DOE, JANE"}, {"_3_patient_dob", "04/12/1980"}, {"_3_patient_sex_f", "X"},
        {"_5_patient_address", "1 MAIN ST"}, {"_5_patient_city", "SPRINGFIELD"}, {"_5_patient_state", "IL"},
        {"_5_patient_zip", "62701"}, {"_1a_insured_id", "XYZ1"}, {"_1_group_health", "X"}, {"_21_dx_a", "E11.9"},
        {"_24_1_d_cpt", "99213"}, {"_24_1_a_dos_from", "03/02/26"}, {"_24_1_f_charges", "125.00"},
        {"_24_1_e_dx_pointer", "A"}, {"_33a_billing_npi", "1093817465"}, {"_24_1_j_rendering_npi", "1234567893"},
        {"_24_1_b_pos", "11"}, {"_28_total_charges", "125.00"}, {"_12_patient_signature", "SOF"},
        {"_33b_taxonomy", "207Q00000X"},
    };
}

const QDateTime NOW(QDate(2026, 12, 20), QTime(12, 0));

QStringList label_texts(const QWidget& window) {
    QStringList out;
    for (const QLabel* label : window.findChildren<QLabel*>()) out << label->text();
    return out;
}

}  // namespace

class TestScrub : public QObject {
    Q_OBJECT
private slots:
    void empty_form_gives_ten_errors_and_five_warnings_in_order() {
        ScrubResult r = validate_claim_data({}, NOW);
        QCOMPARE(titles(r.errors), QStringList({
            "Box 2 - Patient Name", "Box 3 - Patient Date of Birth", "Box 3 - Patient Sex", "Box 5 - Patient Address",
            "Box 5 - Patient City/State/ZIP", "Box 1a - Insured's ID Number", "Box 21 - Diagnosis Codes",
            "Box 24 - Service Lines", "Box 33a - Billing Provider NPI", "Box 24B - Place of Service"}));
        QCOMPARE(titles(r.warnings), QStringList({
            "Box 1 - Insurance Type", "Box 24J - Rendering Provider NPI", "Box 28 - Total Charges",
            "Box 12 - Patient Signature", "Box 33b - Taxonomy Code"}));
        QVERIFY(r.passed.isEmpty());
        QCOMPARE(r.errors[0].suggestion, QString("Enter patient's full name in Last, First Middle format."));
        QCOMPARE(r.errors[9].suggestion, QString("Enter 2-digit POS code (e.g., 11 for Office, 21 for Hospital)."));
        for (const ScrubFinding& w : r.warnings) QVERIFY2(w.suggestion.isEmpty(), qPrintable(w.field));
        QCOMPARE(scrub_status_line(r), QString("❌ CLAIM FAILED VALIDATION"));
        QCOMPARE(scrub_summary_line(r), QString("Errors: 10 | Warnings: 5 | Passed: 0"));
    }

    void clean_claim_passes_with_fifteen_labels() {
        ScrubResult r = validate_claim_data(clean_claim(), NOW);
        QVERIFY(r.errors.empty());
        QVERIFY(r.warnings.empty());
        QCOMPARE(r.passed, QStringList({
            "Patient Name", "Patient DOB", "Patient Sex", "Patient Address", "Patient City/State/ZIP", "Insured ID",
            "Insurance Type", "Diagnosis Codes (1 entered)", "Service Lines Present", "Billing Provider NPI",
            "Rendering Provider NPI", "Place of Service", "Total Charges", "Patient Signature", "Taxonomy Code"}));
        QCOMPARE(scrub_status_line(r), QString("✅ CLAIM PASSED VALIDATION"));
        QCOMPARE(scrub_passed_line(r.passed),
                 QString("✓ Patient Name, Patient DOB, Patient Sex, Patient Address, Patient City/State/ZIP, Insured ID, "
                         "Insurance Type, Diagnosis Codes (1 entered), Service Lines Present, Billing Provider NPI"
                         " ... and 5 more"));
        QCOMPARE(scrub_passed_line({"A", "B"}), QString("✓ A, B"));
        QCOMPARE(scrub_passed_line({"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}), QString("✓ 1, 2, 3, 4, 5, 6, 7, 8, 9, 10"));
    }

    // Each row changes the clean claim and names the findings that must appear (errors then warnings).
    void single_rules_data() {
        QTest::addColumn<ScrubValues>("changes");
        QTest::addColumn<QStringList>("errors");
        QTest::addColumn<QStringList>("warnings");
        QTest::addColumn<bool>("npi_label");
        QTest::newRow("one sex mark is enough") << ScrubValues{{"_3_patient_sex_f", ""}, {"_3_patient_sex_m", "X"}} << QStringList() << QStringList() << true;
        QTest::newRow("state missing") << ScrubValues{{"_5_patient_state", ""}} << QStringList{"Box 5 - Patient City/State/ZIP"} << QStringList() << true;
        QTest::newRow("npi nine digits") << ScrubValues{{"_33a_billing_npi", "109381746"}} << QStringList() << QStringList{"Box 33a - Billing Provider NPI"} << false;
        QTest::newRow("npi eleven digits") << ScrubValues{{"_33a_billing_npi", "10938174650"}} << QStringList() << QStringList{"Box 33a - Billing Provider NPI"} << false;
        QTest::newRow("npi with letters") << ScrubValues{{"_33a_billing_npi", "10938174AB"}} << QStringList() << QStringList{"Box 33a - Billing Provider NPI"} << false;
        QTest::newRow("icd E11.9 passes") << ScrubValues{{"_21_dx_b", "E11.9"}} << QStringList() << QStringList() << true;
        QTest::newRow("icd E1 too short to report") << ScrubValues{{"_21_dx_b", "E1"}} << QStringList() << QStringList() << true;
        QTest::newRow("icd 123.4 reported") << ScrubValues{{"_21_dx_b", "123.4"}} << QStringList() << QStringList{"Box 21 - Diagnosis \"123.4\""} << true;
        QTest::newRow("icd lower case and blanks") << ScrubValues{{"_21_dx_l", "m54 .50"}} << QStringList() << QStringList() << true;
        QTest::newRow("icd too long") << ScrubValues{{"_21_dx_c", "E11.65432"}} << QStringList() << QStringList{"Box 21 - Diagnosis \"E11.65432\""} << true;
        QTest::newRow("hcpcs J1234 passes") << ScrubValues{{"_24_1_d_cpt", "J1234"}} << QStringList() << QStringList() << true;
        QTest::newRow("hcpcs j1234 warned") << ScrubValues{{"_24_1_d_cpt", "j1234"}} << QStringList() << QStringList{"Box 24D Line 1 - CPT Code"} << true;
        QTest::newRow("line without code ignored") << ScrubValues{{"_24_3_a_dos_from", "03/02/26"}, {"_24_3_f_charges", "9.00"}} << QStringList() << QStringList() << true;
        QTest::newRow("future date") << ScrubValues{{"_24_1_a_dos_from", "12/31/2099"}} << QStringList{"Box 24A - Date of Service"} << QStringList() << true;
        QTest::newRow("two-digit 99 is 1999") << ScrubValues{{"_24_1_a_dos_from", "12/31/99"}} << QStringList() << QStringList() << true;
        QTest::newRow("two-digit 68 is 2068") << ScrubValues{{"_24_1_a_dos_from", "01/02/68"}} << QStringList{"Box 24A - Date of Service"} << QStringList() << true;
        QTest::newRow("two-digit 69 is 1969") << ScrubValues{{"_24_1_a_dos_from", "01/02/69"}} << QStringList() << QStringList() << true;
        QTest::newRow("MMDDYYYY future") << ScrubValues{{"_24_1_a_dos_from", "12312099"}} << QStringList{"Box 24A - Date of Service"} << QStringList() << true;
        QTest::newRow("MMDDYY past") << ScrubValues{{"_24_1_a_dos_from", "123199"}} << QStringList() << QStringList() << true;
        QTest::newRow("single-digit month and day") << ScrubValues{{"_24_1_a_dos_from", "1/5/2099"}} << QStringList{"Box 24A - Date of Service"} << QStringList() << true;
        QTest::newRow("today passes") << ScrubValues{{"_24_1_a_dos_from", "12/20/2026"}} << QStringList() << QStringList() << true;
        QTest::newRow("tomorrow fails") << ScrubValues{{"_24_1_a_dos_from", "12/21/26"}} << QStringList{"Box 24A - Date of Service"} << QStringList() << true;
        QTest::newRow("unreadable date no finding") << ScrubValues{{"_24_1_a_dos_from", "02/30/2099"}} << QStringList() << QStringList() << true;
        // The shapes and dates must match the whole value, a final line break included.
        QTest::newRow("npi with a line break after ten digits") << ScrubValues{{"_33a_billing_npi", "1093817465\n"}} << QStringList() << QStringList{"Box 33a - Billing Provider NPI"} << false;
        QTest::newRow("code with a line break after five digits") << ScrubValues{{"_24_1_d_cpt", "99213\n"}} << QStringList() << QStringList{"Box 24D Line 1 - CPT Code"} << true;
        QTest::newRow("icd with a line break is not an icd shape") << ScrubValues{{"_21_dx_b", "E11\n"}} << QStringList() << QStringList{"Box 21 - Diagnosis \"E11\n\""} << true;
        QTest::newRow("future date with a line break is unreadable") << ScrubValues{{"_24_1_a_dos_from", "12/31/2099\n"}} << QStringList() << QStringList() << true;
        QTest::newRow("date of line 2 not checked for future") << ScrubValues{{"_24_2_d_cpt", "99214"}, {"_24_2_a_dos_from", "12/31/2099"}, {"_24_2_f_charges", "1"}, {"_24_2_e_dx_pointer", "A"}} << QStringList() << QStringList() << true;
    }
    void single_rules() {
        QFETCH(ScrubValues, changes);
        QFETCH(QStringList, errors);
        QFETCH(QStringList, warnings);
        QFETCH(bool, npi_label);
        ScrubValues values = clean_claim();
        for (auto it = changes.begin(); it != changes.end(); ++it) values[it.key()] = it.value();
        ScrubResult r = validate_claim_data(values, NOW);
        QCOMPARE(titles(r.errors), errors);
        QCOMPARE(titles(r.warnings), warnings);
        QCOMPARE(r.passed.contains("Billing Provider NPI"), npi_label);
    }

    void service_line_findings_in_line_order() {
        ScrubValues values = clean_claim();
        values["_24_2_d_cpt"] = "99213";
        values["_24_4_d_cpt"] = "9921";
        values["_24_4_a_dos_from"] = "03/02/26";
        values["_24_4_f_charges"] = "10.00";
        values["_24_4_e_dx_pointer"] = "A";
        ScrubResult r = validate_claim_data(values, NOW);
        QCOMPARE(titles(r.errors), QStringList({"Box 24A Line 2 - Date of Service", "Box 24F Line 2 - Charges"}));
        QCOMPARE(r.errors[0].message, QString("Date of service is missing for CPT 99213."));
        QCOMPARE(r.errors[1].suggestion, QString("Enter the charge amount for this service."));
        QCOMPARE(titles(r.warnings), QStringList({"Box 24E Line 2 - Diagnosis Pointer", "Box 24D Line 4 - CPT Code"}));
        QCOMPARE(r.warnings[0].message, QString("No diagnosis pointer for CPT 99213. Link to diagnosis required."));
        QCOMPARE(r.warnings[1].message, QString("\"9921\" may not be a valid CPT/HCPCS code format."));
    }

    void short_code_without_diagnosis() {
        ScrubValues values = clean_claim();
        values.remove("_21_dx_a");
        values["_24_1_d_cpt"] = "9921";
        ScrubResult r = validate_claim_data(values, NOW);
        QCOMPARE(titles(r.errors), QStringList({"Box 21 - Diagnosis Codes"}));
        QCOMPARE(titles(r.warnings), QStringList({"Box 24D Line 1 - CPT Code"}));
        QVERIFY(!r.passed.join(",").contains("Diagnosis Codes"));
    }

    void diagnosis_texts_and_count() {
        ScrubValues values = clean_claim();
        values["_21_dx_c"] = "123.4";
        values["_21_dx_k"] = "{line}";
        ScrubResult r = validate_claim_data(values, NOW);
        QCOMPARE(r.warnings.size(), size_t(2));
        QCOMPARE(r.warnings[0].message, QString("\"123.4\" may not be a valid ICD-10 code format."));
        QCOMPARE(r.warnings[1].field, QString("Box 21 - Diagnosis \"{line}\""));
        QVERIFY(r.passed.contains("Diagnosis Codes (3 entered)"));
        QCOMPARE(scrub_status_line(r), QString("⚠️ CLAIM PASSED WITH WARNINGS"));
    }

    void npi_warning_text() {
        ScrubValues values = clean_claim();
        values["_33a_billing_npi"] = "12345";
        ScrubResult r = validate_claim_data(values, NOW);
        QCOMPARE(r.warnings.size(), size_t(1));
        QCOMPARE(r.warnings[0].message, QString("NPI \"12345\" should be exactly 10 digits."));
    }

    void default_clock_lets_today_pass() {
        ScrubValues values = clean_claim();
        values["_24_1_a_dos_from"] = QDate::currentDate().toString("MM/dd/yyyy");
        QVERIFY(validate_claim_data(values).errors.empty());
        values["_24_1_a_dos_from"] = QDate::currentDate().addDays(1).toString("MMddyyyy");
        QCOMPARE(titles(validate_claim_data(values).errors), QStringList({"Box 24A - Date of Service"}));
    }

    // A claim saved from the form (live ids, box 21 halves, dollars and cents,
    // calendar-spaced dates) shows only what is really missing.
    void filled_form_through_binding_shows_only_what_is_missing() {
        JsonObject data = claim_fixture::filled_claim();
        ScrubResult r = validate_claim_data(scrub_values(data), NOW);
        QCOMPARE(titles(r.errors), QStringList());
        QCOMPARE(titles(r.warnings), QStringList());
        QVERIFY(r.passed.contains("Diagnosis Codes (2 entered)"));

        data.set(claim_fixture::live("24f_2_charges_dollars"), "");
        data.set(claim_fixture::live("24f_2_charges_cents"), "");
        data.set(claim_fixture::live("24a_1_dates_of_service_from_mm_dd_yy"), "   12     31     2099");
        data.set(claim_fixture::live("21_1b_diagnosis_or_nature_of_illness_or_injury_relate_items_1_2_3_or_4_to_item_24e_by_line_1b"), "");
        r = validate_claim_data(scrub_values(data), NOW);
        QCOMPARE(titles(r.errors), QStringList({"Box 24F Line 2 - Charges", "Box 24A - Date of Service"}));
        QCOMPARE(titles(r.warnings), QStringList());
    }

    void report_of_an_empty_form() {
        ScrubReportWindow window(validate_claim_data({}, NOW));
        QCOMPARE(window.windowTitle(), QString("Claim Scrubbing Results"));
        QVERIFY(window.minimumWidth() >= 600 && window.minimumHeight() >= 500);
        QCOMPARE(window.status_label->text(), QString("❌ CLAIM FAILED VALIDATION"));
        QCOMPARE(window.summary_label->text(), QString("Errors: 10 | Warnings: 5 | Passed: 0"));
        QStringList texts = label_texts(window);
        QVERIFY(texts.contains("🔴 ERRORS (Must Fix)"));
        QVERIFY(texts.contains("❌ Box 2 - Patient Name"));
        QVERIFY(texts.contains("💡 Enter the 10-digit NPI number."));
        QVERIFY(texts.contains("🟡 WARNINGS (Review)"));
        QVERIFY(texts.contains("⚠️ Box 33b - Taxonomy Code"));
        QVERIFY(!texts.contains("🟢 PASSED CHECKS"));
        QCOMPARE(texts.filter("💡").size(), 10);
        if (qEnvironmentVariableIsSet("TESSALY_SHOTS")) window.grab().save(qEnvironmentVariable("TESSALY_SHOTS") + "/scrub_errors.png");
        window.show();
        window.findChild<QPushButton*>("closeButton")->click();
        QVERIFY(!window.isVisible());
    }

    void report_with_warnings_shows_passed_checks_too() {
        ScrubValues values = clean_claim();
        values.remove("_33b_taxonomy");
        ScrubReportWindow window(validate_claim_data(values, NOW));
        QCOMPARE(window.status_label->text(), QString("⚠️ CLAIM PASSED WITH WARNINGS"));
        QStringList texts = label_texts(window);
        QVERIFY(!texts.contains("🔴 ERRORS (Must Fix)"));
        QVERIFY(texts.contains("🟡 WARNINGS (Review)"));
        QVERIFY(texts.contains("🟢 PASSED CHECKS"));
        QCOMPARE(texts.filter(" ... and 4 more").size(), 1);
        if (qEnvironmentVariableIsSet("TESSALY_SHOTS")) window.grab().save(qEnvironmentVariable("TESSALY_SHOTS") + "/scrub_warnings.png");
    }

    // "Scrub Claim" on the form editor reads its widgets (not the stored claim) and shows the report.
    void form_editor_scrubs_its_current_values() {
        test_support::IsolatedHome home;
        QTemporaryDir data_dir, config_dir;
        Database db(data_dir.path());
        Settings settings(config_dir.path());
        PDFFormView view(db, settings);
        Json patient = parse_json(R"({"id": "template_0000000000aa", "name": "DOE, JANE A", "pdfPath": "CMS1500_form.pdf", "fields": []})").value;
        JsonObject c;
        c.set("name", "DOE, JANE A - Visit 1");
        c.set("data", Json(claim_fixture::filled_claim()));
        view.load_form(patient, Json(c));

        auto scrub = [&view] {
            QString status, summary;
            test_support::ModalScript script;
            script.then([&](QWidget* modal) {
                auto* report = qobject_cast<ScrubReportWindow*>(modal);
                if (report) {
                    status = report->status_label->text();
                    summary = report->summary_label->text();
                }
                modal->close();
            });
            view._scrub_claim();
            return status + " / " + summary;
        };
        QCOMPARE(scrub(), QString("✅ CLAIM PASSED VALIDATION / Errors: 0 | Warnings: 0 | Passed: 15"));
        for (const auto& [id, widget] : view.field_widgets())
            if (id == "page1_0_33a_npi") qobject_cast<QLineEdit*>(widget)->setText("  ");
        QCOMPARE(scrub(), QString("❌ CLAIM FAILED VALIDATION / Errors: 1 | Warnings: 0 | Passed: 14"));
    }

    void cli_prints_findings_then_passed_checks() {
        test_support::IsolatedHome home;
        QTemporaryDir data_dir;
        QString claim_id;
        {
            Database db(data_dir.path());
            Json patient(JsonObject{{"name", "DOE, JANE A"}, {"pdfPath", "CMS1500_form.pdf"}});
            db.add_template(patient);
            JsonObject data = claim_fixture::filled_claim();
            data.set(claim_fixture::live("33a_npi"), "");
            data.set(claim_fixture::live("24d_2_procedures_services_or_supplies_cpt_hcpcs"), "9921");
            Json claim(JsonObject{{"name", "DOE, JANE A - Visit 1"}, {"templateId", patient["id"]}, {"data", Json(data)}});
            QVERIFY(db.add_record(claim).ok);
            claim_id = claim["id"].to_string();
        }
        const QString cli = QCoreApplication::applicationDirPath() + "/tessaly-cli";
        QProcess process;
        process.start(cli, {"scrub", "--data", data_dir.path(), claim_id});
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.exitCode(), 0);
        QStringList lines = QString::fromUtf8(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.mid(0, 3), QStringList({
            "error\tBox 33a - Billing Provider NPI\tBilling provider NPI is required for electronic claims.",
            "warning\tBox 24D Line 2 - CPT Code\t\"9921\" may not be a valid CPT/HCPCS code format.",
            "passed\tPatient Name"}));
        QCOMPARE(lines.size(), 2 + 14);
        QVERIFY(lines.last() == "passed\tTaxonomy Code");

        process.start(cli, {"scrub", "--data", data_dir.path(), "record_000000000000"});
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.exitCode(), 1);
        QVERIFY(process.readAllStandardOutput().isEmpty());
        QVERIFY(QString::fromUtf8(process.readAllStandardError()).contains("No claim with the id record_000000000000"));

        // A mistyped folder is reported and not created.
        const QString missing = QDir(data_dir.path()).filePath("no_such_folder");
        process.start(cli, {"scrub", "--data", missing, claim_id});
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.exitCode(), 1);
        QVERIFY(QString::fromUtf8(process.readAllStandardError()).contains("No data folder at " + missing));
        QVERIFY(!QFileInfo::exists(missing));
    }

    void own_keys_win_over_live_ids() {
        JsonObject data = claim_fixture::filled_claim();
        data.set("_33a_billing_npi", "999");
        data.set("_21_dx_e", "Z00.00");
        ScrubValues values = scrub_values(data);
        QCOMPARE(values.value("_33a_billing_npi"), QString("999"));
        QCOMPARE(values.value("_21_dx_a"), QString("E11.9"));
        QCOMPARE(values.value("_24_1_f_charges"), QString("125.00"));
        QCOMPARE(values.value("_24_1_a_dos_from"), QString("03/02/26"));
        QCOMPARE(values.value("_21_dx_e"), QString("Z00.00"));
    }
};

QTEST_MAIN(TestScrub)
#include "test_scrub.moc"
