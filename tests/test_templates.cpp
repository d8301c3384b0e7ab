// Templates are starting points for claims, never claims: they are left out of
// the receivables, the counts, the query lists behind the reports and the
// delete question's count, and the browser shows them as "Template" without money.
#include "billing/stored_records.h"
#include "platform/settings.h"
#include "store/database.h"
#include "ui_logic/claim_editor.h"
#include "ui_logic/delete_confirmations.h"
#include "ui_logic/records_browser_rules.h"
#include "util/values.h"
#include "widgets/database_view.h"
#include "test_support.h"

#include <QTableWidget>
#include <QtTest>

namespace {

// Dates are taken back from the current moment, so a claim "10 days old" stays in the same aging
// bucket and the same 30 or 90 day window whatever day the tests run.
QString days_ago(int days) { return iso_local(QDateTime::currentDateTime().addDays(-days)); }

// One patient with two real claims and two templates, all billed the same, all
// with the same diagnosis and procedure, one posting on each.
struct Store {
    // Declared before `dir` on purpose: members are built in order, so `dir` is created inside the
    // isolated TMPDIR, and it is destroyed first, while that folder still exists.
    test_support::IsolatedHome home;
    QTemporaryDir dir;
    QString patient_id = "p1";

    // Writes the three JSON files straight into the folder. Each test that needs stored data makes
    // a Store first and then a Database over `dir`, so the files are in place by then.
    Store() {
        const JsonObject data{{"box28_total_charge", "100.00"}, {"_2_patient_name", "DOE, JANE"},
                              {"page1_0_24d_1_procedures_services_or_supplies_cpt_hcpcs", "99213"},
                              {"_21_dx_a", "E11.9"}};
        // `templateId` holds the patient's id and links the claim to the patient; it does not mark
        // a template. Only the `is_template` key does that, and real claims carry no such key at
        // all.
        auto claim = [&](const QString& id, int age, bool is_template) {
            JsonObject c{{"id", id}, {"name", id}, {"templateId", patient_id}, {"data", Json(data)},
                         {"createdAt", days_ago(age)}};
            if (is_template) c.set("is_template", true);
            return Json(c);
        };
        // The ages are picked so that a leaked template changes a figure: template-a (5 days)
        // would join claim-a among the last 30 days, and template-b (70 days) is alone in its
        // aging bucket. claim-b (45 days) is past 30 days but within 90.
        JsonArray claims{claim("claim-a", 10, false), claim("template-a", 5, true), claim("claim-b", 45, false),
                         claim("template-b", 70, true)};
        JsonArray postings;
        // A payment of 10 on each leaves every real claim a balance of 100 - 10 = 90. The
        // templates get one too, so an amount alone cannot tell them from claims.
        for (const QString id : {"claim-a", "template-a", "claim-b", "template-b"})
            postings.push_back(Json(JsonObject{{"id", "posting_" + id}, {"claim_id", id}, {"type", "payment"},
                                               {"amount", 10}, {"date", days_ago(1)}}));
        JsonArray patients{Json(JsonObject{{"id", patient_id}, {"name", "Doe, Jane"}, {"fields", Json(JsonArray())}})};
        QVERIFY(test_support::write_file(QDir(dir.path()).filePath("claims.json"), write_json(Json(claims))));
        QVERIFY(test_support::write_file(QDir(dir.path()).filePath("postings.json"), write_json(Json(postings))));
        QVERIFY(test_support::write_file(QDir(dir.path()).filePath("patients.json"), write_json(Json(patients))));
    }
};

// Sorted, so the comparisons check which claims a query returns and not the order it returns them
// in.
QStringList ids_of(const std::vector<Json>& claims) {
    QStringList ids;
    for (const Json& c : claims) ids << ClaimView(c).id();
    ids.sort();
    return ids;
}

}  // namespace

