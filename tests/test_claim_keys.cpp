/*
 * Checks how a claim's form data, stored under the ids of the form's input cells, is read under
 * logical keys such as "_21_dx_a" or "box21_e_icd". A test typically builds a small JsonObject of
 * live ids, asks claim_keys::value() for a logical key and compares the text, while the list
 * readers gather diagnosis and procedure codes from the same data. Other tests cover money split
 * over two cells, claims of an older form layout, and the functions that return an enlarged copy
 * of the data. The tests share only the id prefix and can run in any order.
 */
#include "billing/claim_keys.h"
#include "form/cms1500_fields.h"
#include "util/money.h"

#include <QtTest>

// The common start of the live ids. The row tables list only what follows it, so a suffix there is
// never a complete id. Being a QString, it can be joined to a literal with +.
static const QString P = "page1_0_";

// Slots ending in _data fill the table for the slot of the same name, which then runs once per
// row. Nothing is kept between rows.
class TestClaimKeys : public QObject {
    Q_OBJECT
private slots:
    // A logical key comes in two spellings, one starting with "_" and one with "box", and the rows
    // mix them on purpose. Some keys return the cell as it is, others only a part of it or a
    // rewritten form.
    void derived_from_live_ids_data() {
        QTest::addColumn<QString>("live_suffix");
        QTest::addColumn<QString>("live_value");
        QTest::addColumn<QString>("logical_key");
        QTest::addColumn<QString>("expected");
        QTest::newRow("name whole") << "2_patient_s_name_last_first_middle_initial" << "Doe, Jane A" << "_2_patient_name" << "Doe, Jane A";
        // The name is cut at the comma and the blanks around the part are dropped: " Doe , Jane A"
        // gives "Doe".
        QTest::newRow("last name") << "2_patient_s_name_last_first_middle_initial" << " Doe , Jane A" << "box2_patient_last_name" << "Doe";
        QTest::newRow("first name") << "2_patient_s_name_last_first_middle_initial" << "Doe, Jane A" << "box2_patient_first_name" << "Jane A";
        // Without a comma nothing can be taken as the first name, so the result is empty and not a
        // guess.
        QTest::newRow("no comma") << "2_patient_s_name_last_first_middle_initial" << "Cher" << "box2_patient_first_name" << "";
        QTest::newRow("tricare") << "1_tricare_champus" << "X" << "box1_tricare" << "X";
        QTest::newRow("feca short") << "1_feca_blk_lung" << "X" << "_1_feca" << "X";
        // The form keeps the parts of a date apart with runs of blanks; the reader puts slashes
        // between them, so 03, 24 and 26 become "03/24/26".
        QTest::newRow("calendar date") << "24a_3_dates_of_service_from_mm_dd_yy" << "   03     24     26" << "_24_3_a_dos_from" << "03/24/26";
        QTest::newRow("cpt") << "24d_2_procedures_services_or_supplies_cpt_hcpcs" << "99213" << "box24d_2_cpt_hcpcs" << "99213";
        QTest::newRow("modifier c") << "24d_1_procedures_services_or_supplies_modifier_box3" << "59" << "box24d_1_modifier_c" << "59";
        QTest::newRow("units") << "24g_4_days_or_units" << "2" << "box24g_4_units" << "2";
        QTest::newRow("pos") << "24b_1_place_of_service" << "11" << "_24_1_b_pos" << "11";
        QTest::newRow("npi") << "33a_npi" << "1234567893" << "_33a_billing_npi" << "1234567893";
        QTest::newRow("referring last") << "17_name_of_referring_provider_or_other_source" << "Smith, Ann" << "box17_referring_provider_last_name" << "Smith";
        QTest::newRow("billing") << "33_billing_provider_info_line1" << "Bayview FM" << "box33_billing_provider_name" << "Bayview FM";
    }
    void derived_from_live_ids() {
        QFETCH(QString, live_suffix);
        QFETCH(QString, live_value);
        QFETCH(QString, logical_key);
        QFETCH(QString, expected);
        // The claim holds this one cell and nothing else, so the value can only have been derived
        // from it.
        JsonObject data{{P + live_suffix, live_value}};
        QCOMPARE(claim_keys::value(data, logical_key), expected);
    }

