// The ICD-10-CM, HCPCS and CPT reference databases: the bundled releases
// against the reference figures, their categories and keywords, the three
// search stages, code lookup, the prebuilt files, the build-once rule,
// rebuilding a file of other tables, builds that fail halfway, and the
// verdict of each code on a date of service.
#include "edi/claim_837.h"
#include "reference/code_sets.h"
#include "reference/cpt_database.h"
#include "reference/taxonomy.h"
#include "reference/code_set_files.h"
#include "reference/hcpcs_database.h"
#include "reference/icd10_database.h"
#include "reference/modifiers_database.h"
#include "claim_fixture.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>
#include <sqlite3.h>
#include <unistd.h>

namespace {

// Rows of a query run straight on a database file, each row's columns joined by "|".
QStringList sql_rows(const QString& db_path, const QString& sql) {
    // The file is opened without the create flag, so a missing file gives the row "open failed"
    // and not a new empty database. Errors come back as rows too, which puts their text into the
    // failed comparison.
    sqlite3* db = nullptr;
    QStringList rows;
    if (sqlite3_open_v2(QFile::encodeName(db_path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        // SQLite hands out a connection even when opening fails, and it has to be closed as well.
        sqlite3_close(db);
        return {QStringLiteral("open failed")};
    }
    sqlite3_stmt* stmt = nullptr;
    QByteArray utf8 = sql.toUtf8();
    // Only the first statement of the text is compiled, so a caller that needs two changes makes
    // two calls, as the test of older tables does.
    if (sqlite3_prepare_v2(db, utf8.constData(), -1, &stmt, nullptr) != SQLITE_OK) {
        rows << QStringLiteral("error: ") + QString::fromUtf8(sqlite3_errmsg(db));
    } else {
        // A statement that yields no rows, such as a DELETE, does its work in the first step and
        // ends the loop at once, leaving the list empty.
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            QStringList cells;
            // A NULL column comes back as a null pointer, which becomes an empty cell, so NULL and
            // '' look alike in the result.
            for (int i = 0; i < sqlite3_column_count(stmt); ++i)
                cells << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, i)));
            rows << cells.join('|');
        }
    }
    // The statement must be finalized before the connection can close. After a failed prepare it
    // is null, and finalizing null does nothing.
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return rows;
}

// Gives the first row only, its columns still joined. No row gives an empty string, the same as a
// row with one empty value.
QString sql_value(const QString& db_path, const QString& sql) {
    QStringList rows = sql_rows(db_path, sql);
    return rows.isEmpty() ? QString() : rows.first();
}

// Everything the action writes to standard output.
QString capture_stdout(const std::function<void()>& action) {
    // Text still in the buffer from before is flushed to the real output first, or it would end up
    // in the captured text.
    std::fflush(stdout);
    QTemporaryFile sink;
    sink.open();
    // The copy of the descriptor is the only way back to the real output once dup2 has put the
    // temporary file in its place.
    int saved = dup(STDOUT_FILENO);
    dup2(sink.handle(), STDOUT_FILENO);
    // Output is restored on an exception too, or the rest of the test run would print into the
    // temporary file. On both paths the flush comes before the restore, so that what the action
    // printed lands in the file.
    try {
        action();
    } catch (...) {
        std::fflush(stdout);
        dup2(saved, STDOUT_FILENO);
        close(saved);
        throw;
    }
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    // The writes moved the file position to the end, so reading starts again from 0.
    sink.seek(0);
    return QString::fromUtf8(sink.readAll());
}

QStringList codes_of(const std::vector<CodeSearchResult>& hits) {
    QStringList codes;
    for (const CodeSearchResult& hit : hits) codes << hit.code;
    return codes;
}

QStringList repeated_text(int n, const QString& text) {
    QStringList list;
    for (int i = 0; i < n; ++i) list << text;
    return list;
}

// Compared with the length of the list to prove that no code appears twice.
int unique_count(const QStringList& codes) { return QSet<QString>(codes.begin(), codes.end()).size(); }

// Hits of the code stage come first, then full text, then substring.
bool stages_in_order(const std::vector<CodeSearchResult>& hits) {
    // A stage is the position in this list, and the positions may repeat or rise but not fall:
    // code, code, keyword passes, while code, keyword, description gives 0, 2, 1 and fails. An
    // unknown match type has position -1 and fails as well. An empty list passes.
    static const QStringList order = {"code", "description", "keyword"};
    int last = 0;
    for (const CodeSearchResult& hit : hits) {
        int stage = order.indexOf(hit.match_type);
        if (stage < last) return false;
        last = stage;
    }
    return true;
}

QStringList match_types_of(const std::vector<CodeSearchResult>& hits) {
    QStringList types;
    for (const CodeSearchResult& hit : hits) types << hit.match_type;
    return types;
}

// A family whose second entry has no description: the NOT NULL column makes
// the build fail after the first row has gone in.
const CodeEntry BROKEN_ENTRIES[] = {{"A1", "first"}, {"A2", nullptr}, {"A3", "third"}};
// Differs from the broken entries in the second description alone, so the two families also show
// that one changed entry is enough to change the table version.
const CodeEntry SOUND_ENTRIES[] = {{"A1", "first"}, {"A2", "second"}, {"A3", "third"}};
QString first_letter(const QString& code) { return code.left(1); }
// The count of 3 is fixed, so an array passed here must have three entries. Both families name the
// same file, test.db, which lets a sound build follow a failed one in the same folder. There are
// no synonyms: the pointer is null and the count 0.
CodeFamily test_family(const CodeEntry* entries) {
    return {"Test", "test.db", "test_codes", "test_fts", "test_ai",
            "code TEXT PRIMARY KEY, description TEXT NOT NULL, category TEXT, keywords TEXT",
            entries, 3, first_letter, false, nullptr, 0, "-", true, false};
}
const CodeFamily BROKEN_FAMILY = test_family(BROKEN_ENTRIES);
const CodeFamily SOUND_FAMILY = test_family(SOUND_ENTRIES);

