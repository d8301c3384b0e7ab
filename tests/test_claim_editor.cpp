// The claim editor without widgets: claim names, the three saving actions,
// failed writes, the unsaved check and the crash-recovery draft.
#include "billing/stored_records.h"
#include "form/form_data.h"
#include "platform/settings.h"
#include "store/database.h"
#include "store/form_draft.h"
#include "test_support.h"
#include "ui_logic/claim_editor.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <deque>
#include <memory>

namespace {

// Box 2 of the form. save_as_new() takes the claim's name from this cell, so leaving it empty is
// how a test reaches the fallback to the patient's name.
const QString NAME_ID = QStringLiteral("page1_0_2_patient_s_name_last_first_middle_initial");
const QString INSURED_ID = QStringLiteral("page1_0_1a_insureds_id");

JsonObject values(std::initializer_list<std::pair<QString, QString>> pairs) { return form_data_map(pairs); }

// A data folder, settings and an editor whose questions are answered from a list.
struct Fixture {
    // Members are built from top to bottom and destroyed in reverse, so this order matters: the
    // database needs the path of data, the settings need settings_dir, and the editor needs both.
    // Moving the editor up would hand it objects that do not exist yet.
    test_support::IsolatedHome home;
    QTemporaryDir data;
    QTemporaryDir settings_dir;
    Database db{data.path()};
    Settings settings{settings_dir.path()};
    ClaimEditor editor{db, settings};
    std::deque<std::optional<QString>> answers;
    QStringList questions;
    std::vector<Json> saved_claims;
    std::vector<Json> created_patients;

    // The callbacks capture this, so they are valid only while the fixture stays at its address.
    // They turn what the editor asks and reports into plain lists that a test can compare.
    Fixture() {
        // The question is logged as "title | proposed" before it is answered. Answers are used
        // from the front, one per question. With the list empty the reply is nullopt, the same as
        // a cancelled question, so an unexpected question cannot hang a test.
        editor.ask_text = [this](const TextQuestion& q) {
            questions << q.title + QStringLiteral(" | ") + q.proposed;
            std::optional<QString> answer = answers.empty() ? std::nullopt : answers.front();
            if (!answers.empty()) answers.pop_front();
            return answer;
        };
        editor.on_claim_saved = [this](const Json& claim) { saved_claims.push_back(claim); };
        editor.on_patient_created = [this](const Json& patient) { created_patients.push_back(patient); };
    }
    // Patients are kept as templates in the database, which is why the tests look at
    // get_templates() to see whether a patient was created. The returned patient is what a test
    // opens in the editor and takes the owner id from.
    Json store_patient(const QString& name) {
        Json patient = new_form_patient(name);
        db.add_template(patient);
        return patient;
    }
    // Writes straight to the database, past the editor, so on_claim_saved does not run and
    // saved_claims counts only what the editor itself stored.
    void store_claim(const Json& patient, const QString& name) {
        JsonObject claim;
        claim.set(record_keys::NAME, name);
        claim.set(record_keys::OWNER, PatientView(patient).id());
        claim.set(record_keys::DATA, Json(JsonObject()));
        Json stored(claim);
        db.add_record(stored);
    }
    // The path comes from the same folder the database was given, so this finds the file the
    // editor writes and also lets a test plant one there.
    QString draft_file() const { return form_draft_path(data.path()); }
};

}  // namespace