    // An older claim keeps a diagnosis in two cells, the part before the point and the part after
    // it. The reader joins them and adds the point only when there is a second part.
    void diagnosis_halves_are_joined() {
        // Both cells of row 4 have ids ending in "line_4b"; they differ only in "21_4a" and
        // "21_4b" near the start. The ids are matched as spelled, so evening them out would lose
        // the first half of the code.
        JsonObject data{
            {P + "21_1a_diagnosis_or_nature_of_illness_or_injury_relate_items_1_2_3_or_4_to_item_24e_by_line_1a", "E11"},
            {P + "21_1b_diagnosis_or_nature_of_illness_or_injury_relate_items_1_2_3_or_4_to_item_24e_by_line_1b", "9"},
            {P + "21_2a_diagnosis_or_nature_of_illness_or_injury_relate_items_1_2_3_or_4_to_item_24e_by_line_2a", "I10"},
            {P + "21_4a_diagnosis_or_nature_of_illness_or_injury_relate_items_1_2_3_or_4_to_item_24e_by_line_4b", "M54"},
            {P + "21_4b_diagnosis_or_nature_of_illness_or_injury_relate_items_1_2_3_or_4_to_item_24e_by_line_4b", "50"},
        };
        // Rows 1 to 4 answer to the letters a to d: "E11" and "9" give "E11.9", while "I10" has no
        // second cell and stays without a point. Row 3 is missing, so c is empty.
        QCOMPARE(claim_keys::value(data, "_21_dx_a"), QString("E11.9"));
        QCOMPARE(claim_keys::value(data, "box21_b_icd"), QString("I10"));
        QCOMPARE(claim_keys::value(data, "_21_dx_c"), QString());
        QCOMPARE(claim_keys::value(data, "box21_d_icd"), QString("M54.50"));
        QCOMPARE(claim_keys::value(data, "_21_dx_e"), QString());
        // Empty rows are skipped and the others keep their order, so D follows B directly in the
        // list.
        QCOMPARE(claim_keys::diagnosis_codes(data), QStringList({"E11.9", "I10", "M54.50"}));
        // The catalogue's ids split a code the same way; row e has no second cell.
        JsonObject catalogue{{"_21_dx_a", "E11"}, {"_21_dx_a2", "9"}, {"_21_dx_b2", ""}, {"_21_dx_b", "I10"}, {"_21_dx_e", "Z23"}};
        // "I10" stays whole although its second cell exists, because that cell is empty. It is
        // also listed before the first cell, so the result does not depend on the order of
        // entries.
        QCOMPARE(claim_keys::diagnosis_codes(catalogue), QStringList({"E11.9", "I10", "Z23"}));
    }

    // The joined amount has a point and two cent digits, and no thousands comma. A single cent
    // digit means that many cents: "1,250" and "5" give "1250.05", not "1250.50".
    void dollars_and_cents_are_joined() {
        QCOMPARE(claim_keys::value(JsonObject{{P + "28_total_charges_dollars", "1,250"}, {P + "28_total_charges_cents", "5"}}, "box28_total_charge"), QString("1250.05"));
        QCOMPARE(claim_keys::value(JsonObject{{P + "24f_1_charges_dollars", "75"}}, "box24f_1_charges"), QString("75.00"));
        // Cents without dollars count as less than one dollar, so the missing part is read as 0.
        QCOMPARE(claim_keys::value(JsonObject{{P + "24f_1_charges_cents", "50"}}, "_24_1_f_charges"), QString("0.50"));
        // With neither cell filled the amount is empty and not "0.00", so a blank box can be told
        // from a charge of zero.
        QCOMPARE(claim_keys::value(JsonObject{}, "_28_total_charges"), QString());
        // The dollars cell already holds a whole amount, so no second ".00" is added.
        QCOMPARE(claim_keys::value(JsonObject{{P + "28_total_charges_dollars", "125.00"}}, "box28_total_charge"), QString("125.00"));
    }