// Gives the tests a plain search over a small family, by passing the query to the base class with
// a fixed limit of 20.
class TestDatabase : public CodeDatabase {
public:
    TestDatabase(const CodeFamily& family, const QString& folder) : CodeDatabase(family, folder) {}
    std::vector<CodeSearchResult> search(const QString& query) const { return search_codes(query, 20); }
};

}  // namespace

// The three databases are opened once and shared by the tests, which only read from them. A test
// that changes, damages or removes a file works in a temporary folder of its own. The expected
// counts and codes are those of the bundled releases, so they change when a release is replaced.
class TestCodeDatabases : public QObject {
    Q_OBJECT

    test_support::IsolatedHome isolated_;
    // Declared before the databases, so the folder is removed only after they are destroyed.
    QTemporaryDir data_;
    QString open_output_;
    std::unique_ptr<ICD10Database> icd10_;
    std::unique_ptr<HCPCSDatabase> hcpcs_;
    std::unique_ptr<CPTDatabase> cpt_;

private slots:
    void initTestCase() {
        // The reference folder is set before the first database is opened, so that lookups use a
        // path inside the temporary folder from the start.
        code_sets::set_reference_folder(data_.filePath("reference"));
        // The output of the opening is kept, because only here can it be seen whether something
        // was built. The first test then compares it.
        open_output_ = capture_stdout([&] {
            icd10_ = std::make_unique<ICD10Database>(data_.path());
            hcpcs_ = std::make_unique<HCPCSDatabase>(data_.path());
            cpt_ = std::make_unique<CPTDatabase>(data_.path());
        });
    }

    // The build's prebuilt files of the bundled releases are read where they
    // lie: nothing is built or copied into the folder.
    void prebuilt_files_are_read_in_place() {
        // A build prints a line with the number of codes, so empty output means that none of the
        // three databases was built.
        QCOMPARE(open_output_, QString());
        QVERIFY(!icd10_->db_path().startsWith(data_.path()));
        QVERIFY(!hcpcs_->db_path().startsWith(data_.path()));
        QCOMPARE(icd10_->release(), QStringLiteral("ICD-10-CM FY2026"));
        QCOMPARE(hcpcs_->release(), QStringLiteral("HCPCS 2026 January"));
    }

    // The figures of the reference files: the whole FY2026 release with the
    // codes deleted FY2017-FY2026 beside it, the whole January 2026 HCPCS file.
    void bundled_releases_match_the_reference_files() {
        // The figures fit together: 74719 billable codes and 23467 headers make 98186, and with
        // the 661 deleted codes 98847, which is also the number of entries in the full-text index.
        // When a release is replaced, the sums should still agree.
        const QString icd = icd10_->db_path();
        QCOMPARE(sql_value(icd, "SELECT count(*) FROM icd10_codes WHERE status NOT LIKE 'deleted%'"), QString("98186"));
        QCOMPARE(sql_value(icd, "SELECT count(*) FROM icd10_codes WHERE is_billable = 1"), QString("74719"));
        QCOMPARE(sql_value(icd, "SELECT count(*) FROM icd10_codes WHERE status LIKE 'header%'"), QString("23467"));
        QCOMPARE(sql_value(icd, "SELECT count(*) FROM icd10_codes WHERE status LIKE 'deleted%'"), QString("661"));
        QCOMPARE(sql_value(icd, "SELECT count(*) FROM icd10_fts_docsize"), QString("98847"));
        // The category of a diagnosis code is its first three characters; the query counts the
        // rows where it is not.
        QCOMPARE(sql_value(icd, "SELECT count(*) FROM icd10_codes WHERE category <> substr(code, 1, 3)"), QString("0"));
        // Row order matters beyond this check, since the substring stage of the search returns its
        // hits in that order.
        QCOMPARE(sql_value(icd, "SELECT code FROM icd10_codes ORDER BY rowid LIMIT 1"), QString("A00"));
        const QString hcpcs = hcpcs_->db_path();
        QCOMPARE(sql_value(hcpcs, "SELECT count(*) FROM hcpcs_codes"), QString("8623"));
        // NULL and an empty string both count as not terminated.
        QCOMPARE(sql_value(hcpcs, "SELECT count(*) FROM hcpcs_codes WHERE termination_date IS NOT NULL AND termination_date <> ''"),
                 QString("1300"));
        QCOMPARE(int(code_sets::hcpcs_modifiers().size()), 383);
        QCOMPARE(sql_value(cpt_->db_path(), "SELECT count(*) FROM cpt_codes WHERE description = ''"), QString("1087"));
        // The lookup ignores case and gives a null pointer for an unknown code, so the result is
        // tested before it is used.
        QVERIFY(taxonomy::find("207q00000x"));
        QCOMPARE(QString(taxonomy::find("207Q00000X")->classification), QString("Family Medicine"));
        QVERIFY(!taxonomy::find("207Q00001X"));
    }

