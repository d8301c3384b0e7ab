// The ICD-10-CM, HCPCS and CPT reference databases: the built tables, their
// categories and keywords, the three search stages, code lookup, the
// build-once rule, rebuilding a file of other tables, builds that fail
// halfway, and the status of each code.
#include "reference/cpt_database.h"
#include "reference/hcpcs_database.h"
#include "reference/icd10_database.h"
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
    // Opened without SQLITE_OPEN_CREATE, so a wrong path comes back as "open failed" and no empty
    // database appears, which would spoil the tests that look at the folder. Errors are returned
    // as rows, so a failed comparison shows them.
    sqlite3* db = nullptr;
    QStringList rows;
    if (sqlite3_open_v2(QFile::encodeName(db_path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return {QStringLiteral("open failed")};
    }
    sqlite3_stmt* stmt = nullptr;
    QByteArray utf8 = sql.toUtf8();
    if (sqlite3_prepare_v2(db, utf8.constData(), -1, &stmt, nullptr) != SQLITE_OK) {
        rows << QStringLiteral("error: ") + QString::fromUtf8(sqlite3_errmsg(db));
    } else {
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            QStringList cells;
            for (int i = 0; i < sqlite3_column_count(stmt); ++i)
                cells << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, i)));
            rows << cells.join('|');
        }
    }
    // The statement goes before the connection: sqlite3_close refuses to close while a statement
    // is still open. Finalizing the null statement of a failed prepare does nothing.
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return rows;
}

QString sql_value(const QString& db_path, const QString& sql) {
    QStringList rows = sql_rows(db_path, sql);
    return rows.isEmpty() ? QString() : rows.first();
}