class TestTemplates : public QObject {
    Q_OBJECT
private slots:
    // Adds up all buckets, so a template is caught whichever bucket it lands in: two claims at 90
    // make 180, where four records would make 360.
    void receivables_leave_templates_out() {
        Store s;
        Database db(s.dir.path());
        JsonObject aging = db.get_ar_aging_data();
        qint64 count = 0;
        double amount = 0;
        for (const auto& bucket : aging) {
            count += bucket.second["count"].to_int();
            amount += bucket.second["amount"].to_double();
        }
        QCOMPARE(count, qint64(2));
        QCOMPARE(amount, 180.0);
        QCOMPARE(aging.value("current")["count"].to_int(), qint64(1));
        QCOMPARE(aging.value("61-90")["count"].to_int(), qint64(0));  // only template-b is that old

        // Finding claim-a shows that the balances are filled; without that check, an empty result
        // would also pass the test for template-a.
        const auto balances = db.claim_balances();
        QVERIFY(balances.contains("claim-a"));
        QVERIFY(!balances.contains("template-a"));
        QCOMPARE(db.days_in_ar_figures().claims, 2);
    }

    void counts_and_report_lists_leave_templates_out() {
        Store s;
        Database db(s.dir.path());
        // With templates counted, these three figures would be 4, 2 and 4 in place of 2, 1 and 2.
        JsonObject stats = db.get_claim_statistics();
        QCOMPARE(stats.value("total_claims").to_int(), qint64(2));
        QCOMPARE(stats.value("claims_last_30_days").to_int(), qint64(1));
        QCOMPARE(stats.value("claims_last_90_days").to_int(), qint64(2));
        const QStringList real{"claim-a", "claim-b"};
        // 365 days covers all four ages, and the code, diagnosis and name searches match all four
        // records, so only the template flag can keep two of them out.
        QCOMPARE(ids_of(db.query_recent_claims(365)), real);
        QCOMPARE(ids_of(db.query_by_cpt("99213")), real);
        QCOMPARE(ids_of(db.query_by_icd10("E11.9")), real);
        // The stored names are "DOE, JANE" and "Doe, Jane", so this search also relies on the
        // match ignoring case.
        QCOMPARE(ids_of(db.query_by_patient_name("doe")), real);
    }

    // "Update/Save Record" numbers a new claim by the patient's claims, not its templates.
    void claim_numbering_skips_templates() {
        Store s;
        QTemporaryDir settings_dir;
        Database db(s.dir.path());
        Settings settings(settings_dir.path());
        ClaimEditor editor(db, settings);
        // `std::nullopt` means no existing claim is opened, so `update_record` has to create and
        // name a new one. Two claims give "Claim 3"; counting the templates as well would give
        // "Claim 5".
        editor.open(*db.get_template(s.patient_id), std::nullopt);
        QVERIFY(editor.update_record().ok);
        QCOMPARE(ClaimView(*editor.claim()).name(), QString("Claim 3"));  // two claims and two templates stored
    }

    // The question is built from the counts passed in, so no store is needed. Two claims and one
    // template must give two separate sentences, and with zero templates the word must not appear
    // at all.
    void delete_question_counts_claims_and_templates_apart() {
        Json patient(JsonObject{{"id", "p1"}, {"name", "Doe, Jane"}});
        const QString text = patient_delete_question(patient, 2, 1, 0);
        QVERIFY2(text.contains("All 2 claims of the patient are deleted too."), qPrintable(text));
        QVERIFY2(text.contains("The patient's template is deleted too."), qPrintable(text));
        QVERIFY(!patient_delete_question(patient, 1, 0, 0).contains("template"));
    }