    // The expected record is one string, so a mismatch in code, status or description shows in a
    // single comparison. An empty string means that no record may be found.
    void sample_codes_data() {
        QTest::addColumn<QString>("asked");
        QTest::addColumn<QString>("found");  // code|status|description
        QTest::newRow("billable") << "E11.9" << "E11.9|billable|Type 2 diabetes mellitus without complications";
        QTest::newRow("letter after the point") << "f32.a" << "F32.A|billable|Depression, unspecified";
        // The point is put back after the third character: U071 is looked up as U07.1. Case and
        // blanks are evened out in the same way, as the rows around this one show.
        QTest::newRow("without its point") << "U071" << "U07.1|billable|COVID-19";
        QTest::newRow("with blanks") << " m79 .a11 " << "M79.A11|billable|Nontraumatic compartment syndrome of right upper extremity";
        QTest::newRow("header since FY2022") << "M54.5" << "M54.5|header since FY2022|Low back pain";
        QTest::newRow("header since FY2026") << "D71" << "D71|header since FY2026|Functional disorders of polymorphonuclear neutrophils";
        QTest::newRow("deleted FY2017") << "S02.10XA" << "S02.10XA|deleted in FY2017|Unspecified fracture of base of skull, initial encounter for closed fracture";
        QTest::newRow("in no release") << "Z91.019" << "";
        QTest::newRow("hcpcs") << "g2211" << "G2211|active|Visit complexity inherent to evaluation and management associated with medical care services that serve as the continuing focal point for all needed health care services and/or with medical care services that are part of ongoing care related to a patient's single, serious condition or a complex condition. (add-on code, list separately in addition to office/outpatient evaluation and management visit, new or established)";
        QTest::newRow("hcpcs terminated 2024") << "G2012" << "G2012|terminated 2024-12-31|Brief communication technology-based service, e.g. virtual check-in, by a physician or other qualified health care professional who can report evaluation and management services, provided to an established patient, not originating from a related e/m service provided within the previous 7 days nor leading to an e/m service or procedure within the next 24 hours or soonest available appointment; 5-10 minutes of medical discussion";
        QTest::newRow("hcpcs terminated during 2025") << "J0171" << "J0171|terminated 2025-06-30|Injection, adrenalin, epinephrine, 0.1 mg";
        QTest::newRow("hcpcs not in the release") << "J1234" << "";
    }
    void sample_codes() {
        QFETCH(QString, asked);
        QFETCH(QString, found);
        QString actual;
        // The text itself decides which database is asked: a HCPCS shape goes to HCPCS, the rest
        // to ICD-10-CM. Text that starts with a capital U is kept for ICD-10-CM whatever its
        // shape.
        if (code_sets::looks_like_hcpcs_code(asked) && !asked.startsWith("U")) {
            if (auto record = hcpcs_->get_code(asked)) actual = record->code + '|' + record->status + '|' + record->description;
        } else if (auto record = icd10_->get_code(asked)) {
            actual = record->code + '|' + record->status + '|' + record->description;
            // The flag and the status must agree: headers and deleted codes are not billable.
            QCOMPARE(record->is_billable, record->status == "billable");
        }
        // Without a record `actual` stays empty, which equals the expectation of the rows for
        // absent codes.
        QCOMPARE(actual, found);
    }

    // The history each code carries: the first fiscal year billable (from the
    // addenda and the subdivisions) and the last one of a header or deleted code.
    void code_history() {
        // The years are fiscal years. The records are used without a test for presence, so the
        // codes named here must be in the bundled release.
        QCOMPARE(icd10_->get_code("E11.A")->billable_from, 2026);
        QCOMPARE(icd10_->get_code("M54.50")->billable_from, 2022);
        // The two ends meet: M54.5 was last billable in FY2021, and its subdivision M54.50 is
        // billable from FY2022.
        QCOMPARE(icd10_->get_code("M54.5")->billable_until, 2021);
        QCOMPARE(icd10_->get_code("S30.1XXA")->billable_until, 2025);
        // A code without a recorded first year carries 0, not a year.
        QCOMPARE(icd10_->get_code("E11.9")->billable_from, 0);
        QCOMPARE(icd10_->billable_codes_under("M54.5"), QStringList({"M54.50", "M54.51", "M54.59"}));
        QCOMPARE(icd10_->billable_codes_under("E11.0"), QStringList({"E11.00", "E11.01"}));
        // The list holds only codes below the one asked for, never the code itself, so a billable
        // code without subdivisions gives an empty list.
        QCOMPARE(icd10_->billable_codes_under("E11.9"), QStringList());
    }