// Everything the action writes to standard output.
QString capture_stdout(const std::function<void()>& action) {
    // Works on the file descriptor, so printing deep inside the database classes is caught too.
    // Text still waiting in the buffer is flushed first, or it would end up in the captured part.
    std::fflush(stdout);
    QTemporaryFile sink;
    sink.open();
    int saved = dup(STDOUT_FILENO);
    dup2(sink.handle(), STDOUT_FILENO);
    // An exception passes through, but the descriptor is restored before it is thrown on;
    // otherwise the test program's later messages would vanish into the temporary file.
    try {
        action();
    } catch (...) {
        std::fflush(stdout);
        dup2(saved, STDOUT_FILENO);
        close(saved);
        throw;
    }
    // Flushed while the sink is still in place; after dup2 the buffered text would go to the real
    // output and be missing from the result.
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    // The copied descriptor shares the file position, which now stands behind the written text, so
    // reading has to start over from 0.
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

int unique_count(const QStringList& codes) { return QSet<QString>(codes.begin(), codes.end()).size(); }

// Hits of the code stage come first, then full text, then substring.
bool stages_in_order(const std::vector<CodeSearchResult>& hits) {
    // The index in this list is the stage number. A hit may not have a lower one than the hit
    // before it: code, keyword, description gives 0, 2, 1 and fails. An unknown match type has
    // index -1 and fails too; an empty list passes.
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
const CodeEntry SOUND_ENTRIES[] = {{"A1", "first"}, {"A2", "second"}, {"A3", "third"}};
QString first_letter(const QString& code) { return code.left(1); }
// Both families share file and table names, so a sound build meets whatever a broken one left in
// the folder. The entry count 3 is fixed here and must match both arrays; the family holds a
// pointer to the entries, so the arrays have to outlive it.
CodeFamily test_family(const CodeEntry* entries) {
    return {"Test", "test.db", "test_codes", "test_fts", "test_ai",
            "code TEXT PRIMARY KEY, description TEXT NOT NULL, category TEXT, keywords TEXT",
            entries, 3, first_letter, false, nullptr, 0, "-", true, false};
}
const CodeFamily BROKEN_FAMILY = test_family(BROKEN_ENTRIES);
const CodeFamily SOUND_FAMILY = test_family(SOUND_ENTRIES);

// Opens the base class to a hand-made family and makes search_codes callable from the tests, with
// the limit fixed at 20.
class TestDatabase : public CodeDatabase {
public:
    TestDatabase(const CodeFamily& family, const QString& folder) : CodeDatabase(family, folder) {}
    std::vector<CodeSearchResult> search(const QString& query) const { return search_codes(query, 20); }
};

}  // namespace

// The three databases are built once and shared by the tests, which only read them. A test that
// deletes rows, changes the version or damages a file works in a temporary folder of its own;
// doing so here would upset the counts that the others expect.
class TestCodeDatabases : public QObject {
    Q_OBJECT

    test_support::IsolatedHome isolated_;
    QTemporaryDir data_;
    QString build_output_;
    std::unique_ptr<ICD10Database> icd10_;
    std::unique_ptr<HCPCSDatabase> hcpcs_;
    std::unique_ptr<CPTDatabase> cpt_;

private slots:
    // Qt Test calls this once before the other tests. The databases are created inside the
    // capture, and in this order, because the printed lines are compared as one text later.
    void initTestCase() {
        build_output_ = capture_stdout([&] {
            icd10_ = std::make_unique<ICD10Database>(data_.path());
            hcpcs_ = std::make_unique<HCPCSDatabase>(data_.path());
            cpt_ = std::make_unique<CPTDatabase>(data_.path());
        });
    }

    void build_prints_one_line_per_file() {
        QCOMPARE(build_output_, QStringLiteral("ICD-10 database populated with 990 codes\n"
                                               "HCPCS database populated with 434 codes\n"
                                               "CPT database populated with 1087 codes\n"));
        // entryList sorts by name, hence cpt first. Nothing but the three files may be left, so no
        // temporary build file or journal.
        QCOMPARE(QDir(data_.path()).entryList(QDir::Files),
                 QStringList({"cpt.db", "hcpcs.db", "icd10.db"}));
    }

    // The group counts add up to the row count, for example 77 + 233 + 141 + 205 + 431 = 1087 for
    // CPT. Adding a code to a built-in table means changing the count and its group here, possibly
    // the first or last code, and the printed totals above.
    void tables_hold_every_code_in_order_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("table");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        QTest::addColumn<QStringList>("groups");  // the count of each category (ICD-10: of each initial letter)
        QTest::newRow("icd10") << "icd10.db" << "icd10_codes" << 990 << "S02.0XXA" << "Z99.2"
                               << QStringList({"B:7", "E:52", "F:81", "G:26", "H:41", "I:50", "J:46", "K:61",
                                               "L:46", "M:92", "N:57", "R:92", "S:248", "Z:91"});
        QTest::newRow("hcpcs") << "hcpcs.db" << "hcpcs_codes" << 434 << "A0425" << "V5267"
                               << QStringList({"DME (Temporary):11", "Drugs Administered Other Than Oral:176",
                                               "Durable Medical Equipment:46", "Miscellaneous Services:15",
                                               "Orthotics/Prosthetics:100", "Procedures/Services:24",
                                               "Transportation/Medical Supplies:35", "Vision/Hearing Services:27"});
        QTest::newRow("cpt") << "cpt.db" << "cpt_codes" << 1087 << "99202" << "95913"
                             << QStringList({"Evaluation and Management:77", "Medicine:233",
                                             "Pathology and Laboratory:141", "Radiology:205", "Surgery:431"});
    }
    void tables_hold_every_code_in_order() {
        QFETCH(QString, file);
        QFETCH(QString, table);
        QFETCH(int, count);
        QFETCH(QString, first);
        QFETCH(QString, last);
        QFETCH(QStringList, groups);
        QString path = QDir(data_.path()).filePath(file);
        QStringList codes = sql_rows(path, "SELECT code FROM " + table + " ORDER BY rowid");
        QCOMPARE(codes.size(), count);
        QCOMPARE(unique_count(codes), count);
        QCOMPARE(codes.first(), first);
        QCOMPARE(codes.last(), last);
        // The insert trigger put every row into the full-text index.
        QString fts = QString(table).replace("_codes", "_fts");
        // The _docsize table holds one row per indexed document, so its count speaks for the index
        // itself. The name is made from a copy of table, since replace changes a string in place
        // and the original is needed below.
        QCOMPARE(sql_value(path, "SELECT count(*) FROM " + fts + "_docsize"), QString::number(count));
        // ICD-10 has 392 categories, too many to list here, so its rows are grouped by initial
        // letter instead. ORDER BY 1 sorts by the joined text, and the expected lists are in that
        // order.
        QString group_sql = table == "icd10_codes"
                                ? "SELECT substr(code, 1, 1) || ':' || count(*) FROM " + table +
                                      " GROUP BY substr(code, 1, 1) ORDER BY 1"
                                : "SELECT category || ':' || count(*) FROM " + table + " GROUP BY category ORDER BY 1";
        QCOMPARE(sql_rows(path, group_sql), groups);
    }

    void icd10_rows_follow_the_code_rules() {
        QString path = icd10_->db_path();
        QCOMPARE(sql_value(path, "SELECT count(DISTINCT category) FROM icd10_codes"), QStringLiteral("392"));
        QCOMPARE(sql_value(path, "SELECT count(*) FROM icd10_codes WHERE length(code) = 3"), QStringLiteral("24"));
        QCOMPARE(sql_value(path, "SELECT count(*) FROM icd10_codes WHERE category <> substr(code, 1, 3)"),
                 QStringLiteral("0"));
        QCOMPARE(sql_value(path, "SELECT count(*) FROM icd10_codes WHERE subcategory IS NULL AND chapter IS NULL"),
                 QStringLiteral("990"));
        // Only the codes valid for submission count as billable.
        QCOMPARE(sql_value(path, "SELECT count(*) FROM icd10_codes WHERE is_billable = 1"), QStringLiteral("967"));
        QCOMPARE(sql_value(path, "SELECT count(*) FROM icd10_codes WHERE is_billable = 1 AND status <> 'billable'"),
                 QStringLiteral("0"));
        QCOMPARE(sql_value(path, "SELECT is_billable || '|' || status FROM icd10_codes WHERE code = 'M54.5'"),
                 QStringLiteral("0|header since FY2022"));
        QCOMPARE(sql_value(hcpcs_->db_path(), "SELECT status FROM hcpcs_codes WHERE code = 'J1030'"),
                 QStringLiteral("terminated 2024-03-31"));
        // CPT rows carry the code, the category and the keywords derived from it; the descriptions
        // are empty strings and not NULL, while subcategory and rvu are NULL.
        QCOMPARE(sql_value(cpt_->db_path(), "SELECT count(*) FROM cpt_codes WHERE description = '' "
                                            "AND subcategory IS NULL AND rvu IS NULL"),
                 QStringLiteral("1087"));
        QCOMPARE(sql_value(path, "SELECT description || '|' || category FROM icd10_codes WHERE code = 'E11.9'"),
                 QStringLiteral("Type 2 diabetes mellitus without complications|E11"));
        // Injury codes keep their X placeholders.
        QCOMPARE(sql_value(path, "SELECT description FROM icd10_codes WHERE code = 'S02.0XXA'"),
                 QStringLiteral("Fracture of vault of skull, initial encounter for closed fracture"));
    }

    // HCPCS goes by the first letter, CPT by number range. 69990 still belongs to Surgery and
    // 70010 to Radiology, so 69995 lies in the gap and is "Other", as are 99999 and the
    // non-numeric 0001T. An empty code has no first letter to go by and must give "Other" too.
    void categories_data() {
        QTest::addColumn<QString>("family");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("category");
        QTest::newRow("hcpcs E") << "hcpcs" << "E0601" << "Durable Medical Equipment";
        QTest::newRow("hcpcs J") << "hcpcs" << "J3490" << "Drugs Administered Other Than Oral";
        QTest::newRow("hcpcs K") << "hcpcs" << "K0001" << "DME (Temporary)";
        QTest::newRow("hcpcs V") << "hcpcs" << "V5008" << "Vision/Hearing Services";
        QTest::newRow("hcpcs letter without category") << "hcpcs" << "W1234" << "Other";
        QTest::newRow("hcpcs empty") << "hcpcs" << "" << "Other";
        QTest::newRow("cpt E/M") << "cpt" << "99213" << "Evaluation and Management";
        QTest::newRow("cpt E/M low end") << "cpt" << "99201" << "Evaluation and Management";
        QTest::newRow("cpt anesthesia") << "cpt" << "00100" << "Anesthesia";
        QTest::newRow("cpt surgery ends") << "cpt" << "69990" << "Surgery";
        QTest::newRow("cpt gap") << "cpt" << "69995" << "Other";
        QTest::newRow("cpt radiology") << "cpt" << "70010" << "Radiology";
        QTest::newRow("cpt lab") << "cpt" << "85025" << "Pathology and Laboratory";
        QTest::newRow("cpt medicine") << "cpt" << "93000" << "Medicine";
        QTest::newRow("cpt home") << "cpt" << "99500" << "Home Services";
        QTest::newRow("cpt above all") << "cpt" << "99999" << "Other";
        QTest::newRow("cpt category III") << "cpt" << "0001T" << "Other";
    }
    void categories() {
        QFETCH(QString, family);
        QFETCH(QString, code);
        QFETCH(QString, category);
        QCOMPARE(family == "hcpcs" ? HCPCSDatabase::category_for(code) : CPTDatabase::category_for(code), category);
    }

    // Keywords are the lower-case description, then the category where the family adds it, then
    // the synonyms of the terms found. For S82.201A "fracture" adds "broken break fx" and "tibia"
    // adds "shin leg". Terms match inside words, so "cervicalgia" also triggers "cervical" and
    // "neck" occurs twice. The CPT text begins with a blank because the description before it is
    // empty.
    void keywords_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("keywords");
        QTest::newRow("fracture and tibia") << "icd10.db" << "S82.201A"
            << "unspecified fracture of shaft of right tibia, initial encounter for closed fracture"
               " broken break fx shin leg";
        QTest::newRow("myocardial infarction") << "icd10.db" << "I21.4"
            << "non-st elevation (nstemi) myocardial infarction heart attack mi";
        QTest::newRow("no synonym") << "icd10.db" << "E11.9" << "type 2 diabetes mellitus without complications"
                                                                " diabetic dm sugar";
        QTest::newRow("cervicalgia also holds cervical") << "icd10.db" << "M54.2" << "cervicalgia neck pain neck";
        QTest::newRow("hcpcs adds its category") << "hcpcs.db" << "E0601"
            << "continuous positive airway pressure (cpap) device durable medical equipment";
        QTest::newRow("hcpcs injection then insulin") << "hcpcs.db" << "J1815"
            << "injection, insulin, per 5 units drugs administered other than oral inject shot im iv sc"
               " diabetes diabetic";
        QTest::newRow("cpt: empty description and the category") << "cpt.db" << "99213"
            << " evaluation and management";
    }
    void keywords() {
        QFETCH(QString, file);
        QFETCH(QString, code);
        QFETCH(QString, keywords);
        QString table = QString(file).replace(".db", "_codes");
        QCOMPARE(sql_value(QDir(data_.path()).filePath(file),
                           "SELECT keywords FROM " + table + " WHERE code = '" + code + "'"),
                 keywords);
    }

    void keyword_terms_see_words_added_before_them() {
        // "insulin" appends "diabetes", which a later term could pick up again:
        // each term tests the text built so far.
        static const KeywordSynonym chain[] = {{"insulin", "diabetes"}, {"diabetes", "sugar"}};
        // A copy, so the real family keeps its own synonyms. "insulin pen" contains insulin and
        // becomes "insulin pen diabetes"; that now contains diabetes and gets "sugar". With the
        // two terms swapped "sugar" would be missing, so the order of a synonym list matters.
        CodeFamily family = HCPCSDatabase::code_family();
        family.synonyms = chain;
        family.synonym_count = 2;
        family.keywords_add_category = false;
        QCOMPARE(CodeDatabase::make_keywords(family, "Insulin Pen", "x"), QStringLiteral("insulin pen diabetes sugar"));
    }

    void search_code_prefix_first_then_full_text() {
        // The limit is 20 by default and twelve codes begin with E11, so the later stages have
        // room to run; they add nothing and do not repeat a code already found.
        auto hits = icd10_->search("E11");
        QStringList e11 = {"E11.00", "E11.21", "E11.22", "E11.311", "E11.319", "E11.40",
                           "E11.42", "E11.51", "E11.65", "E11.69", "E11.8", "E11.9"};
        QCOMPARE(codes_of(hits), e11);
        QCOMPARE(match_types_of(hits), repeated_text(e11.size(), "code"));
        QCOMPARE(codes_of(icd10_->search(" e11 ", 5)), e11.mid(0, 5));
        for (const CodeSearchResult& hit : hits) QCOMPARE(hit.is_billable, std::optional<bool>(true));
        // HCPCS hits carry no billable flag.
        auto e06 = hcpcs_->search("e06");
        QCOMPARE(codes_of(e06), QStringList({"E0601"}));
        QCOMPARE(e06.front().category, QStringLiteral("Durable Medical Equipment"));
        QVERIFY(!e06.front().is_billable.has_value());
    }

    void search_full_text_reaches_fractures_through_keywords() {
        // No code begins with this text, so the ten hits come from the full-text stage, helped by
        // words such as "broken" that the keywords add to the description.
        auto hits = icd10_->search("broken leg", 10);
        QCOMPARE(int(hits.size()), 10);
        QCOMPARE(match_types_of(hits), repeated_text(10, "description"));
        // Best rank first: both terms, so a fracture of a leg bone.
        QString keywords = sql_value(icd10_->db_path(),
                                     "SELECT keywords FROM icd10_codes WHERE code = '" + hits.front().code + "'");
        // The blank before leg keeps a longer word that merely ends in those letters from passing.
        // The loop below is looser: one of the two words is enough for a hit, since having both
        // raises the rank and is not required.
        QVERIFY2(keywords.contains("broken") && keywords.contains(" leg"), qPrintable(hits.front().code));
        for (const CodeSearchResult& hit : hits) {
            QString words = sql_value(icd10_->db_path(),
                                      "SELECT keywords FROM icd10_codes WHERE code = '" + hit.code + "'");
            QVERIFY2(words.contains("broken") || words.contains("leg"), qPrintable(hit.code));
        }
        // The code's own words are indexed: S82.90XA is found by its code text.
        QVERIFY(codes_of(icd10_->search("S82.90XA")).contains("S82.90XA"));
        QVERIFY(codes_of(hcpcs_->search("wheelchair", 10)).contains("K0001"));
    }

    void search_short_terms_fall_to_substring_stage() {
        // "mi" is too short for the full-text stage and begins no code, so the hits all come from
        // the substring stage, which also matches inside words. That stage keeps table order,
        // which the query below rebuilds with LIKE on description and keywords.
        auto hits = icd10_->search("mi", 20);
        QCOMPARE(int(hits.size()), 20);
        QCOMPARE(match_types_of(hits), repeated_text(20, "keyword"));
        QStringList in_table_order = sql_rows(icd10_->db_path(),
            "SELECT code FROM icd10_codes WHERE lower(description) LIKE '%mi%' OR lower(keywords) LIKE '%mi%' "
            "ORDER BY rowid LIMIT 20");
        QCOMPARE(codes_of(hits), in_table_order);
        // HCPCS has no substring stage.
        QVERIFY(hcpcs_->search("mi").empty());
        // Later stages leave out what the earlier ones found.
        auto all = icd10_->search("arthritis", 500);
        QVERIFY(all.size() > 10);
        QCOMPARE(unique_count(codes_of(all)), int(all.size()));
        QVERIFY(stages_in_order(all));
    }

    void search_with_rejected_full_text_keeps_the_other_stages() {
        // A double quote makes SQLite reject the full-text expression; the
        // code-prefix and substring stages still run.
        QTemporaryDir folder;
        // This object lasts for one statement: it builds the file and gives its path. The rows
        // with quotes are then inserted by hand, and the second object below finds an existing
        // file and uses it with the added rows.
        QString path = TestDatabase(SOUND_FAMILY, folder.path()).db_path();
        sql_rows(path, "INSERT INTO test_codes (code, description, category, keywords) VALUES "
                       "('Q\"1', 'quoted code', 'Q', ''), ('Q2', 'text naming q\"1 inside', 'Q', '')");
        TestDatabase db(SOUND_FAMILY, folder.path());
        auto hits = db.search("q\"1");
        QCOMPARE(codes_of(hits), QStringList({"Q\"1", "Q2"}));
        QCOMPARE(match_types_of(hits), QStringList({"code", "keyword"}));
        // The same words without the quote reach the full-text stage.
        QCOMPARE(match_types_of(db.search("first")), QStringList({"description"}));
        QVERIFY(icd10_->search("heart \"attack").empty());
    }

    void search_limits() {
        // 0 and negative limits give nothing. SQLite reads a negative LIMIT as no limit at all, so
        // passing -5 on to it would lift the limit instead.
        QVERIFY(icd10_->search("fracture", 0).empty());
        QVERIFY(icd10_->search("fracture", -5).empty());
        QCOMPARE(int(icd10_->search("fracture", 3).size()), 3);
        QCOMPARE(int(icd10_->search("fracture").size()), 20);
    }

    // Lookup ignores case and is exact in all else: blanks are not trimmed, % is no wildcard and a
    // missing point is not filled in. An empty text in the last column stands for no record.
    void get_code_data() {
        QTest::addColumn<QString>("family");
        QTest::addColumn<QString>("asked");
        QTest::addColumn<QString>("found");  // code|description|category; empty when absent
        QTest::newRow("hcpcs lower case") << "hcpcs" << "e0601"
            << "E0601|Continuous positive airway pressure (cpap) device|Durable Medical Equipment";
        QTest::newRow("hcpcs exact") << "hcpcs" << "K0001" << "K0001|Standard wheelchair|DME (Temporary)";
        QTest::newRow("hcpcs not in table") << "hcpcs" << "E9999" << "";
        QTest::newRow("hcpcs no trimming") << "hcpcs" << " E0601" << "";
        QTest::newRow("hcpcs no wildcard") << "hcpcs" << "E060%" << "";
        QTest::newRow("icd10 lower case") << "icd10" << "e11.9"
            << "E11.9|Type 2 diabetes mellitus without complications|E11";
        QTest::newRow("icd10 placeholder X") << "icd10" << "s82.90xa"
            << "S82.90XA|Unspecified fracture of unspecified lower leg, initial encounter for closed fracture|S82";
        QTest::newRow("icd10 header") << "icd10" << "I47.1" << "I47.1|Supraventricular tachycardia|I47";
        QTest::newRow("icd10 without point") << "icd10" << "E119" << "";
        QTest::newRow("icd10 quote") << "icd10" << "E11'9" << "";
    }
    void get_code() {
        QFETCH(QString, family);
        QFETCH(QString, asked);
        QFETCH(QString, found);
        QString actual;
        if (family == "hcpcs") {
            if (auto record = hcpcs_->get_code(asked))
                actual = record->code + '|' + record->description + '|' + record->category;
        } else if (auto record = icd10_->get_code(asked)) {
            actual = record->code + '|' + record->description + '|' + record->category;
            // The flag, the stored status and the one code_status gives must agree, so a lookup in
            // the file and a check that is given no file lead to the same answer.
            QCOMPARE(record->is_billable, record->status == "billable");
            QCOMPARE(record->status, ICD10Database::code_status(asked).text);
            QVERIFY(record->subcategory.isNull() && record->chapter.isNull());
        }
        QCOMPARE(actual, found);
    }

    // Strings that mean something to SQL, to LIKE or to the full-text syntax, besides blank, long
    // and non-ASCII ones. None of them is a code, so the lookups must come back empty; the
    // searches may find something or nothing but must not throw.
    void bad_input_data() {
        QTest::addColumn<QString>("query");
        QTest::newRow("double quotes") << "he said \"broken\" leg";
        QTest::newRow("lone quote") << "\"";
        QTest::newRow("single quote and SQL") << "'; DROP TABLE icd10_codes; --";
        QTest::newRow("percent") << "100% fracture";
        QTest::newRow("underscore") << "fx_of_leg";
        QTest::newRow("brackets") << "[leg] (arm) {hip}";
        QTest::newRow("backslash") << "back\\pain \\\\";
        QTest::newRow("full-text syntax") << "NEAR(leg arm) AND code:e11 * ^ -";
        QTest::newRow("star inside quote") << "x\"* OR \"y";
        QTest::newRow("only blanks") << " \t \n ";
        QTest::newRow("empty") << "";
        QTest::newRow("non-ASCII") << QString::fromUtf8("fractüre 骨折 😀 Ä");
        // The length 7 is given because the text would otherwise end at the nul, leaving "leg".
        QTest::newRow("nul character") << QString::fromUtf8("leg\0arm", 7);
        QTest::newRow("long") << QString("broken leg ").repeated(2000);
        // 60000 characters exceed SQLite's default limit of 50000 bytes for a LIKE pattern, which
        // makes LIKE fail with an error; the search has to deal with that itself. The next row
        // reaches the same length with wildcards.
        QTest::newRow("longer than a LIKE pattern may be") << QString("x").repeated(60000);
        QTest::newRow("many wildcards") << QString("%_").repeated(30000);
        // Many wildcards with a last letter that seldom fits make LIKE go back and try again, so a
        // slow search would show up here as a very long run.
        QTest::newRow("alternating wildcards") << QString("%a").repeated(2000) + "z";
    }
    void bad_input() {
        QFETCH(QString, query);
        try {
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
            QFAIL(error.what());
        }
        // The full count shows that the query containing DROP TABLE was taken as text and not run.
        QCOMPARE(sql_value(icd10_->db_path(), "SELECT count(*) FROM icd10_codes"), QStringLiteral("990"));
    }

    void existing_file_is_used_unchanged() {
        QTemporaryDir folder;
        QString nested = folder.filePath("a/b");
        QString first = capture_stdout([&] { ICD10Database db(nested); });
        QCOMPARE(first, QStringLiteral("ICD-10 database populated with 990 codes\n"));
        QString path = QDir(nested).filePath("icd10.db");
        // The missing row is the marker: a rebuild would bring E11.9 back and the count to 990.
        sql_rows(path, "DELETE FROM icd10_codes WHERE code = 'E11.9'");
        // Inside a lambda QVERIFY returns from the lambda alone, but the failure is still recorded
        // for the test.
        QString second = capture_stdout([&] {
            ICD10Database db(nested);
            QVERIFY(!db.get_code("E11.9"));
        });
        QCOMPARE(second, QString());
        QCOMPARE(sql_value(path, "SELECT count(*) FROM icd10_codes"), QStringLiteral("989"));
    }

    void may_be_given_the_file_path_itself() {
        QTemporaryDir folder;
        QString path = folder.filePath("codes/supplies.db");
        QString built = capture_stdout([&] {
            HCPCSDatabase db(path);
            QCOMPARE(db.db_path(), path);
            QCOMPARE(db.get_code("e0601")->code, QStringLiteral("E0601"));
        });
        QCOMPARE(built, QStringLiteral("HCPCS database populated with 434 codes\n"));
        QCOMPARE(QDir(folder.filePath("codes")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList({"supplies.db"}));
        // Given again, the file is used as it is.
        QCOMPARE(capture_stdout([&] { HCPCSDatabase db(path); }), QString());
    }

    // A file the current tables did not build (an older program's, an empty or
    // a damaged one) is built again; it holds nothing but the built-in table.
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
        // A current file is built and then aged: 7 stands for a version that does not match the
        // tables, and the deleted row shows later whether the content was really built again.
        if (how == "older") {
            capture_stdout([&] { HCPCSDatabase db(folder.path()); });
            sql_rows(path, "DELETE FROM hcpcs_codes WHERE code = 'E0601'");
            sql_rows(path, "PRAGMA user_version = 7");
        } else {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            if (how == "garbage") file.write(QByteArray(4096, 'x'));
            file.close();
        }
        QString output = capture_stdout([&] {
            HCPCSDatabase db(folder.path());
            std::optional<HCPCSCodeRecord> record = db.get_code("E0601");
            QVERIFY(record);
            QCOMPARE(record->status, QStringLiteral("active"));
        });
        QCOMPARE(output, QStringLiteral("HCPCS database populated with 434 codes\n"));
        // The file records in user_version which version of the tables it was built from; a
        // mismatch with table_version is what leads to a rebuild.
        QCOMPARE(sql_value(path, "PRAGMA user_version"),
                 QString::number(CodeDatabase::table_version(HCPCSDatabase::code_family())));
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"hcpcs.db"}));
    }

    void file_removed_after_creation_fails_lookups() {
        QTemporaryDir folder;
        QString path = folder.filePath("hcpcs.db");
        capture_stdout([&] {
            HCPCSDatabase db(folder.path());
            // An error, not a silently new empty file.
            QFile::remove(path);
            // The object still exists but its file is gone, so the lookup has to open the path
            // anew and report the failure. The check below makes sure that the attempt did not
            // create a file.
            QVERIFY_EXCEPTION_THROWN(db.get_code("E0601"), CodeDatabaseError);
        });
        QVERIFY(!QFileInfo::exists(path));
    }

    void table_version_follows_the_table() {
        const CodeFamily& hcpcs = HCPCSDatabase::code_family();
        QCOMPARE(CodeDatabase::table_version(hcpcs), CodeDatabase::table_version(hcpcs));
        QVERIFY(CodeDatabase::table_version(hcpcs) != CodeDatabase::table_version(ICD10Database::code_family()));
        // A changed status alone gives another version.
        std::vector<CodeEntry> entries(hcpcs.entries, hcpcs.entries + hcpcs.entry_count);
        // The change is made in a copy, as the family's own entries are constant. changed.entries
        // points into this vector, so the vector has to live until the last comparison.
        entries[0].status = "terminated 2025-12-31";
        CodeFamily changed = hcpcs;
        changed.entries = entries.data();
        QVERIFY(CodeDatabase::table_version(changed) != CodeDatabase::table_version(hcpcs));
    }

    // In these rows since is filled for categories and until for codes that ended. M54.51 is
    // listed under M54.5 and yet is Unknown when asked for itself, since it has no row in the
    // table; the list of billable codes therefore reaches beyond the table. An unknown code comes
    // back as empty text, not as the text asked for.
    void code_status_data() {
        QTest::addColumn<QString>("family");
        QTest::addColumn<QString>("asked");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("since");
        QTest::addColumn<QString>("until");
        QTest::addColumn<QStringList>("billable_codes");
        using K = CodeStatusKind;
        QTest::newRow("billable") << "icd10" << "E11.9" << int(K::Valid) << "E11.9" << "" << "" << QStringList();
        QTest::newRow("lower case") << "icd10" << "s82.90xa" << int(K::Valid) << "S82.90XA" << "" << "" << QStringList();
        QTest::newRow("category, child in the table") << "icd10" << "M54.5" << int(K::Category) << "M54.5" << "FY2022" << ""
                                                      << QStringList({"M54.50", "M54.51", "M54.59"});
        QTest::newRow("three-character category") << "icd10" << "G20" << int(K::Category) << "G20" << "FY2024" << ""
            << QStringList({"G20.A1", "G20.A2", "G20.B1", "G20.B2", "G20.C"});
        QTest::newRow("deleted") << "icd10" << "S02.10XA" << int(K::Deleted) << "S02.10XA" << "" << "FY2017" << QStringList();
        QTest::newRow("not in the code set") << "icd10" << "Z91.019" << int(K::NotInCodeSet) << "Z91.019" << "" << ""
                                             << QStringList();
        QTest::newRow("icd10 not in the table") << "icd10" << "M54.51" << int(K::Unknown) << "" << "" << "" << QStringList();
        QTest::newRow("icd10 without its point") << "icd10" << "E119" << int(K::Unknown) << "" << "" << "" << QStringList();
        QTest::newRow("active") << "hcpcs" << "e0601" << int(K::Valid) << "E0601" << "" << "" << QStringList();
        QTest::newRow("terminated") << "hcpcs" << "J1030" << int(K::Terminated) << "J1030" << "" << "2024-03-31"
                                    << QStringList();
        QTest::newRow("probably terminated") << "hcpcs" << "G2012" << int(K::ProbablyTerminated) << "G2012" << ""
                                             << "2025" << QStringList();
        QTest::newRow("hcpcs not in the table") << "hcpcs" << "J9999" << int(K::Unknown) << "" << "" << "" << QStringList();
        QTest::newRow("empty") << "hcpcs" << "" << int(K::Unknown) << "" << "" << "" << QStringList();
    }
    void code_status() {
        QFETCH(QString, family);
        QFETCH(QString, asked);
        QFETCH(int, kind);
        QFETCH(QString, code);
        QFETCH(QString, since);
        QFETCH(QString, until);
        QFETCH(QStringList, billable_codes);
        CodeStatus status = family == "icd10" ? ICD10Database::code_status(asked) : HCPCSDatabase::code_status(asked);
        QCOMPARE(int(status.kind), kind);
        QCOMPARE(status.code, code);
        QCOMPARE(status.since, since);
        QCOMPARE(status.until, until);
        QCOMPARE(status.billable_codes, billable_codes);
        // Valid is the one kind that may be submitted; being known is not enough, as terminated
        // codes have a description as well.
        QCOMPARE(status.valid_for_submission(), status.kind == CodeStatusKind::Valid);
        QCOMPARE(status.description.isEmpty(), !status.known());
    }

    // Every category of the table names its billable codes, and every billable
    // code of the table beneath a category is among them.
    void every_category_names_its_billable_codes() {
        // First pass: collect the categories and check that their children are longer codes
        // beginning with the category. The built-in entries are read directly, without the
        // database file.
        const CodeFamily& f = ICD10Database::code_family();
        QStringList categories;
        for (int i = 0; i < f.entry_count; ++i) {
            CodeStatus status = ICD10Database::code_status(f.entries[i].code);
            if (status.kind != CodeStatusKind::Category) continue;
            categories << status.code;
            QVERIFY2(!status.billable_codes.isEmpty(), qPrintable(status.code));
            for (const QString& child : status.billable_codes)
                QVERIFY2(child.startsWith(status.code) && child.size() > status.code.size(), qPrintable(child));
        }
        QCOMPARE(categories.size(), 20);
        // Second pass, the other way round: a billable table code beneath a category, as M54.50
        // would be beneath M54.5, must appear in that category's list. Codes that are categories
        // themselves are left out, as they are not valid for submission.
        for (int i = 0; i < f.entry_count; ++i) {
            QString code = f.entries[i].code;
            for (const QString& category : categories) {
                if (code.startsWith(category) && code != category && ICD10Database::code_status(code).valid_for_submission())
                    QVERIFY2(ICD10Database::code_status(category).billable_codes.contains(code), qPrintable(code));
            }
        }
    }

    void failed_build_leaves_no_file_behind() {
        QTemporaryDir folder;
        try {
            // The constructor does the building, so this is where the error is thrown. QFAIL is
            // reached when none was, and the message check makes sure that the build failed for
            // the expected reason.
            TestDatabase db(BROKEN_FAMILY, folder.path());
            QFAIL("the build did not fail");
        } catch (const CodeDatabaseError& error) {
            QVERIFY2(QString(error.what()).contains("NOT NULL"), error.what());
        }
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
        // The next creation builds the file afresh.
        TestDatabase db(SOUND_FAMILY, folder.path());
        // All three rows are there. Had the broken build left a file behind holding A1 alone, the
        // search would show whether creation had taken it for a finished one.
        QCOMPARE(codes_of(db.search("A")), QStringList({"A1", "A2", "A3"}));
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"test.db"}));
    }
};

QTEST_GUILESS_MAIN(TestCodeDatabases)
#include "test_code_databases.moc"