    // One reader for every amount kept in a dollars and a cents cell, however it was typed.
    void money_cells_read_as_one_amount_data() {
        // The joined text is there even for input that is no amount; the last column says whether
        // Money accepts the same two cells.
        QTest::addColumn<QString>("dollars");
        QTest::addColumn<QString>("cents");
        QTest::addColumn<QString>("joined");
        QTest::addColumn<bool>("reads");
        // The cents cell adds nothing when the dollars cell already has its own cents: "125.50"
        // with "00" stays "125.50".
        QTest::newRow("whole amount in the dollars cell, cents 00") << "125.50" << "00" << "125.50" << true;
        QTest::newRow("whole amount in the dollars cell, no cents") << "125.50" << "" << "125.50" << true;
        QTest::newRow("cells as the form keeps them") << "125" << "50" << "125.50" << true;
        QTest::newRow("one cent digit is cents") << "3" << "5" << "3.05" << true;
        QTest::newRow("thousands comma and dollar sign") << "$1,220" << "" << "1220.00" << true;
        // A point with no digits after it does not count as cents, so the cents cell still
        // supplies them: "45." and "25" give "45.25".
        QTest::newRow("point with nothing after it") << "45." << "25" << "45.25" << true;
        QTest::newRow("cents alone") << "" << "75" << "0.75" << true;
        // Text that is no number is still joined, so the user's typing stays visible, but Money
        // refuses it and no wrong amount enters a sum.
        QTest::newRow("not an amount stays as typed") << "12a" << "00" << "12a.00" << false;
        // "505" is neither rounded nor cut to two digits; the joined text shows it as typed and
        // Money gives no value.
        QTest::newRow("three cent digits are no cents") << "1" << "505" << "1.505" << false;
    }
    // Puts the same cells through the text join and through Money, so that what is shown and what
    // is calculated cannot drift apart.
    void money_cells_read_as_one_amount() {
        QFETCH(QString, dollars);
        QFETCH(QString, cents);
        QFETCH(QString, joined);
        QCOMPARE(claim_keys::join_dollars_cents(dollars, cents), joined);
        const std::optional<Money> amount = Money::from_cells(dollars, cents);
        // Compares with the "reads" column of the current row.
        QTEST(amount.has_value(), "reads");
    }