    // Each code judged on a date of service by the release in effect then.
    void verdict_on_the_date_of_service_data() {
        QTest::addColumn<QString>("kind");  // "dx", "px" or "mod"
        QTest::addColumn<QString>("code");
        QTest::addColumn<QDate>("date");
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("message");  // a part of it
        using L = code_sets::Level;
        // Diagnosis codes change on 1 October and the HCPCS rows turn on the calendar year.
        // `before` is in FY2025, `after` in FY2026 but still in calendar 2025, and `next_year` in
        // FY2026 and calendar 2026. That is why A4295, effective 01/01/2026, fails on `after` and
        // passes on `next_year`.
        const QDate before(2025, 9, 15), after(2025, 11, 3), next_year(2026, 2, 2);
        QTest::newRow("deleted FY2026, served before") << "dx" << "S30.1XXA" << before << int(L::Valid) << "";
        QTest::newRow("deleted FY2026, served after") << "dx" << "S30.1XXA" << after << int(L::Error)
            << "S30.1XXA was deleted from ICD-10-CM in FY2026 (10/01/2025): not valid for a service on 11/03/2025.";
        QTest::newRow("added FY2026, served before") << "dx" << "E11.A" << before << int(L::Error)
            << "E11.A was added to ICD-10-CM in FY2026 (10/01/2025): not yet a code for a service on 09/15/2025.";
        QTest::newRow("added FY2026, served after") << "dx" << "e11a" << after << int(L::Valid) << "";
        // A header is judged by when it became one: D71 could still be billed on 09/15/2025,
        // although the release lists it as a header.
        QTest::newRow("became a header FY2026, served before") << "dx" << "D71" << before << int(L::Valid) << "";
        QTest::newRow("became a header FY2026, served after") << "dx" << "D71" << after << int(L::Error)
            << "D71 is a category, not billable: use D71.1, D71.8 or D71.9";
        // D71 has three billable codes and the message names them all; E11 has many more, so its
        // message ends in a general phrase, and only that part is compared.
        QTest::newRow("header of long standing") << "dx" << "E11" << after << int(L::Error)
            << "or one of the";
        QTest::newRow("subdivided in FY2022, served in 2020") << "dx" << "M54.50" << QDate(2020, 5, 1) << int(L::Error)
            << "added to ICD-10-CM in FY2022";
        QTest::newRow("in no release") << "dx" << "Z91.019" << after << int(L::Error)
            << "Z91.019 is not in the ICD-10-CM FY2026 release";
        // 11/02/2026 is in FY2027, for which no release is held. The newest one decides, and the
        // verdict itself carries no message about that.
        QTest::newRow("later than every release: judged by FY2026") << "dx" << "E11.9" << QDate(2026, 11, 2) << int(L::Valid) << "";
        QTest::newRow("terminated 2025-12-31, served before") << "px" << "C5271" << after << int(L::Valid) << "";
        QTest::newRow("terminated 2025-12-31, served after") << "px" << "C5271" << next_year << int(L::Error)
            << "C5271 was terminated on 12/31/2025: not valid for a service on 02/02/2026.";
        QTest::newRow("added 2026, served 2025") << "px" << "A4295" << after << int(L::Error)
            << "A4295 takes effect on 01/01/2026: not valid for a service on 11/03/2025.";
        QTest::newRow("added 2026, served 2026") << "px" << "A4295" << next_year << int(L::Valid) << "";
        QTest::newRow("current") << "px" << "G2211" << next_year << int(L::Valid) << "";
        QTest::newRow("valid form, not in the release") << "px" << "J1234" << next_year << int(L::Error)
            << "J1234 is not in the HCPCS January 2026 release.";
        QTest::newRow("CPT in the program's list") << "px" << "99213" << next_year << int(L::Valid) << "";
        // Absence weighs differently in the two lists: J1234 missing from the HCPCS release is an
        // error, while 0591T missing from the program's CPT list is only a note.
        QTest::newRow("CPT four digits and a letter") << "px" << "0591T" << next_year << int(L::Note)
            << "0591T is not in the program's CPT list.";
        QTest::newRow("HCPCS modifier") << "mod" << "rt" << next_year << int(L::Valid) << "";
        QTest::newRow("CPT modifier") << "mod" << "25" << next_year << int(L::Valid) << "";
        QTest::newRow("modifier terminated 2024") << "mod" << "JG" << next_year << int(L::Error)
            << "Modifier JG was terminated on 12/31/2024";
        // The same modifier on a day before its termination is valid, so the date decides and not
        // its mere presence among the terminated ones.
        QTest::newRow("modifier before it was terminated") << "mod" << "JG" << QDate(2024, 6, 1) << int(L::Valid) << "";
    }
    void verdict_on_the_date_of_service() {
        QFETCH(QString, kind);
        QFETCH(QString, code);
        QFETCH(QDate, date);
        QFETCH(int, level);
        QFETCH(QString, message);
        code_sets::Verdict verdict = kind == "dx"   ? code_sets::diagnosis_verdict(code, date)
                                     : kind == "px" ? code_sets::procedure_verdict(code, date)
                                                    : code_sets::modifier_verdict(code, date);
        QCOMPARE(int(verdict.level), level);
        // An empty expected text is contained in any message, so for the valid rows this line
        // proves nothing. The next one does: a message is empty exactly when the level is Valid.
        QVERIFY2(verdict.message.contains(message), qPrintable(verdict.message));
        QCOMPARE(verdict.message.isEmpty(), level == int(code_sets::Level::Valid));
    }

    // The HCPCS modifiers of the release join the program's modifier table.
    void hcpcs_modifiers_join_the_modifier_table() {
        ModifiersDatabase table;
        // The lookup ignores case. Unlike the text of the program's own table, which the loop
        // below takes as the expectation, the release's text is fixed here word for word.
        std::optional<ModifierInfo> rt = table.get_modifier("rt");
        QVERIFY(rt);
        // The program's own text stays; CMS's stands beside it.
        for (const ModifierEntry& entry : table.modifiers())
            if (entry.code == "RT") QCOMPARE(rt->description, entry.description);
        QCOMPARE(rt->cms_description, QString("Right side (used to identify procedures performed on the right side of the body)"));
        QCOMPARE(rt->release, QString("HCPCS January 2026"));
        std::optional<ModifierInfo> a1 = table.get_modifier("A1");
        QVERIFY(a1);
        QCOMPARE(a1->description, QString("Dressing for one wound"));
        QCOMPARE(a1->add_date, QDate(2002, 7, 1));
        QCOMPARE(table.get_modifier("JG")->termination_date, QDate(2024, 12, 31));
        // An unknown modifier gives no value, not an empty record.
        QVERIFY(!table.get_modifier("Z0"));
        bool found = false;
        // JG may stand anywhere among up to 50 matches; the test does not fix its rank.
        for (const ModifierMatch& match : table.search("340b", 50)) found = found || match.code == "JG";
        QVERIFY(found);
    }

    // The 837P pre-check refuses a claim by the same verdicts as the scrub.
    void electronic_claims_judge_codes_by_the_date_of_service() {
        JsonObject data = claim_fixture::filled_claim();
        // The form splits a diagnosis into two fields, the part before the point and the part
        // after it: "S30" and "1XXA" together are S30.1XXA.
        data.set(claim_fixture::live("21_1a_diagnosis_or_nature_of_illness_or_injury_relate_items_1_2_3_or_4_to_item_24e_by_line_1a"), "S30");
        data.set(claim_fixture::live("21_1b_diagnosis_or_nature_of_illness_or_injury_relate_items_1_2_3_or_4_to_item_24e_by_line_1b"), "1XXA");
        data.set(claim_fixture::live("24a_1_dates_of_service_from_mm_dd_yy"), "   11     03     2025");
        data.set(claim_fixture::live("24a_2_dates_of_service_from_mm_dd_yy"), "   11     03     2025");
        Json claim(JsonObject{{"id", "c1"}, {"name", "Visit"}, {"data", Json(data)}});
        // The date passed here, 01/05/2026, is not a date of service. S30.1XXA was already deleted
        // on that day, so the second claim, served on 09/15/2025, can pass only if the code is
        // judged by the date in box 24a.
        const QString problems = claim_837::problems(claim, EdiSettings(), QDate(2026, 1, 5)).join('\n');
        QVERIFY2(problems.contains("S30.1XXA was deleted from ICD-10-CM in FY2026 (10/01/2025): not valid for a service on 11/03/2025."),
                 qPrintable(problems));
        data.set(claim_fixture::live("24a_1_dates_of_service_from_mm_dd_yy"), "   09     15     2025");
        data.set(claim_fixture::live("24a_2_dates_of_service_from_mm_dd_yy"), "   09     15     2025");
        Json earlier(JsonObject{{"id", "c1"}, {"name", "Visit"}, {"data", Json(data)}});
        // The list may hold problems of other kinds, so the test asks only that this code is not
        // among them.
        QVERIFY(!claim_837::problems(earlier, EdiSettings(), QDate(2026, 1, 5)).join('\n').contains("S30.1XXA"));
    }