// Qt Test runs the private slots, and a slot ending in _data supplies the rows for the slot of the
// same name. The test bodies build their own Fixture, so no claim, draft or queued answer passes
// from one test or row to the next.
class TestClaimEditor : public QObject {
    Q_OBJECT

private slots:
    void save_as_new_names_the_claim_data() {
        QTest::addColumn<QStringList>("taken");
        QTest::addColumn<QString>("box2");
        QTest::addColumn<QString>("expected");
        QTest::newRow("box 2 name, free") << QStringList() << "Doe, Jane" << "Doe, Jane";
        QTest::newRow("box 2 name, taken") << QStringList{"Doe, Jane"} << "Doe, Jane" << "Doe, Jane (1)";
        QTest::newRow("next free number") << QStringList{"Doe, Jane", "Doe, Jane (1)"} << "Doe, Jane"
                                          << "Doe, Jane (2)";
        // The number already in the name is raised, not followed by another: with "Doe, Jane (1)"
        // taken the result is "Doe, Jane (2)" and not "Doe, Jane (1) (1)".
        QTest::newRow("numbered base counts from its stem") << QStringList{"Doe, Jane (1)"} << "Doe, Jane (1)"
                                                            << "Doe, Jane (2)";
        // An empty box 2 makes the claim take the name of the open patient, and the same numbering
        // then applies to that name.
        QTest::newRow("no box 2: the patient's name") << QStringList() << "" << "Stored, Patient";
        QTest::newRow("no box 2: the patient's name, taken") << QStringList{"Stored, Patient"} << ""
                                                              << "Stored, Patient (1)";
    }
    // Stores the taken names first, then saves one form as new and checks the notice, the open
    // claim and the record count against the expected name.
    void save_as_new_names_the_claim() {
        QFETCH(QStringList, taken);
        QFETCH(QString, box2);
        QFETCH(QString, expected);
        Fixture f;
        Json patient = f.store_patient(QStringLiteral("Stored, Patient"));
        // The taken names belong to the same patient that is opened below, so the clash is within
        // one patient's claims.
        for (const QString& name : taken) f.store_claim(patient, name);
        // nullopt opens the patient with no claim, so there is nothing for the save to overwrite.
        f.editor.open(patient, std::nullopt);
        f.editor.set_values(values({{NAME_ID, box2}, {INSURED_ID, "123"}}));

        EditorResult result = f.editor.save_as_new();
        QVERIFY(result.ok);
        // A routine save is told in the status bar, not in a box.
        QCOMPARE(result.notice.kind, EditorNotice::Kind::Status);
        QCOMPARE(result.notice.text, QStringLiteral("Claim '%1' saved").arg(expected));
        QVERIFY(f.editor.claim());
        ClaimView claim(*f.editor.claim());
        QCOMPARE(claim.name(), expected);
        QCOMPARE(claim.owner_id(), PatientView(patient).id());
        QCOMPARE(claim.data()[INSURED_ID].to_string(), QStringLiteral("123"));
        // One record more than before shows that a clash added a claim and did not replace the one
        // whose name was taken.
        QCOMPARE(int(f.db.get_records().size()), taken.size() + 1);
        QCOMPARE(int(f.saved_claims.size()), 1);
    }

    // No patient is opened here, so the editor still holds the blank form's patient. The steps
    // build on each other: a refused save and a cancelled one must leave the store empty before
    // the last one creates both patient and claim.
    void blank_form_needs_a_patient() {
        Fixture f;
        // Save as New without a box 2 name: a warning, nothing stored.
        f.editor.set_values(values({{INSURED_ID, "123"}}));
        EditorResult refused = f.editor.save_as_new();
        QVERIFY(!refused.ok);
        QCOMPARE(refused.notice.kind, EditorNotice::Kind::Warning);
        QCOMPARE(refused.notice.title, QStringLiteral("Patient Name Required"));
        QVERIFY(f.db.get_templates().empty());

        // Update on the blank form asks for the patient; a cancelled question does nothing.
        f.answers = {std::nullopt};
        // Cancelling is the user's own choice, so it fails with a notice of kind None, unlike the
        // refusal above, which has to explain itself with a warning.
        EditorResult cancelled = f.editor.update_record();
        QVERIFY(!cancelled.ok);
        QCOMPARE(cancelled.notice.kind, EditorNotice::Kind::None);
        QVERIFY(f.db.get_templates().empty());
        QVERIFY(f.db.get_records().empty());

        // The blanks around the typed name are dropped: the patient is stored as "New, Person".
        f.answers = {QStringLiteral("  New, Person  ")};
        EditorResult saved = f.editor.update_record();
        QVERIFY(saved.ok);
        // update_record() with no claim open gives a numbered name, "Claim 1", and does not use
        // the patient's name as save_as_new() does when box 2 is empty.
        QCOMPARE(saved.notice.text, QStringLiteral("Claim 'Claim 1' saved"));
        QCOMPARE(int(f.created_patients.size()), 1);
        QCOMPARE(PatientView(f.editor.patient()).name(), QStringLiteral("New, Person"));
        // The editor has moved from the blank form to the new patient, so the claim gets a real
        // owner id.
        QVERIFY(!is_blank_form_patient(f.editor.patient()));
        QCOMPARE(ClaimView(*f.editor.claim()).name(), QStringLiteral("Claim 1"));
        QCOMPARE(ClaimView(*f.editor.claim()).owner_id(), PatientView(f.editor.patient()).id());
    }