    // The 02/12 inputs give the agreed keys; claims of the earlier layout give the same keys.
    void keys_of_the_0212_inputs_data() {
        QTest::addColumn<QString>("live_suffix");
        QTest::addColumn<QString>("live_value");
        QTest::addColumn<QString>("logical_key");
        QTest::addColumn<QString>("expected");
        QTest::newRow("icd indicator") << "21_icd_indicator" << "9" << "_21_icd_indicator" << "9";
        QTest::newRow("diagnosis L") << "21_diagnosis_l" << "Z23" << "_21_dx_l" << "Z23";
        QTest::newRow("diagnosis E alias") << "21_diagnosis_e" << "R05.9" << "box21_e_icd" << "R05.9";
        QTest::newRow("14 qualifier") << "14_qualifier" << "431" << "_14_qualifier" << "431";
        QTest::newRow("15 qualifier") << "15_qualifier" << "439" << "_15_qualifier" << "439";
        // The qualifier is returned in capitals however it was typed: "dk" is read as "DK".
        QTest::newRow("17 qualifier upper case") << "17_qualifier" << "dk" << "_17_qualifier" << "DK";
        QTest::newRow("11b qualifier") << "11b_qualifier" << "Y4" << "_11b_qualifier" << "Y4";
        QTest::newRow("11b other claim id") << "11b_other_claim_id" << "ABC123" << "_11b_other_claim_id" << "ABC123";
        QTest::newRow("32b qualifier") << "32b_qualifier" << "G2" << "_32b_qualifier" << "G2";
        QTest::newRow("32b id") << "32b_other_id_number" << "A12345" << "_32b_id" << "A12345";
        // The second 33b cell is read here under the taxonomy key. The test of older claims reads
        // a 33b number under "_33b_id" as well.
        QTest::newRow("33b id is the taxonomy") << "33b_2_other_id_number" << "207Q00000X" << "_33b_taxonomy" << "207Q00000X";
        QTest::newRow("supplemental line 3") << "service_line_3" << "N412345678901 UN1" << "_24_3_supplemental" << "N412345678901 UN1";
    }
    void keys_of_the_0212_inputs() {
        QFETCH(QString, live_suffix);
        QFETCH(QString, live_value);
        QFETCH(QString, logical_key);
        QFETCH(QString, expected);
        QCOMPARE(claim_keys::value(JsonObject{{P + live_suffix, live_value}}, logical_key), expected);
        // The way back from a logical key must also lead to an input cell, recognised by the
        // common prefix.
        QVERIFY(claim_keys::live_id(logical_key).startsWith(P));
    }

