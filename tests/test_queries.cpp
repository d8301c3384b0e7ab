/*
 * Writes small claims.json files into temporary folders, opens a Database on each and compares the
 * names of the claims its queries return, order included, with expected lists. Most tests share
 * one fixture whose ages sit on either side of the search windows, so changing a record there
 * moves expectations in several tests. Two tests go below the queries to the claim index: one
 * compares the index kept through edits with a fresh one, the other asks when the index still has
 * to read claim data. Ages count back from the clock at the run.
 */
#include "store/database.h"
#include "billing/claim_index.h"
#include "util/values.h"
#include "test_support.h"

#include <QtTest>

namespace {

// The first two keys hold one diagnosis code split over two cells: the fixture puts E11 in the
// left and 9 in the right, and the searches must find it as E11.9. The third holds a whole
// procedure code.
const QString LIVE_DX_LEFT = "page1_0_21_1a_diagnosis_or_nature_of_illness_or_injury_relate_items_1_2_3_or_4_to_item_24e_by_line_1a";
const QString LIVE_DX_RIGHT = "page1_0_21_1b_diagnosis_or_nature_of_illness_or_injury_relate_items_1_2_3_or_4_to_item_24e_by_line_1b";
const QString LIVE_CPT_1 = "page1_0_24d_1_procedures_services_or_supplies_cpt_hcpcs";

QString days_ago(int days) {
    return iso_local(QDateTime::currentDateTime().addDays(-days));
}

// A claim created `age` days ago (no createdAt when age is negative).
Json claim(const QString& name, int age, const JsonObject& data) {
    // The id is derived from the name, which is how the edit test addresses a claim such as
    // record_typed-e11.9.
    JsonObject c{{"id", "record_" + name}, {"templateId", "template_1"}, {"name", name}, {"data", Json(data)}};
    // Age 0 still gets a date, the present moment; only a negative age leaves the key out.
    if (age >= 0) c.set("createdAt", days_ago(age));
    return Json(c);
}

// QVERIFY returns from this helper only: after a failed write the test is marked as failed, but
// its slot runs on.
void write_claims(const QString& folder, const JsonArray& claims) {
    QVERIFY(test_support::write_file(QDir(folder).filePath("claims.json"), write_json(Json(claims))));
}

// One small practice: diagnosis cells in several shapes, procedures, ages.
JsonArray fixture() {
    JsonObject form_dx{{LIVE_DX_LEFT, "E11"}, {LIVE_DX_RIGHT, "9"}, {"page1_0_24e_1_diagnosis_pointer", "A"}};
    // No other fixture record has I10 or the word template in its name, and its age of 0 would put
    // it first among recent claims, so a template that slips into an answer shows at once.
    Json template_claim = claim("saved-template", 0, {{"_21_dx_a", "I10"}});
    template_claim.set("is_template", true);
    // Among the E11 claims file order and newest-first order coincide (10, 179, 181 days). The
    // 5-day claim stands after them, so the recent-claims test does depend on sorting.
    return {
        claim("typed-e11.9", 10, {{"_21_dx_a", "E11.9"}}),
        claim("e11.65-179d", 179, {{"diagnosis_1", "E11.65"}}),
        claim("form-halves-181d", 181, form_dx),
        claim("no-created-j06.9", -1, {{"_21_dx_a", "J06.9"}}),
        template_claim,
        claim("form-cpt-5d", 5, {{LIVE_CPT_1, "99213"}, {"page1_0_5_patients_address_no_street", "12 Maple Street"}}),
        claim("short-cpt-200d", 200, {{"_24_1_d_cpt", "E0601"}, {"page1_0_2_patient_s_name_last_first_middle_initial", "Doe, Jane"}}),
    };
}

// Keeps the order and any duplicates, so comparing with a list checks both.
QStringList names(const std::vector<Json>& claims) {
    QStringList out;
    for (const Json& c : claims) out << c["name"].to_string();
    return out;
}

}  // namespace