    // Follows one claim through update, deletion behind the editor's back and saving as a
    // template. Later steps depend on the claim the earlier ones left open.
    void update_and_template_write_the_open_claim() {
        Fixture f;
        Json patient = f.store_patient(QStringLiteral("Poe, Al"));
        f.editor.open(patient, std::nullopt);
        f.editor.set_values(values({{NAME_ID, "Poe, Al"}, {INSURED_ID, "1"}}));
        QVERIFY(f.editor.save_as_new().ok);
        // Kept as a copy because the editor's open claim is replaced further down, and the old id
        // is needed to delete the record and to prove that the new claim is another one.
        const QString id = ClaimView(*f.editor.claim()).id();

        // Update writes the same claim, not a copy.
        f.editor.set_value(INSURED_ID, QStringLiteral("2"));
        EditorResult updated = f.editor.update_record();
        QCOMPARE(updated.notice.kind, EditorNotice::Kind::Status);
        QCOMPARE(updated.notice.text, QStringLiteral("Claim 'Poe, Al' updated"));
        QCOMPARE(int(f.db.get_records().size()), 1);
        // Read back from the database by id, so this checks what was stored and not what the
        // editor holds.
        QCOMPARE(ClaimView(*f.db.get_record(id)).data()[INSURED_ID].to_string(), QStringLiteral("2"));
        QVERIFY(!f.editor.has_unsaved_changes());

        // The open claim deleted meanwhile: the values become a new numbered claim.
        f.db.delete_record(id);
        f.editor.set_value(INSURED_ID, QStringLiteral("3"));
        EditorResult again = f.editor.update_record();
        QVERIFY(again.ok);
        QCOMPARE(again.notice.text, QStringLiteral("The claim 'Poe, Al' is no longer in the records (it was deleted), "
                                                   "so the form was saved as a new claim 'Claim 1'."));
        QVERIFY(ClaimView(*f.editor.claim()).id() != id);

        // A template takes the name the user gives, proposed from the open claim.
        f.answers = {std::nullopt, QStringLiteral("Template - visit")};
        // The first answer cancels and the second gives a name. Both questions propose the same
        // text, which shows that the cancelled attempt left the open claim as it was.
        QVERIFY(!f.editor.save_as_template().ok);
        QVERIFY(f.editor.save_as_template().ok);
        QCOMPARE(f.questions, QStringList({"Save as Template | Template - Claim 1",
                                                  "Save as Template | Template - Claim 1"}));
        ClaimView tmpl(*f.editor.claim());
        QVERIFY(tmpl.is_template());
        QCOMPARE(tmpl.name(), QStringLiteral("Template - visit"));
        // The claim "Claim 1" and the template: templates are stored among the records, and saving
        // one adds a record without changing the claim it came from.
        QCOMPARE(int(f.db.get_records().size()), 2);
    }