    void fiscal_years_and_notices() {
        // A fiscal year begins on 1 October of the calendar year before: 09/30/2025 is still in
        // 2025, and the next day is in 2026.
        QCOMPARE(code_set_files::fiscal_year_of(QDate(2025, 9, 30)), 2025);
        QCOMPARE(code_set_files::fiscal_year_of(QDate(2025, 10, 1)), 2026);
        // The last day of FY2026 gives no warning and the next day does, so this pair fixes the
        // boundary.
        QCOMPARE(code_sets::newer_than_releases_warning(QDate(2026, 9, 30)), QString());
        QVERIFY(code_sets::newer_than_releases_warning(QDate(2026, 10, 1)).contains("judged by ICD-10-CM FY2026, the newest release held"));
        QCOMPARE(code_sets::out_of_date_notice(QDate(2026, 2, 1)), QString());
        // One notice covers both code sets: on this day the diagnosis release is a fiscal year
        // behind and the HCPCS release more than a quarter old.
        const QString notice = code_sets::out_of_date_notice(QDate(2026, 10, 5));
        QVERIFY2(notice.contains("ICD-10-CM FY2027 has been in effect since 10/01/2026") &&
                     notice.contains("HCPCS January 2026 release is more than a quarter old"),
                 qPrintable(notice));
        // The first call hands out the notice and the second gives empty text. This must therefore
        // be the first place in the program that asks for it, or the first comparison fails.
        QCOMPARE(code_sets::out_of_date_notice_once(QDate(2026, 10, 5)), notice);
        QCOMPARE(code_sets::out_of_date_notice_once(QDate(2026, 10, 5)), QString());
    }

