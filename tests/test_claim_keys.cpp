/*
 * Checks how claim_keys reads a form's values under logical keys. A test fills a JsonObject with
 * entries named by live field ids, then asks value() for one key, or diagnosis_codes(),
 * procedure_codes() and resolved() for collected results. The key's own entry comes first; if it
 * is missing or empty, the value is put together from the live fields, with names split, halves of
 * codes joined and dollars and cents combined. The tests share nothing but the id prefix and can
 * run in any order.
 */
#include "billing/claim_keys.h"

#include <QtTest>

static const QString P = "page1_0_";

class TestClaimKeys : public QObject {
    Q_OBJECT
private slots:
    // A name is split at its comma and trimmed, so " Doe , Jane A" gives the last name "Doe",
    // while "Cher" has no comma and so no first name. The runs of blanks in the date become
    // slashes: "03/24/26".
    void derived_from_live_ids_data() {
        QTest::addColumn<QString>("live_suffix");
        QTest::addColumn<QString>("live_value");
        QTest::addColumn<QString>("logical_key");
        QTest::addColumn<QString>("expected");
        QTest::newRow("name whole") << "2_patient_s_name_last_first_middle_initial" << "Doe, Jane A" << "_2_patient_name" << "Doe, Jane A";
        QTest::newRow("last name") << "2_patient_s_name_last_first_middle_initial" << " Doe , Jane A" << "box2_patient_last_name" << "Doe";
        QTest::newRow("first name") << "2_patient_s_name_last_first_middle_initial" << "Doe, Jane A" << "box2_patient_first_name" << "Jane A";
        QTest::newRow("no comma") << "2_patient_s_name_last_first_middle_initial" << "Cher" << "box2_patient_first_name" << "";
        QTest::newRow("tricare") << "1_tricare_champus" << "X" << "box1_tricare" << "X";
        QTest::newRow("feca short") << "1_feca_blk_lung" << "X" << "_1_feca" << "X";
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
        JsonObject data{{P + live_suffix, live_value}};
        QCOMPARE(claim_keys::value(data, logical_key), expected);
    }

    void diagnosis_halves_are_joined() {
        JsonObject data{
            {P + "21_1a_diagnosis_or_nature_of_illness_or_injury_relate_items_1_2_3_or_4_to_item_24e_by_line_1a", "E11"},
            {P + "21_1b_diagnosis_or_nature_of_illness_or_injury_relate_items_1_2_3_or_4_to_item_24e_by_line_1b", "9"},
            {P + "21_2a_diagnosis_or_nature_of_illness_or_injury_relate_items_1_2_3_or_4_to_item_24e_by_line_2a", "I10"},
            {P + "21_4a_diagnosis_or_nature_of_illness_or_injury_relate_items_1_2_3_or_4_to_item_24e_by_line_4b", "M54"},
            {P + "21_4b_diagnosis_or_nature_of_illness_or_injury_relate_items_1_2_3_or_4_to_item_24e_by_line_4b", "50"},
        };
        QCOMPARE(claim_keys::value(data, "_21_dx_a"), QString("E11.9"));
        QCOMPARE(claim_keys::value(data, "box21_b_icd"), QString("I10"));
        QCOMPARE(claim_keys::value(data, "_21_dx_c"), QString());
        QCOMPARE(claim_keys::value(data, "box21_d_icd"), QString("M54.50"));
        QCOMPARE(claim_keys::value(data, "_21_dx_e"), QString());
        QCOMPARE(claim_keys::diagnosis_codes(data), QStringList({"E11.9", "I10", "M54.50"}));
        // The catalogue's ids split a code the same way; row e has no second cell.
        JsonObject catalogue{{"_21_dx_a", "E11"}, {"_21_dx_a2", "9"}, {"_21_dx_b2", ""}, {"_21_dx_b", "I10"}, {"_21_dx_e", "Z23"}};
        // Row b has an empty second cell, so its code is "I10" without a trailing point.
        QCOMPARE(claim_keys::diagnosis_codes(catalogue), QStringList({"E11.9", "I10", "Z23"}));
    }

    void dollars_and_cents_are_joined() {
        // Cents are padded on the left, so "5" is 05, and the thousands comma stays. A missing
        // half counts as zero ("75.00", "0.50"), two missing halves give an empty string and not
        // 0.00, and dollars that already hold a decimal point get no second one.
        QCOMPARE(claim_keys::value(JsonObject{{P + "28_total_charges_dollars", "1,250"}, {P + "28_total_charges_cents", "5"}}, "box28_total_charge"), QString("1,250.05"));
        QCOMPARE(claim_keys::value(JsonObject{{P + "24f_1_charges_dollars", "75"}}, "box24f_1_charges"), QString("75.00"));
        QCOMPARE(claim_keys::value(JsonObject{{P + "24f_1_charges_cents", "50"}}, "_24_1_f_charges"), QString("0.50"));
        QCOMPARE(claim_keys::value(JsonObject{}, "_28_total_charges"), QString());
        QCOMPARE(claim_keys::value(JsonObject{{P + "28_total_charges_dollars", "125.00"}}, "box28_total_charge"), QString("125.00"));
    }

    void own_entry_wins_unless_empty() {
        JsonObject data{{"box28_total_charge", "$300.00"}, {P + "28_total_charges_dollars", "100"}};
        // An own entry is returned as written, dollar sign included. Once emptied it no longer
        // counts, and the dollars field takes over as "100.00".
        QCOMPARE(claim_keys::value(data, "box28_total_charge"), QString("$300.00"));
        data.set("box28_total_charge", "");
        QCOMPARE(claim_keys::value(data, "box28_total_charge"), QString("100.00"));
        QCOMPARE(claim_keys::value(JsonObject{{"box21_e_icd", "Z00.00"}}, "box21_e_icd"), QString("Z00.00"));
        QCOMPARE(claim_keys::diagnosis_codes(JsonObject{{"box21_e_icd", "Z00.00"}, {"_21_dx_f", "R51"}}), QStringList({"Z00.00", "R51"}));
    }

    void resolved_adds_bound_keys_and_keeps_the_rest() {
        JsonObject data{{P + "24d_1_procedures_services_or_supplies_cpt_hcpcs", "99214"}, {"custom", "kept"}};
        JsonObject r = claim_keys::resolved(data);
        QCOMPARE(r.value("custom").to_string(), QString("kept"));
        QCOMPARE(r.value("_24_1_d_cpt").to_string(), QString("99214"));
        QCOMPARE(r.value("box24d_1_cpt_hcpcs").to_string(), QString("99214"));
        QVERIFY(!r.contains("_24_2_d_cpt"));
        QCOMPARE(claim_keys::procedure_codes(data), QStringList({"99214"}));
    }
};

QTEST_GUILESS_MAIN(TestClaimKeys)
#include "test_claim_keys.moc"