    // A template name the patient already uses is asked about: overwrite that
    // template, give another name (proposed with a number), or cancel.
    void template_name_in_use_is_asked_about_data() {
        // The number is returned as the answer to the choice question, so 0 and 1 are positions in
        // its list of answers.
        QTest::addColumn<int>("choice");          // 0 overwrite, 1 another name, -1 cancel
        QTest::addColumn<QStringList>("names");   // the patient's stored template names afterwards
        QTest::addColumn<QString>("insured_in_visit");
        QTest::newRow("overwrite") << 0 << QStringList{"Visit"} << "new";
        QTest::newRow("another name") << 1 << QStringList{"Visit", "Visit (1)"} << "old";
        QTest::newRow("cancel") << -1 << QStringList{"Visit"} << "old";
    }
    // Gives the patient a template "Visit" holding "old", then saves the value "new" under the
    // same name. What "Visit" holds afterwards tells whether it was overwritten.
    void template_name_in_use_is_asked_about() {
        QFETCH(int, choice);
        QFETCH(QStringList, names);
        QFETCH(QString, insured_in_visit);
        Fixture f;
        Json patient = f.store_patient(QStringLiteral("Poe, Al"));
        Json other = f.store_patient(QStringLiteral("Roe, Bo"));
        f.editor.open(other, std::nullopt);
        f.answers = {QStringLiteral("Visit")};
        QVERIFY(f.editor.save_as_template().ok);  // another patient's "Visit" is no clash
        f.editor.open(patient, std::nullopt);
        f.editor.set_values(values({{INSURED_ID, "old"}}));
        f.answers = {QStringLiteral("Visit")};
        QVERIFY(f.editor.save_as_template().ok);

        QStringList asked;
        f.editor.ask_choice = [&](const ChoiceQuestion& q) {
            asked << q.title + " | " + q.answers.join(" / ");
            return choice;
        };
        f.editor.set_values(values({{INSURED_ID, "new"}}));
        f.questions.clear();
        // The blanks around " Visit " do not hide the clash. The second answer is there for the
        // "another name" row, where the editor asks again and proposes "Visit (1)".
        f.answers = {QStringLiteral(" Visit "), QStringLiteral("Visit (1)")};
        EditorResult result = f.editor.save_as_template();
        QCOMPARE(result.ok, choice >= 0);
        QCOMPARE(asked, QStringList{"Template Name in Use | &Overwrite / Save under &Another Name"});
        if (choice == 1) QCOMPARE(f.questions.last(), QString("Save as Template | Visit (1)"));

        QStringList stored;
        QString insured;
        // Limited to this patient's records; the other patient's "Visit" would otherwise appear in
        // the list and could supply the wrong insured id.
        for (const Json& claim : f.db.get_records(PatientView(patient).id())) {
            stored << ClaimView(claim).name();
            if (ClaimView(claim).name() == "Visit") insured = ClaimView(claim).data()[INSURED_ID].to_string();
        }
        QCOMPARE(stored, names);
        QCOMPARE(insured, insured_in_visit);
        if (choice == 0) QCOMPARE(ClaimView(*f.editor.claim()).name(), QString("Visit"));
    }

    // Runs both saving actions against a full disk, then saves once more with room again, to show
    // that the failures left neither a half-made claim nor lost values behind.
    void failed_write_is_reported_and_keeps_the_values() {
        Fixture f;
        Json patient = f.store_patient(QStringLiteral("Full, Disk"));
        f.editor.open(patient, std::nullopt);
        // Long enough that the claims file passes the full disk's 4 KB.
        const JsonObject typed = values({{NAME_ID, "Full, Disk"}, {INSURED_ID, QString(5000, QLatin1Char('1'))}});
        f.editor.set_values(typed);
        // Written while the disk still has room, so there is a draft that a failed save could
        // wrongly remove.
        f.editor.write_draft();
        // Both actions run on the same editor, one after the other. This works because a failed
        // save leaves no claim open, so the second starts from the same state as the first.
        for (auto save : {&ClaimEditor::save_as_new, &ClaimEditor::update_record}) {
            EditorResult result;
            {
                // The disk counts as full only until this block closes. The result is declared
                // outside it so that it can be checked afterwards.
                test_support::FullDisk full;
                result = (f.editor.*save)();
            }
            QVERIFY(!result.ok);
            QCOMPARE(result.notice.kind, EditorNotice::Kind::Error);
            QCOMPARE(result.notice.title, QStringLiteral("Save Error"));
            QVERIFY(result.notice.text.contains(QStringLiteral("The claim could not be written to disk.")));
        }
        QVERIFY(f.saved_claims.empty());
        QCOMPARE(f.editor.values(), typed);
        QVERIFY(f.editor.has_unsaved_changes());
        QVERIFY(QFile::exists(f.draft_file()));  // the draft stays until the claim is stored
        // Nothing was stored, so the next save stores the form once and says nothing of a deleted claim.
        QVERIFY(!f.editor.claim());
        // A kind of Status and a single record together show that the two failed attempts are not
        // counted as stored claims.
        EditorResult stored = f.editor.update_record();
        QVERIFY(stored.ok);
        QCOMPARE(stored.notice.kind, EditorNotice::Kind::Status);
        QCOMPARE(int(f.db.get_records().size()), 1);
    }