    void browser_shows_templates_as_template_without_money() {
        Store s;
        QTemporaryDir settings_dir;
        Database db(s.dir.path());
        Settings settings(settings_dir.path());
        DatabaseView view(db, settings);
        view.refresh();
        QCOMPARE(view.patient_widgets().size(), 1);
        auto* header = qobject_cast<PatientHeaderRow*>(view.patient_widgets().first());
        QVERIFY(header);
        // The header counts two claims although the opened table below lists four rows: templates
        // stay visible in the list but are not counted.
        QCOMPARE(header->count_text, claim_count_text(2));
        view._toggle_template(s.patient_id);
        QVERIFY(view.open_section());
        QTableWidget* table = view.open_section()->records_table->actual_table;
        QCOMPARE(table->rowCount(), 4);
        int templates = 0;
        for (int row = 0; row < table->rowCount(); ++row) {
            const Json claim = view.open_section()->records_table->claim_at_row(row);
            const bool is_template = ClaimView(claim).is_template();
            templates += is_template;
            // Compares in both directions: a template row must say "Template", and a claim row
            // must not.
            QCOMPARE(table->item(row, STATUS_COLUMN)->text() == "Template", is_template);
            if (is_template) {
                // These cells are blank even though the template stores the same 100.00 charge and
                // 10 payment as the claims.
                QCOMPARE(table->item(row, BILLED_COLUMN)->text(), QString());
                QCOMPARE(table->item(row, BALANCE_COLUMN)->text(), QString());
                QCOMPARE(table->item(row, ROW_NUMBER_COLUMN)->text(), QString());
            } else {
                QCOMPARE(table->item(row, BILLED_COLUMN)->text(), QString("$100.00"));
                QCOMPARE(table->item(row, BALANCE_COLUMN)->text(), QString("$90.00"));
            }
        }
        // Shows that the template branch really ran for both templates, so its checks were not
        // simply passed over.
        QCOMPARE(templates, 2);
    }

    // The "#" of a claim follows its creation, so editing another claim (which
    // moves that one down the list) leaves every number with its claim.
    void claim_numbers_stay_with_their_claims() {
        auto claim = [](const QString& id, const QString& created, const QString& updated, bool is_template = false) {
            JsonObject c{{"id", id}, {"createdAt", created}, {"updatedAt", updated}};
            if (is_template) c.set("is_template", true);
            return Json(c);
        };
        std::vector<Json> claims{claim("first", "2026-01-01T09:00:00", "2026-01-01T09:00:00"),
                                 claim("second", "2026-01-02T09:00:00", "2026-01-02T09:00:00"),
                                 claim("tmpl", "2026-01-03T09:00:00", "2026-01-03T09:00:00", true)};
        // `claim_numbers` returns its numbers in the order of the list given, so the index of the
        // claim finds its number. An id that is not listed gives -1, which stays distinct from the
        // 0 of a template.
        auto number_of = [](const std::vector<Json>& list, const QString& id) {
            const std::vector<int> numbers = claim_numbers(list);
            for (size_t i = 0; i < list.size(); ++i)
                if (ClaimView(list[i]).id() == id) return numbers[i];
            return -1;
        };
        // The numbers are compared between two orderings of the same three records, before and
        // after the edit. The new `updatedAt` of "first" is later than the other two, so it moves
        // from the front to the end.
        std::vector<Json> before = order_claims_for_table(claims);
        claims[0].set("updatedAt", "2026-02-01T09:00:00");  // "first" edited: now listed last
        std::vector<Json> after = order_claims_for_table(claims);
        QCOMPARE(ClaimView(after.back()).id(), QString("first"));
        for (const QString id : {"first", "second", "tmpl"}) QCOMPARE(number_of(after, id), number_of(before, id));
        // Creation order gives 1 and 2 even though "first" is now at the bottom. The template gets
        // 0 and uses up no number.
        QCOMPARE(number_of(after, "first"), 1);
        QCOMPARE(number_of(after, "second"), 2);
        QCOMPARE(number_of(after, "tmpl"), 0);
    }
};

// The class with Q_OBJECT is defined in this .cpp file, so the generated .moc file has to be
// included after it for the test to link.
QTEST_MAIN(TestTemplates)
#include "test_templates.moc"