    // A claims file written before the 02/12 form: the split box 21 cells are A to D,
    // the qualifiers come out of the cells that held them, the older boxes are named.
    void older_claims_read_in_the_0212_boxes() {
        // The source folder is a macro set at build time and joined to the path as a literal, so
        // the file is found whatever folder the test is started from.
        QFile file(QStringLiteral(TESSALY_SOURCE_DIR "/tests/data/older_form/claims.json"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        JsonParseResult parsed = parse_json(file.readAll());
        QVERIFY(parsed.ok);
        // Only the first claim in the file is used. front() needs at least one entry, so the data
        // file must not become an empty array.
        const JsonObject data = parsed.value.array().front()["data"].object();
        // The four rows of split cells come out in the order A to D, already joined with their
        // points.
        QCOMPARE(claim_keys::diagnosis_codes(data), QStringList({"E11.9", "I10", "M54.50", "J45.909"}));
        QCOMPARE(claim_keys::value(data, "_21_dx_d"), QString("J45.909"));
        QCOMPARE(claim_keys::value(data, "_21_icd_indicator"), QString("0"));
        QCOMPARE(claim_keys::value(data, "_17_qualifier"), QString("DN"));  // typed in 17a's qualifier cell
        QCOMPARE(claim_keys::value(data, "_33b_qualifier"), QString("ZZ"));
        QCOMPARE(claim_keys::value(data, "_33b_id"), QString("207Q00000X"));
        QCOMPARE(claim_keys::value(data, "_11b_other_claim_id"), QString());  // 11b held the employer
        QCOMPARE(claim_keys::value(data, "box28_total_charge"), QString("598.50"));
        // Names the boxes this claim filled that have no place or another meaning in the newer
        // layout, for example 11b, which held an employer. The order of the list is part of the
        // check.
        QCOMPARE(older_form_boxes(data), QStringList({"8. Patient Status", "9b. Other Insured's Date of Birth and Sex",
                                                      "9c. Employer's Name or School Name",
                                                      "11b. Employer's Name or School Name", "30. Balance Due"}));
        // The 02/12 inputs of such a claim are filled; everything it held stays.
        const JsonObject upgraded = claim_keys::upgraded_form_data(data);
        // The upgrade writes the joined code into one input, where the older layout had two cells
        // for it.
        QCOMPARE(upgraded.value(P + "21_diagnosis_c").to_string(), QString("M54.50"));
        QCOMPARE(upgraded.value(P + "33b_qualifier").to_string(), QString("ZZ"));
        QCOMPARE(upgraded.value(P + "33b_2_other_id_number").to_string(), QString("207Q00000X"));
        QCOMPARE(upgraded.value(P + "17_qualifier").to_string(), QString("DN"));
        // The qualifier typed in this cell has moved to the box 17 qualifier input, so the cell is
        // left empty and the value does not appear twice.
        QCOMPARE(upgraded.value(P + "17a_name_of_referring_provider_or_other_source").to_string(), QString());
        // Goes through the older data and not the upgraded one, so an entry that got lost is
        // noticed. The two cells left out are the ones whose contents the upgrade splits or moves.
        for (const auto& [key, value] : data)
            if (key != P + "33b_2_other_id_number" && key != P + "17a_name_of_referring_provider_or_other_source")
                QCOMPARE(upgraded.value(key).display_text(), value.display_text());
        // Once saved with the 02/12 inputs, an emptied diagnosis stays empty.
        JsonObject saved = upgraded;
        // The older split cells are still in the data, because the upgrade keeps them. If they
        // were read whenever the new input is empty, the deleted "E11.9" would come back.
        saved.set(P + "21_diagnosis_a", "");
        QCOMPARE(claim_keys::value(saved, "_21_dx_a"), QString());
    }

    // A qualifier typed in front of the name is taken off before the name is split: "DN SMITH,
    // JOHN A" gives "DN", "SMITH" and "JOHN A".
    void referring_name_typed_with_its_qualifier() {
        const JsonObject data{{P + "17_name_of_referring_provider_or_other_source", "DN SMITH, JOHN A"}};
        QCOMPARE(claim_keys::value(data, "_17_qualifier"), QString("DN"));
        QCOMPARE(claim_keys::value(data, "box17_referring_provider_last_name"), QString("SMITH"));
        QCOMPARE(claim_keys::value(data, "box17_referring_provider_first_name"), QString("JOHN A"));
        // Also on a claim with the 02/12 qualifier input, left empty.
        const JsonObject typed{{P + "17_qualifier", ""}, {P + "17_name_of_referring_provider_or_other_source", "DK JOHN A SMITH MD"}};
        QCOMPARE(claim_keys::value(typed, "_17_qualifier"), QString("DK"));
        // A filled qualifier input wins over the one typed with the name, so the result is "DQ"
        // and not "DK".
        QCOMPARE(claim_keys::value(JsonObject{{P + "17_qualifier", "DQ"}, {P + "17_name_of_referring_provider_or_other_source", "DK X"}},
                                   "_17_qualifier"),
                 QString("DQ"));
        // A name that only starts with the same letters keeps them.
        QCOMPARE(claim_keys::value(JsonObject{{P + "17_name_of_referring_provider_or_other_source", "DNA LAB, X"}},
                                   "box17_referring_provider_last_name"),
                 QString("DNA LAB"));
    }

    // An entry stored under the logical key itself comes first and is returned as typed, dollar
    // sign included. Once it is empty the value is built from the form's cells again, here "100"
    // as "100.00".
    void own_entry_wins_unless_empty() {
        JsonObject data{{"box28_total_charge", "$300.00"}, {P + "28_total_charges_dollars", "100"}};
        QCOMPARE(claim_keys::value(data, "box28_total_charge"), QString("$300.00"));
        data.set("box28_total_charge", "");
        QCOMPARE(claim_keys::value(data, "box28_total_charge"), QString("100.00"));
        QCOMPARE(claim_keys::value(JsonObject{{"box21_e_icd", "Z00.00"}}, "box21_e_icd"), QString("Z00.00"));
        // The two spellings of the keys can be mixed in one claim; the list still follows the box
        // letters, e before f.
        QCOMPARE(claim_keys::diagnosis_codes(JsonObject{{"box21_e_icd", "Z00.00"}, {"_21_dx_f", "R51"}}), QStringList({"Z00.00", "R51"}));
    }

    // The payer billed comes from the carrier header when it names one, else from the mailing lines.
    void carrier_block_read_from_header_or_mailing_lines_data() {
        QTest::addColumn<QStringList>("cells");  // suffix=value
        QTest::addColumn<QStringList>("expected");  // name, street, city line
        // The header names a carrier, so the old name in the mailing lines is ignored.
        QTest::newRow("header") << QStringList{"header_carrier_name=Prairie Health", "header_carrier_address=PO Box 9",
                                               "header_carrier_city_state_zip=Peoria IL 61601", "34_mailing_address_1=Old Name"}
                                << QStringList{"Prairie Health", "PO Box 9", "Peoria IL 61601"};
        // The first line is the name and the last one the city line, with the street between them.
        // The blank after "Prairie Health" is dropped.
        QTest::newRow("three mailing lines") << QStringList{"34_mailing_address_1=Prairie Health ", "34_mailing_address_2=PO Box 9",
                                                            "34_mailing_address_3=Peoria IL 61601"}
                                             << QStringList{"Prairie Health", "PO Box 9", "Peoria IL 61601"};
        // With four lines the city is still the last one, so the second and third are joined with
        // a blank to form the street.
        QTest::newRow("four mailing lines") << QStringList{"34_mailing_address_1=Prairie Health", "34_mailing_address_2=Claims Dept",
                                                           "34_mailing_address_3=PO Box 9", "34_mailing_address_4=Peoria IL 61601"}
                                            << QStringList{"Prairie Health", "Claims Dept PO Box 9", "Peoria IL 61601"};
        // A header name of blanks counts as empty, and then the whole header is passed over: "PO
        // Box 1" does not become the street beside a name from another source. A single mailing
        // line gives just the name.
        QTest::newRow("empty header falls back") << QStringList{"header_carrier_name= ", "header_carrier_address=PO Box 1",
                                                                "34_mailing_address_1=Prairie Health"}
                                                 << QStringList{"Prairie Health", "", ""};
        QTest::newRow("none") << QStringList{} << QStringList{"", "", ""};
    }
    void carrier_block_read_from_header_or_mailing_lines() {
        QFETCH(QStringList, cells);
        QFETCH(QStringList, expected);
        JsonObject data;
        // The suffix ends at the first "=" and everything after it is the value, so a value may
        // itself contain that sign.
        for (const QString& cell : cells) data.set(P + cell.section('=', 0, 0), cell.section('=', 1));
        QCOMPARE(QStringList({claim_keys::value(data, "_carrier_name"), claim_keys::value(data, "_carrier_address"),
                              claim_keys::value(data, "_carrier_city_state_zip")}),
                 expected);
    }

    // resolved() returns a copy with the logical keys added, leaving entries it does not know,
    // such as "custom", in place.
    void resolved_adds_bound_keys_and_keeps_the_rest() {
        JsonObject data{{P + "24d_1_procedures_services_or_supplies_cpt_hcpcs", "99214"}, {"custom", "kept"}};
        JsonObject r = claim_keys::resolved(data);
        QCOMPARE(r.value("custom").to_string(), QString("kept"));
        // The one cell appears under both spellings of its key, so a reader of the result may use
        // either.
        QCOMPARE(r.value("_24_1_d_cpt").to_string(), QString("99214"));
        QCOMPARE(r.value("box24d_1_cpt_hcpcs").to_string(), QString("99214"));
        QVERIFY(!r.contains("_24_2_d_cpt"));
        // Works on the claim's own data; it does not need a resolved copy first.
        QCOMPARE(claim_keys::procedure_codes(data), QStringList({"99214"}));
    }
};

// No widgets or display are needed, so the tests run on a core application. The moc output is
// included below because the test class is declared in this source file.
QTEST_GUILESS_MAIN(TestClaimKeys)
#include "test_claim_keys.moc"