    void unsaved_check_and_draft() {
        Fixture f;
        Json patient = f.store_patient(QStringLiteral("Draft, Dan"));
        f.editor.open(patient, std::nullopt);
        f.editor.set_values(values({{NAME_ID, "Draft, Dan"}, {INSURED_ID, ""}}));
        // Takes the present values as the saved ones, so later edits are measured against an empty
        // insured id.
        f.editor.mark_saved_state();
        QVERIFY(!f.editor.has_unsaved_changes());
        QVERIFY(!f.editor.write_draft());  // nothing unsaved: no draft
        QVERIFY(!QFile::exists(f.draft_file()));

        f.editor.set_value(INSURED_ID, QStringLiteral("42"));
        QVERIFY(f.editor.has_unsaved_changes());
        QVERIFY(f.editor.write_draft());
        std::optional<FormDraft> draft = read_form_draft(f.draft_file());
        QVERIFY(draft);
        QCOMPARE(draft->patient_id, PatientView(patient).id());
        // No claim has been saved or opened yet, so the draft names the patient and leaves the
        // claim id empty.
        QCOMPARE(draft->claim_id, QString());
        QCOMPARE(draft->data, f.editor.values());
        QVERIFY(!f.editor.write_draft());  // nothing new since the last write

        // Typing back the saved value is no edit; the draft is removed on discard.
        f.editor.set_value(INSURED_ID, QString());
        QVERIFY(!f.editor.has_unsaved_changes());
        f.editor.discard_draft();
        QVERIFY(!QFile::exists(f.draft_file()));

        // With auto_save off nothing is written.
        f.settings.set(QStringLiteral("app"), QStringLiteral("auto_save"), Json(false));
        f.editor.set_value(INSURED_ID, QStringLiteral("43"));
        QVERIFY(!f.editor.write_draft());
        QVERIFY(!QFile::exists(f.draft_file()));

        // A draft left by an earlier run is removed only once adopted; a save removes it.
        f.settings.set(QStringLiteral("app"), QStringLiteral("auto_save"), Json(true));
        // Written to the file directly, so to this editor it is a draft it did not make.
        // discard_draft() must leave it alone, or a recoverable form would be lost before the user
        // had decided on it.
        FormDraft earlier;
        earlier.patient_id = PatientView(patient).id();
        earlier.data = f.editor.values();
        QVERIFY(write_form_draft(f.draft_file(), earlier));
        f.editor.discard_draft();
        QVERIFY(QFile::exists(f.draft_file()));
        // Makes the found draft the editor's own, which is what allows the save below to remove
        // it.
        f.editor.adopt_draft();
        QVERIFY(f.editor.save_as_new().ok);
        QVERIFY(!QFile::exists(f.draft_file()));
        QVERIFY(!f.editor.has_unsaved_changes());
    }
};

// Starts the tests with a core application and no GUI. The moc file is included below because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestClaimEditor)
#include "test_claim_editor.moc"