// QtTest runs the private slots as tests and feeds a slot with the rows of the slot of the same
// name ending in _data. Each test has its own folder and Database, so none depends on another's
// files.
class TestQueries : public QObject {
    Q_OBJECT
private slots:
    // Months 0 means no time limit: the 181-day claim is found with 0 and dropped with 6.
    void diagnosis_search_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("months");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("whole code, typed and form halves") << "E11.9" << 0 << QStringList{"typed-e11.9", "form-halves-181d"};
        // The spaces around the code are part of the case: the search trims as well as ignoring
        // case.
        QTest::newRow("lower case") << " e11.9 " << 0 << QStringList{"typed-e11.9", "form-halves-181d"};
        QTest::newRow("without the dot") << "E119" << 0 << QStringList{"typed-e11.9", "form-halves-181d"};
        QTest::newRow("prefix finds every E11") << "E11" << 0 << QStringList{"typed-e11.9", "e11.65-179d", "form-halves-181d"};
        QTest::newRow("6 months: 179 in, 181 out") << "E11" << 6 << QStringList{"typed-e11.9", "e11.65-179d"};
        // A period search keeps a claim without a date, whereas query_recent_claims leaves it out.
        QTest::newRow("no createdAt is kept in a period") << "J06.9" << 6 << QStringList{"no-created-j06.9"};
        QTest::newRow("templates are no claims") << "I10" << 0 << QStringList{};
        QTest::newRow("unknown code") << "Z99.9" << 0 << QStringList{};
    }
    void diagnosis_search() {
        QFETCH(QString, code);
        QFETCH(int, months);
        QFETCH(QStringList, expected);
        QTemporaryDir dir;
        write_claims(dir.path(), fixture());
        Database db(dir.path());
        QCOMPARE(names(db.query_by_icd10(code, months)), expected);
    }

    void diagnosis_search_joins_catalogue_halves() {
        QTemporaryDir dir;
        // M54 and 50 must be joined with a dot to give M54.50. The other claim shares the M54
        // beginning but must not match the longer code.
        write_claims(dir.path(), {claim("catalogue-halves", 20, {{"_21_dx_b", "M54"}, {"_21_dx_b2", "50"}}),
                                  claim("other", 20, {{"_21_dx_a", "M54.9"}})});
        Database db(dir.path());
        QCOMPARE(names(db.query_by_icd10("M54.50")), QStringList{"catalogue-halves"});
        QCOMPARE(names(db.query_by_icd10("m5450")), QStringList{"catalogue-halves"});
    }

    void procedure_search_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("months");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("form id") << "99213" << 0 << QStringList{"form-cpt-5d"};
        QTest::newRow("trimmed, part of a code") << " 9921 " << 0 << QStringList{"form-cpt-5d"};
        // Unlike the diagnosis search, this one respects case: E0601 is in the fixture, e0601 is
        // not.
        QTest::newRow("lower case finds nothing") << "e0601" << 0 << QStringList{};
        QTest::newRow("hcpcs") << "E0601" << 0 << QStringList{"short-cpt-200d"};
        QTest::newRow("hcpcs older than 6 months") << "E0601" << 6 << QStringList{};
    }
    void procedure_search() {
        QFETCH(QString, code);
        QFETCH(int, months);
        QFETCH(QStringList, expected);
        QTemporaryDir dir;
        write_claims(dir.path(), fixture());
        Database db(dir.path());
        QCOMPARE(names(db.query_by_cpt(code, months)), expected);
    }

    void recent_claims_are_newest_first_without_undated() {
        QTemporaryDir dir;
        write_claims(dir.path(), fixture());
        Database db(dir.path());
        QCOMPARE(names(db.query_recent_claims(30)), (QStringList{"form-cpt-5d", "typed-e11.9"}));
        // 179 days is inside the window, 181 and 200 are outside, and the claim without createdAt
        // is missing although it is neither old nor a template.
        QCOMPARE(names(db.query_recent_claims(180)),
                 (QStringList{"form-cpt-5d", "typed-e11.9", "e11.65-179d"}));
    }

    void patient_name_search_reaches_patient_fields() {
        QTemporaryDir dir;
        write_claims(dir.path(), fixture());
        Database db(dir.path());
        // No claim name contains maple or doe; the hits come from the address and patient name
        // values in the data.
        QCOMPARE(names(db.query_by_patient_name("  MAPLE ")), QStringList{"form-cpt-5d"});
        QCOMPARE(names(db.query_by_patient_name("doe")), QStringList{"short-cpt-200d"});
        QVERIFY(db.query_by_patient_name("TEMPLATE").empty());  // only the template has that name
    }

    void statistics_count_windows() {
        QTemporaryDir dir;
        JsonArray claims = fixture();
        claims.push_back(claim("future", -1, {}));
        // A date ahead of now counts in both windows, which have no upper limit.
        claims.back().set("createdAt", iso_local(QDateTime::currentDateTime().addDays(3)));
        claims.push_back(claim("unreadable-date", -1, {}));
        // An unreadable date counts in the total but in neither window.
        claims.back().set("createdAt", "last tuesday");
        write_claims(dir.path(), claims);
        JsonArray patients{Json(JsonObject{{"id", "template_1"}}), Json(JsonObject{{"id", "template_2"}})};
        QVERIFY(test_support::write_file(dir.filePath("patients.json"), write_json(Json(patients))));
        Database db(dir.path());
        JsonObject stats = db.get_claim_statistics();
        QCOMPARE(stats.keys(), (QStringList{"total_claims", "total_patients", "claims_last_30_days", "claims_last_90_days"}));
        // Seven fixture records less the template, plus the two added here.
        QCOMPARE(stats.value("total_claims").to_int(), 8);  // the template is not counted
        QCOMPARE(stats.value("total_patients").to_int(), 2);
        QCOMPARE(stats.value("claims_last_30_days").to_int(), 3);  // 5 d, 10 d, future
        // The next older claim is 179 days old, so the wider window adds nothing.
        QCOMPARE(stats.value("claims_last_90_days").to_int(), 3);
    }

    // Saves adjust the index for the claims they touch; after every kind of edit the
    // index must equal one built afresh from copies of the same claims.
    void index_after_edits_equals_a_rebuilt_index() {
        QTemporaryDir dir;
        write_claims(dir.path(), fixture());
        Database db(dir.path());
        QVERIFY(db.query_by_icd10("I10").empty());  // index built from the file; only the template has I10

        // Compares field by field: a field added to IndexedClaim goes unchecked until it is added
        // here too.
        auto same_entry = [](const IndexedClaim& a, const IndexedClaim& b) {
            return a.created == b.created && a.created_text == b.created_text && a.diagnoses == b.diagnoses &&
                   a.diagnoses_without_dots == b.diagnoses_without_dots && a.procedures == b.procedures &&
                   a.name_lower == b.name_lower && a.patient_values == b.patient_values && a.billed == b.billed;
        };
        auto check = [&](const char* step) {
            auto kept = claim_index(db.records);
            // Going through text gives new objects, so the index must work out their entries from
            // the data instead of reusing those kept for the store's objects.
            auto rebuilt = claim_index(parse_json(write_json(Json(db.records))).value.array());
            // Both sizes are checked before the loop, which reads the two vectors at the same
            // position.
            QVERIFY2(kept->claims.size() == db.records.size(), step);
            QCOMPARE(kept->claims.size(), rebuilt->claims.size());
            for (size_t i = 0; i < kept->claims.size(); ++i)
                QVERIFY2(same_entry(kept->claims[i], rebuilt->claims[i]), qPrintable(QStringLiteral("%1: claim %2").arg(step).arg(i)));
            claim_index(db.records);  // the store's own objects indexed again for the next step
        };

        // The charge gives the billed field a value to compare.
        Json added = claim("added-i10", 1, {{"_21_dx_a", "I10"}, {"box28_total_charge", "80.00"}});
        QVERIFY(db.add_record(added));
        check("add");
        QVERIFY(db.update_record("record_typed-e11.9", {{"data", Json(JsonObject{{"_21_dx_a", "I10"}})}}));
        check("update data");
        QVERIFY(db.update_record("record_form-cpt-5d", {{"name", "Renamed"}}));
        check("update name");
        QVERIFY(db.delete_record("record_e11.65-179d"));
        check("delete");
        Json second = claim("second-j06", 2, {{"_24_1_d_cpt", "99214"}});
        QVERIFY(db.add_record(second));
        // Two saves pass without a check between them, so the index has to carry an addition and a
        // deletion together.
        QVERIFY(db.delete_record("record_added-i10"));
        check("add then delete");

        // The answers follow too: the edited and added claims are found, the deleted ones are not.
        QCOMPARE(names(db.query_by_icd10("I10")), QStringList({"typed-e11.9"}));
        QCOMPARE(names(db.query_by_cpt("99214")), QStringList({"second-j06"}));
        QVERIFY(db.query_by_icd10("E11.65").empty());
    }

    // The window shows the wait cursor when the index is about to read every claim's boxes.
    void index_says_when_it_would_read_the_claims_boxes() {
        const JsonArray claims = parse_json(write_json(Json(fixture()))).value.array();
        QVERIFY(claim_index_reads_data(claims));  // claims not indexed yet
        // The order of the stages matters: indexing headers first shows that a partly indexed
        // claim still counts as unread.
        claim_index(claims, ClaimFacts::Headers);
        QVERIFY(claim_index_reads_data(claims));  // their times and names only
        claim_index(claims, ClaimFacts::All);
        QVERIFY(!claim_index_reads_data(claims));
        QVERIFY(!claim_index_reads_data(JsonArray()));
    }

    void no_claims_file_gives_empty_answers_then_reads_the_file() {
        QTemporaryDir dir;
        Database db(dir.path());
        JsonObject stats = db.get_claim_statistics();
        // The default of -1 makes a value that is not a number fail instead of passing as zero.
        for (const QString& key : stats.keys()) QCOMPARE(stats.value(key).to_int(-1), 0);
        QVERIFY(db.query_by_icd10("E11").empty());
        QVERIFY(db.query_by_cpt("99213").empty());
        QVERIFY(db.query_recent_claims().empty());
        QVERIFY(db.query_by_patient_name("doe").empty());

        // Every query reads the file afresh: a file written later is seen at once.
        write_claims(dir.path(), fixture());
        // The same Database object answers; it is not reopened after the file appears.
        QCOMPARE(db.query_by_cpt("99213").size(), size_t(1));
        QCOMPARE(db.get_claim_statistics().value("total_claims").to_int(), 6);
    }
};

// Starts a core application without a GUI. The moc file is included below because the Q_OBJECT
// class is defined in this source file.
QTEST_GUILESS_MAIN(TestQueries)
#include "test_queries.moc"