    // These functions judge the form of a text and not whether the code exists. Case does not
    // matter, and the point of a diagnosis code may be left out.
    void code_shapes_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("icd10");
        QTest::addColumn<bool>("cpt");
        QTest::addColumn<bool>("hcpcs");
        QTest::newRow("u07.1") << "u07.1" << true << false << false;
        QTest::newRow("F32A") << "F32A" << true << false << false;
        QTest::newRow("m79.a11") << "m79.a11" << true << false << false;
        QTest::newRow("C4A.0") << "C4A.0" << true << false << false;
        QTest::newRow("QA0 of FY2026") << "QA0" << true << false << false;
        QTest::newRow("a word") << "THE" << false << false << false;
        QTest::newRow("S82.201A") << "S82.201A" << true << false << false;
        // Five characters follow the point here, while S82.201A with its four is accepted.
        QTest::newRow("too long") << "E11.65432" << false << false << false;
        QTest::newRow("99213") << "99213" << false << true << false;
        QTest::newRow("0591T") << "0591t" << false << true << false;
        // One text can fit two shapes: J1100 is a HCPCS code and also reads as the diagnosis code
        // J11.00. A caller has to decide which to try first.
        QTest::newRow("J1100") << "J1100" << true << false << true;
        QTest::newRow("taxonomy") << "207Q00000X" << false << false << false;
    }
    void code_shapes() {
        QFETCH(QString, text);
        QFETCH(bool, icd10);
        QFETCH(bool, cpt);
        QFETCH(bool, hcpcs);
        QCOMPARE(code_sets::looks_like_icd10_code(text), icd10);
        QCOMPARE(code_sets::looks_like_cpt_code(text), cpt);
        QCOMPARE(code_sets::looks_like_hcpcs_code(text), hcpcs);
    }

    void categories_data() {
        QTest::addColumn<QString>("family");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("category");
        QTest::newRow("hcpcs E") << "hcpcs" << "E0601" << "Durable Medical Equipment";
        QTest::newRow("hcpcs J") << "hcpcs" << "J3490" << "Drugs Administered Other Than Oral";
        // A letter without a category and an empty code both give "Other", so the result is never
        // empty in these cases.
        QTest::newRow("hcpcs letter without category") << "hcpcs" << "W1234" << "Other";
        QTest::newRow("hcpcs empty") << "hcpcs" << "" << "Other";
        QTest::newRow("cpt E/M") << "cpt" << "99213" << "Evaluation and Management";
        QTest::newRow("cpt anesthesia") << "cpt" << "00100" << "Anesthesia";
        // The number lies between two CPT ranges. Codes outside the ranges get "Other" and not the
        // nearest section.
        QTest::newRow("cpt gap") << "cpt" << "69995" << "Other";
        QTest::newRow("cpt home") << "cpt" << "99500" << "Home Services";
        QTest::newRow("cpt category III") << "cpt" << "0001T" << "Other";
    }
    void categories() {
        QFETCH(QString, family);
        QFETCH(QString, code);
        QFETCH(QString, category);
        QCOMPARE(family == "hcpcs" ? HCPCSDatabase::category_for(code) : CPTDatabase::category_for(code), category);
    }

    // A whole release stores only the words the keywords add to the description.
    void keywords_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("keywords");
        // The description already has the words fracture and tibia, so only their synonyms are
        // stored: three for the first and two for the second.
        QTest::newRow("fracture and tibia") << "icd10" << "S82.201A" << "broken break fx shin leg";
        QTest::newRow("myocardial infarction") << "icd10" << "I21.4" << "heart attack mi";
        QTest::newRow("no synonym") << "icd10" << "A00.0" << "";
        QTest::newRow("hcpcs adds its category") << "hcpcs" << "E0601" << "durable medical equipment";
        // The order is part of the expected text: first the category, then the words for
        // injection, then those for insulin.
        QTest::newRow("hcpcs injection then insulin") << "hcpcs" << "J1815"
            << "drugs administered other than oral inject shot im iv sc diabetes diabetic";
    }
    void keywords() {
        QFETCH(QString, file);
        QFETCH(QString, code);
        QFETCH(QString, keywords);
        const QString path = file == "icd10" ? icd10_->db_path() : hcpcs_->db_path();
        // The value of `file` also forms the table name, so it has to be "icd10" or "hcpcs".
        QCOMPARE(sql_value(path, "SELECT keywords FROM " + file + "_codes WHERE code = '" + code + "'"), keywords);
        // The CPT keywords begin with a blank, and the exact comparison keeps it. This check does
        // not depend on the row.
        QCOMPARE(sql_value(cpt_->db_path(), "SELECT keywords FROM cpt_codes WHERE code = '99213'"),
                 QString(" evaluation and management"));
    }

    void keyword_terms_see_words_added_before_them() {
        // "insulin" appends "diabetes", which a later term could pick up again:
        // each term tests the text built so far.
        static const KeywordSynonym chain[] = {{"insulin", "diabetes"}, {"diabetes", "sugar"}};
        // A copy is changed, so the real HCPCS family keeps its own synonyms.
        CodeFamily family = HCPCSDatabase::code_family();
        family.synonyms = chain;
        family.synonym_count = 2;
        family.keywords_add_category = false;
        // "insulin pen" contains insulin, so diabetes is added; the text now contains diabetes, so
        // sugar is added. With the two synonyms in the other order the result would stop at
        // "insulin pen diabetes". The category "x" is absent because keywords_add_category is off.
        QCOMPARE(CodeDatabase::make_keywords(family, "Insulin Pen", "x"), QStringLiteral("insulin pen diabetes sugar"));
    }

    void search_code_prefix_first_then_full_text() {
        auto hits = icd10_->search("E11");
        // The code stage alone fills the default limit of 20, so no hit of a later stage is left
        // in the list.
        QCOMPARE(int(hits.size()), 20);
        QCOMPARE(codes_of(hits).mid(0, 4), QStringList({"E11", "E11.0", "E11.00", "E11.01"}));
        QCOMPARE(match_types_of(hits), repeated_text(20, "code"));
        // For diagnoses the flag has a value: false for the header E11, true for E11.00. HCPCS
        // hits leave it unset, which is not the same as false.
        QCOMPARE(hits[0].is_billable, std::optional<bool>(false));
        QCOMPARE(hits[2].is_billable, std::optional<bool>(true));
        auto e06 = hcpcs_->search("e060");
        QCOMPARE(codes_of(e06).first(), QString("E0600"));
        QVERIFY(!e06.front().is_billable.has_value());
    }

    // The title with the most of the words ranks first.
    void search_ranks_the_best_title_first_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("later");
        // An empty `first` or `later` skips that check, so a row with both empty only asks for at
        // least one hit.
        QTest::newRow("type 2 before type 1") << "type 2 diabetes with hyperglycemia" << "E11.65" << "E10.65";
        QTest::newRow("covid") << "covid-19" << "U07.1" << "";
        QTest::newRow("lay words") << "broken leg" << "" << "";
        // One word: the condition itself, unspecified, before the titles that repeat the word.
        QTest::newRow("one word") << "pneumonia" << "J18.9" << "J13";
        QTest::newRow("one word, upper case") << "Anemia" << "D64.9" << "";
        QTest::newRow("one word, unspecified in front") << "asthma" << "J45.909" << "J45.902";
        // No title is required to be first here, in line with condition_title, which finds no
        // title that is diabetes itself.
        QTest::newRow("one word without an unspecified title") << "diabetes" << "" << "";
    }
    void search_ranks_the_best_title_first() {
        QFETCH(QString, query);
        QFETCH(QString, first);
        QFETCH(QString, later);
        QStringList codes = codes_of(icd10_->search(query, 10));
        QVERIFY2(!codes.isEmpty(), qPrintable(query));
        if (!first.isEmpty()) QCOMPARE(codes.first(), first);
        // A code missing from the ten hits has position -1, so `later` must be in the list and not
        // only rank behind `first`.
        if (!later.isEmpty()) QVERIFY2(codes.indexOf(later) > codes.indexOf(first), qPrintable(codes.join(' ')));
    }

    void condition_title_is_the_condition_itself() {
        // Blanks around the word and its case are ignored.
        QCOMPARE(icd10_->condition_title(" Anemia ").value().code, QString("D64.9"));
        // "Unspecified diabetes mellitus in pregnancy" goes on to another condition: not diabetes itself.
        QVERIFY(!icd10_->condition_title("diabetes"));
        // Lay words that the full-text search can find through keywords are still not the title of
        // a condition.
        QVERIFY(!icd10_->condition_title("broken leg"));
        QVERIFY(!icd10_->condition_title("signature"));
    }

    void search_full_text_reaches_fractures_through_keywords() {
        auto hits = icd10_->search("broken leg", 10);
        QCOMPARE(int(hits.size()), 10);
        // Full-text hits are typed "description" even when the word was found in the keywords. The
        // type names the stage and not the column.
        QCOMPARE(match_types_of(hits), repeated_text(10, "description"));
        for (const CodeSearchResult& hit : hits) {
            // The words are looked for in description and keywords together, since "broken" is a
            // synonym added for fracture.
            QString words = sql_value(icd10_->db_path(), "SELECT lower(description) || ' ' || keywords FROM icd10_codes "
                                                         "WHERE code = '" + hit.code + "'");
            QVERIFY2(words.contains("broken") && words.contains("leg"), qPrintable(hit.code));
        }
        QVERIFY(codes_of(icd10_->search("S82.90XA")).contains("S82.90XA"));
        QVERIFY(codes_of(hcpcs_->search("standard wheelchair", 10)).contains("K0001"));
    }

    void search_short_terms_fall_to_substring_stage() {
        // Two letters are too few for the full-text stage, and no code begins with MI, so the
        // substring stage alone supplies the hits.
        auto hits = icd10_->search("mi", 20);
        QCOMPARE(int(hits.size()), 20);
        QCOMPARE(match_types_of(hits), repeated_text(20, "keyword"));
        QStringList in_table_order = sql_rows(icd10_->db_path(),
            "SELECT code FROM icd10_codes WHERE lower(description) LIKE '%mi%' OR lower(keywords) LIKE '%mi%' "
            "ORDER BY rowid LIMIT 20");
        QCOMPARE(codes_of(hits), in_table_order);
        // The limit of 500 leaves room for more than one stage. A code found by two of them must
        // appear once, under the earlier stage.
        auto all = icd10_->search("arthritis", 500);
        QVERIFY(all.size() > 10);
        QCOMPARE(unique_count(codes_of(all)), int(all.size()));
        QVERIFY(stages_in_order(all));
    }

    void search_with_rejected_full_text_keeps_the_other_stages() {
        // A double quote makes SQLite reject the full-text expression; the
        // code-prefix and substring stages still run.
        QTemporaryDir folder;
        // The temporary object builds the file and is gone at the end of this line. The rows are
        // then added by plain SQL, and the second TestDatabase keeps them because it finds a file
        // of its own version and does not build again.
        QString path = TestDatabase(SOUND_FAMILY, folder.path()).db_path();
        sql_rows(path, "INSERT INTO test_codes (code, description, category, keywords) VALUES "
                       "('Q\"1', 'quoted code', 'Q', ''), ('Q2', 'text naming q\"1 inside', 'Q', '')");
        TestDatabase db(SOUND_FAMILY, folder.path());
        auto hits = db.search("q\"1");
        // Q"1 is found by its code, in spite of the lower-case query, and Q2 by the text inside
        // its description.
        QCOMPARE(codes_of(hits), QStringList({"Q\"1", "Q2"}));
        QCOMPARE(match_types_of(hits), QStringList({"code", "keyword"}));
        // An ordinary word still reaches the full-text stage in this database, so the earlier
        // result comes from the quote and not from a missing index.
        QCOMPARE(match_types_of(db.search("first")), QStringList({"description"}));
        QVERIFY(icd10_->search("heart \"attack").empty());
    }

    void search_limits() {
        QVERIFY(icd10_->search("fracture", 0).empty());
        // SQLite takes a negative LIMIT as no limit at all, so without a check of its own the
        // search would return all matches here.
        QVERIFY(icd10_->search("fracture", -5).empty());
        QCOMPARE(int(icd10_->search("fracture", 3).size()), 3);
        QCOMPARE(int(icd10_->search("fracture").size()), 20);
    }

    void bad_input_data() {
        QTest::addColumn<QString>("query");
        QTest::newRow("double quotes") << "he said \"broken\" leg";
        QTest::newRow("lone quote") << "\"";
        QTest::newRow("single quote and SQL") << "'; DROP TABLE icd10_codes; --";
        // Percent sign and underscore are wildcards in LIKE, and the backslash below is a common
        // escape character. These rows and the quotes test the substring stage as well as the
        // full-text stage.
        QTest::newRow("percent") << "100% fracture";
        QTest::newRow("underscore") << "fx_of_leg";
        QTest::newRow("backslash") << "back\\pain \\\\";
        QTest::newRow("full-text syntax") << "NEAR(leg arm) AND code:e11 * ^ -";
        QTest::newRow("only blanks") << " \t \n ";
        QTest::newRow("empty") << "";
        QTest::newRow("non-ASCII") << QString::fromUtf8("fractüre 骨折 😀 Ä");
        // The length of 7 is given explicitly; without it the text would end at the nul character
        // and the row would only search for "leg".
        QTest::newRow("nul character") << QString::fromUtf8("leg\0arm", 7);
        QTest::newRow("long") << QString("broken leg ").repeated(2000);
        // 60000 characters exceed SQLite's default limit of 50000 bytes for a LIKE pattern. The
        // row below reaches the same length with wildcards alone: 2 times 30000.
        QTest::newRow("longer than a LIKE pattern may be") << QString("x").repeated(60000);
        QTest::newRow("many wildcards") << QString("%_").repeated(30000);
    }
    void bad_input() {
        QFETCH(QString, query);
        try {
            // For any text the search has to keep to the limit, return no code twice and not
            // throw. What it finds is left open.
            for (int limit : {10, 20}) {
                QStringList icd = codes_of(icd10_->search(query, limit));
                QStringList hcpcs = codes_of(hcpcs_->search(query, limit));
                QVERIFY(icd.size() <= limit && hcpcs.size() <= limit);
                QCOMPARE(unique_count(icd), icd.size());
                QCOMPARE(unique_count(hcpcs), hcpcs.size());
            }
            QVERIFY(!icd10_->get_code(query));
            QVERIFY(!hcpcs_->get_code(query));
        } catch (const CodeDatabaseError& error) {
            // An exception becomes a failure of this row with its message, and the remaining rows
            // still run.
            QFAIL(error.what());
        }
        // The full count after each row shows that no query changed the table, the one with DROP
        // TABLE included.
        QCOMPARE(sql_value(icd10_->db_path(), "SELECT count(*) FROM icd10_codes"), QStringLiteral("98847"));
    }

    // A named file is built from the bundled release and then used as it is.
    void named_file_is_built_once_and_used_unchanged() {
        QTemporaryDir folder;
        // The folder "codes" does not exist yet; opening the database has to create it.
        QString path = folder.filePath("codes/supplies.db");
        QString built = capture_stdout([&] {
            HCPCSDatabase db(path);
            QCOMPARE(db.db_path(), path);
            QCOMPARE(db.get_code("e0601")->code, QStringLiteral("E0601"));
        });
        // The captured text is compared whole, so the build may print this one line and nothing
        // else.
        QCOMPARE(built, QStringLiteral("HCPCS database populated with 8623 codes\n"));
        // Hidden files are listed too, so a leftover journal or temporary file of the build would
        // show.
        QCOMPARE(QDir(folder.filePath("codes")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList({"supplies.db"}));
        // The deleted code serves as a marker: it would come back if the next opening built the
        // file again. The empty output checks the same thing from the other side.
        sql_rows(path, "DELETE FROM hcpcs_codes WHERE code = 'E0601'");
        QCOMPARE(capture_stdout([&] {
                     HCPCSDatabase db(path);
                     QVERIFY(!db.get_code("E0601"));
                 }),
                 QString());
    }

    // A file the current tables did not build (an older program's, an empty or
    // a damaged one) is built again; it holds nothing but the bundled release.
    void file_of_other_tables_is_rebuilt_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("older tables") << "older";
        QTest::newRow("empty file") << "empty";
        QTest::newRow("not a database") << "garbage";
    }
    void file_of_other_tables_is_rebuilt() {
        QFETCH(QString, how);
        QTemporaryDir folder;
        QString path = folder.filePath("hcpcs.db");
        if (how == "older") {
            capture_stdout([&] { HCPCSDatabase db(path); });
            sql_rows(path, "DELETE FROM hcpcs_codes WHERE code = 'E0601'");
            // The version number in the file tells whether the current tables built it. Since 7 is
            // not the current one, the file counts as foreign although its tables are intact, and
            // the code deleted above has to come back.
            sql_rows(path, "PRAGMA user_version = 7");
        } else {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // An empty file is a valid database without tables for SQLite, while 4096 bytes of x
            // are not a database at all. Both have to end in a rebuild and not in an error.
            if (how == "garbage") file.write(QByteArray(4096, 'x'));
            file.close();
        }
        QString output = capture_stdout([&] {
            HCPCSDatabase db(path);
            std::optional<HCPCSCodeRecord> record = db.get_code("E0601");
            QVERIFY(record);
            QCOMPARE(record->status, QStringLiteral("active"));
        });
        QCOMPARE(output, QStringLiteral("HCPCS database populated with 8623 codes\n"));
        // The new file carries the current table version, so the next opening would use it as it
        // is.
        QCOMPARE(sql_value(path, "PRAGMA user_version"),
                 QString::number(CodeDatabase::table_version(HCPCSDatabase::code_family())));
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"hcpcs.db"}));
    }

    void file_removed_after_creation_fails_lookups() {
        QTemporaryDir folder;
        QString path = folder.filePath("hcpcs.db");
        // The database is created inside the capture because its build prints a line. The lookup
        // runs there too, while the object still exists and its file is already gone.
        capture_stdout([&] {
            HCPCSDatabase db(path);
            // An error, not a silently new empty file.
            QFile::remove(path);
            QVERIFY_EXCEPTION_THROWN(db.get_code("E0601"), CodeDatabaseError);
        });
        // The failed lookup must not have created the file again.
        QVERIFY(!QFileInfo::exists(path));
    }

    void table_version_follows_the_table() {
        QCOMPARE(CodeDatabase::table_version(SOUND_FAMILY), CodeDatabase::table_version(SOUND_FAMILY));
        // The families differ in a single description, so the version depends on the entries and
        // not only on names and columns.
        QVERIFY(CodeDatabase::table_version(SOUND_FAMILY) != CodeDatabase::table_version(BROKEN_FAMILY));
        const CodeFamily& hcpcs = HCPCSDatabase::code_family();
        QVERIFY(CodeDatabase::table_version(hcpcs) != CodeDatabase::table_version(ICD10Database::code_family()));
        // Another code set file (its checksum) gives another version.
        QTemporaryDir folder;
        // The real rows are read, one is changed and the file is written again, so this second
        // file is valid in itself. It differs from the bundled one in content and therefore in
        // checksum.
        std::vector<HcpcsRow> rows = code_set_files::read_hcpcs_file(CodeDatabase::bundled_source(hcpcs));
        rows[0].long_description += " (changed)";
        QVERIFY(test_support::write_file(folder.filePath("changed.tsv"),
                                         code_set_files::write_hcpcs_file("2026 January", QDate(2026, 1, 1), rows)));
        QVERIFY(CodeDatabase::table_version(hcpcs, folder.filePath("changed.tsv")) != CodeDatabase::table_version(hcpcs));
        // A file changed behind its checksum is refused, and nothing is built from it.
        QByteArray text = test_support::read_file(folder.filePath("changed.tsv"));
        // The text is changed after the checksum was written, so the two no longer match. The
        // changed words have to occur in the file, or the damaged copy would be an intact one.
        text.replace("Standard wheelchair", "Standard wheel chair");
        QVERIFY(test_support::write_file(folder.filePath("damaged.tsv"), text));
        try {
            HCPCSDatabase db(folder.filePath("damaged.db"), folder.filePath("damaged.tsv"));
            QFAIL("a damaged code set file was built");
        } catch (const CodeDatabaseError& error) {
            QVERIFY2(QString(error.what()).contains("checksum"), error.what());
        }
        // The file is checked before the build begins, so a refusal leaves no database, not even
        // an empty one.
        QVERIFY(!QFileInfo::exists(folder.filePath("damaged.db")));
    }

    void failed_build_leaves_no_file_behind() {
        QTemporaryDir folder;
        try {
            TestDatabase db(BROKEN_FAMILY, folder.path());
            QFAIL("the build did not fail");
        } catch (const CodeDatabaseError& error) {
            // The message has to pass on SQLite's own reason, which shows that the build failed at
            // the missing description and not earlier.
            QVERIFY2(QString(error.what()).contains("NOT NULL"), error.what());
        }
        // The first row was already in when the build failed, so an empty folder, hidden files
        // included, shows that the partial file was removed.
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
        // The next creation builds the file afresh.
        TestDatabase db(SOUND_FAMILY, folder.path());
        // The same file name in the same folder now builds without trouble, and the prefix A
        // returns the three codes in their order.
        QCOMPARE(codes_of(db.search("A")), QStringList({"A1", "A2", "A3"}));
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"test.db"}));
    }
};

// This main creates an application object without a graphical part, so the test needs no display.
QTEST_GUILESS_MAIN(TestCodeDatabases)
#include "test_code_databases.moc"
