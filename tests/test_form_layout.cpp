// The form editor's pure rules: widget kind and place per field, skipped and
// fixed fields, the Tab order over field ids, the calendar's spacing and
// preselection, and the saving rules (box 2 name, next free claim name).
#include "form/cms1500_fields.h"
#include "form/form_data.h"
#include "form/form_layout.h"

#include <QtTest>

// Checks the form editor's rules as plain function calls, with no widget created. Field records go
// through field_widget_layout or form_widget_layouts, which turn form points into scene rectangles
// and drop, replace or append fields; the resulting ids then feed tab_order. The date tests cover
// both directions: writing a picked date with the spacing of its box, and reading typed text back.
// The remaining tests cover claim names, checkbox groups and diagnosis cells. The two enums are
// declared as metatypes because QTest keeps column values in QVariant.
Q_DECLARE_METATYPE(FieldWidgetKind)
Q_DECLARE_METATYPE(FieldTextAlignment)

namespace {

// Builds a record with just the members the layout tests set; the rest keep their defaults.
// Position and size are in form points, not scene units.
FieldDefinition field(const QString& id, const QString& type, int x, int y, int w, int h) {
    FieldDefinition f;
    f.id = id;
    f.type = type;
    f.x = x; f.y = y; f.width = w; f.height = h;
    return f;
}

// Turns the shipped widget table into field records, runs them through form_widget_layouts and
// returns the resulting ids. The order is that of creation, with the fixed fields at the end, and
// not the Tab order. Both whole-form tests start from this list.
std::vector<QString> shipped_ids_in_creation_order() {
    std::vector<FieldDefinition> fields;
    for (const FormWidgetRow& row : shipped_form_widgets()) {
        // Left out before the layout step; is_skipped_field also answers true for the payer
        // address id tested in skipped_fields_data.
        if (QString::fromLatin1(row.id_suffix).contains(QLatin1String("mailing_address"))) continue;
        fields.push_back(field(shipped_field_id(row), row.kind == FieldKind::Checkbox ? "checkbox" : "text_field",
                               row.x, row.y, row.width, row.height));
    }
    std::vector<QString> ids;
    for (const FieldWidgetLayout& l : form_widget_layouts(fields)) ids.push_back(l.id);
    return ids;
}

}  // namespace

class TestFormLayout : public QObject {
    Q_OBJECT
private slots:
    // Each row pairs a rectangle in form points with the expected scene rectangle at 2.5 units per
    // point, plus the corrections some boxes get. An empty completer means that the field has
    // none.
    void widget_layout_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QRect>("points");
        QTest::addColumn<FieldWidgetKind>("kind");
        QTest::addColumn<QRectF>("scene");
        QTest::addColumn<FieldTextAlignment>("alignment");
        QTest::addColumn<bool>("calendar");
        QTest::addColumn<QString>("completer");
        using K = FieldWidgetKind;
        using A = FieldTextAlignment;
        QTest::newRow("checkbox at 2.5 units per point") << "page1_0_1_medicare" << "checkbox" << QRect(18, 108, 10, 10)
            << K::Checkbox << QRectF(45, 270, 25, 25) << A::Default << false << "";
        // 67 * 2.5 = 167.5 and 107 * 2.5 = 267.5: positions are not rounded.
        QTest::newRow("odd points keep their half unit") << "page1_0_1_medicaid" << "checkbox" << QRect(67, 107, 10, 10)
            << K::Checkbox << QRectF(167.5, 267.5, 25, 25) << A::Default << false << "";
        QTest::newRow("money dollars") << "page1_0_24f_1_charges_dollars" << "text_field" << QRect(372, 538, 40, 12)
            << K::MoneyDollars << QRectF(930, 1345, 100, 30) << A::RightCentre << false << "";
        QTest::newRow("money cents") << "page1_0_24f_1_charges_cents" << "text_field" << QRect(415, 538, 16, 12)
            << K::MoneyCents << QRectF(1037.5, 1345, 40, 30) << A::LeftCentre << false << "";
        // The width 61 * 2.5 = 152.5 becomes 152 and the height 15 * 2.5 = 37.5 becomes 37, while
        // y keeps its half unit at 1097.5.
        QTest::newRow("sizes are cut to whole units") << "page1_0_20_outside_lab_charges_cents" << "text_field"
            << QRect(522, 439, 61, 15) << K::MoneyCents << QRectF(1305, 1097.5, 152, 37) << A::LeftCentre << false << "";
        // Plain scaling would give x 205 and width 150. This date is moved 10 units left and made
        // 20 wider, which gives 195 and 170.
        QTest::newRow("24A to date of line 1: wider, shifted left") << "page1_0_24a_1_dates_of_service_to_mm_dd_yy"
            << "text_field" << QRect(82, 538, 60, 12) << K::ServiceDate << QRectF(195, 1345, 170, 30) << A::Default << true << "";
        // 68 * 2.5 = 170, plus 25 gives 195. The left edge stays at 400 * 2.5 = 1000, so the extra
        // width goes to the right.
        QTest::newRow("box 18 date: 25 wider") << "page1_0_18_hospitalizaion_dates_related_to_current_services_from_mm_dd_yy"
            << "text_field" << QRect(400, 420, 68, 11) << K::Plain << QRectF(1000, 1050, 195, 27) << A::Default << true << "";
        // 62 * 2.5 = 155, plus 15 gives 170; x is not shifted.
        QTest::newRow("box 16 date: 15 wider") << "page1_0_16_dates_parient_unable_to_work_in_current_occupation_to_mm_dd_yy"
            << "text_field" << QRect(502, 397, 62, 10) << K::Plain << QRectF(1255, 992.5, 170, 25) << A::Default << true << "";
        // 131 * 2.5 = 327.5, plus 2 gives 329.5. The width is plain scaling, 72 * 2.5 = 180.
        QTest::newRow("box 3 birth date: 2 lower, calendar") << "page1_0_3_patients_birth_date_mm_dd_ccyy" << "text_field"
            << QRect(232, 131, 72, 11) << K::Plain << QRectF(580, 329.5, 180, 27) << A::Default << true << "";
        // Scaling alone: 65 * 2.5 = 162.5, cut to 162. Opening the calendar does not by itself
        // bring extra width.
        QTest::newRow("box 14 date has the calendar")
            << "page1_0_14_first_date_of_current_illness_symptom_or_injury_accident_or_pregnancy_lmp_mm_dd_yy" << "text_field"
            << QRect(28, 397, 65, 11) << K::Plain << QRectF(70, 992.5, 162, 27) << A::Default << true << "";
        // The signature dates are read and rewritten like every other date.
        QTest::newRow("box 31 date has the calendar") << "page1_0_31_date" << "text_field" << QRect(125, 732, 45, 15)
            << K::Plain << QRectF(312.5, 1830, 112, 37) << A::Default << true << "";
        QTest::newRow("box 12 date has the calendar") << "page1_0_12_patients_or_authorized_persons_signature_i_authorize_date"
            << "text_field" << QRect(274, 366, 53, 14) << K::Plain << QRectF(685, 915, 132, 35) << A::Default << true << "";
        QTest::newRow("phone area centred") << "page1_0_5_patients_phone_area_code" << "text_field" << QRect(120, 203, 21, 13)
            << K::Plain << QRectF(300, 507.5, 52, 32) << A::Centre << false << "";
        QTest::newRow("box 33 phone area centred") << "page1_0_33_billing_provider_phone_area_code" << "text_field"
            << QRect(485, 694, 22, 12) << K::Plain << QRectF(1212.5, 1735, 55, 30) << A::Centre << false << "";
        QTest::newRow("box 10 place centred") << "page1_0_10_place_state" << "text_field" << QRect(332, 274, 20, 12)
            << K::Plain << QRectF(830, 685, 50, 30) << A::Centre << false << "";
        QTest::newRow("24B centred") << "page1_0_24b_1_place_of_service" << "text_field" << QRect(144, 538, 21, 12)
            << K::Plain << QRectF(360, 1345, 52, 30) << A::Centre << false << "";
        QTest::newRow("24D CPT centred with CPT completer") << "page1_0_24d_2_procedures_services_or_supplies_cpt_hcpcs"
            << "text_field" << QRect(192, 562, 48, 12) << K::Plain << QRectF(480, 1405, 120, 30) << A::Centre << false << "CPT";
        // Centring belongs to certain columns of box 24, not to the whole service line.
        QTest::newRow("24J not centred") << "page1_0_24j_1_provider_id_rendering_npi" << "text_field" << QRect(498, 540, 84, 10)
            << K::Plain << QRectF(1245, 1350, 210, 25) << A::Default << false << "";
        // Box 21: one input per diagnosis, each with the ICD-10 completer; the indicator is centred.
        QTest::newRow("box 21 diagnosis with ICD-10 completer") << "page1_0_21_diagnosis_a" << "text_field" << QRect(36, 466, 50, 11)
            << K::Plain << QRectF(90, 1165, 125, 27) << A::Default << false << "ICD10";
        QTest::newRow("box 21 diagnosis L") << "page1_0_21_diagnosis_l" << "text_field" << QRect(317, 490, 50, 11)
            << K::Plain << QRectF(792.5, 1225, 125, 27) << A::Default << false << "ICD10";
        // The indicator shares the box 21 prefix with the diagnoses, so the prefix alone must not
        // be enough to attach the ICD-10 completer.
        QTest::newRow("box 21 ICD indicator centred, no completer") << "page1_0_21_icd_indicator" << "text_field"
            << QRect(317, 456, 12, 9) << K::Plain << QRectF(792.5, 1140, 30, 22) << A::Centre << false << "";
        QTest::newRow("qualifier centred") << "page1_0_17_qualifier" << "text_field" << QRect(22, 418, 18, 11)
            << K::Plain << QRectF(55, 1045, 45, 27) << A::Centre << false << "";
        // Ids without the "page1_0_" prefix must be recognised too.
        QTest::newRow("catalogue box 21 id gets the ICD-10 completer") << "_21_dx_a" << "text_field" << QRect(31, 463, 24, 15)
            << K::Plain << QRectF(77.5, 1157.5, 60, 37) << A::Default << false << "ICD10";
        QTest::newRow("ids compare in lower case") << "PAGE1_0_24F_1_CHARGES_DOLLARS" << "text_field" << QRect(372, 538, 40, 12)
            << K::MoneyDollars << QRectF(930, 1345, 100, 30) << A::RightCentre << false << "";
        // An empty type must not stop the layout; the field is laid out as plain text.
        QTest::newRow("no type counts as text") << "page1_0_19_reserved_for_local_use" << "" << QRect(22, 439, 341, 15)
            << K::Plain << QRectF(55, 1097.5, 852, 37) << A::Default << false << "";
    }
    // Lays out a single field. QTEST compares each result with the column of the given name in the
    // current row.
    void widget_layout() {
        QFETCH(QString, id);
        QFETCH(QString, type);
        QFETCH(QRect, points);
        FieldWidgetLayout layout = field_widget_layout(field(id, type, points.x(), points.y(), points.width(), points.height()));
        QTEST(layout.kind, "kind");
        QTEST(layout.scene_rect, "scene");
        QTEST(layout.alignment, "alignment");
        QTEST(layout.opens_calendar, "calendar");
        QTEST(layout.completer, "completer");
        // The id comes back as given. For the upper-case row this means that lower case is used
        // for comparing and never written into the layout.
        QCOMPARE(layout.id, id);
    }

    // A height of 10 points is 25 scene units and gives 17 px. At 4 points, or 10 units, the same
    // proportion would give under 7 px, but the result is 8, so small boxes keep a larger font.
    void checkbox_font_follows_the_height() {
        QCOMPARE(field_widget_layout(field("page1_0_1_medicare", "checkbox", 0, 0, 10, 10)).checkbox_font_px, 17);
        QCOMPARE(field_widget_layout(field("page1_0_1_medicare", "checkbox", 0, 0, 4, 4)).checkbox_font_px, 8);
    }

    // A record with only an id becomes a text field at 0, 0 with a size of 100 by 20 points, seen
    // here as 250 by 50 scene units. Values that are present replace these defaults.
    void stored_records_take_the_form_defaults() {
        FieldDefinition f = field_record_for_layout(parse_json(R"({"id": "_19_x"})").value);
        QCOMPARE(f.type, QStringLiteral("text_field"));
        QCOMPARE(field_widget_layout(f).scene_rect, QRectF(0, 0, 250, 50));
        f = field_record_for_layout(parse_json(R"({"id": "_19_x", "x": 10, "y": 20, "width": 30, "height": 12})").value);
        QCOMPARE(field_widget_layout(f).scene_rect, QRectF(25, 50, 75, 30));
    }

    void skipped_fields_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("skipped");
        QTest::newRow("payer address") << "page1_0_34_mailing_address_1" << true;
        QTest::newRow("carrier") << "_header_carrier_name" << true;
        QTest::newRow("24A from, line 1") << "page1_0_24a_1_dates_of_service_from_mm_dd_yy" << true;
        QTest::newRow("24A from, line 6") << "page1_0_24a_6_dates_of_service_from_mm_dd_yy" << true;
        QTest::newRow("24A to, line 3") << "page1_0_24a_3_dates_of_service_to_mm_dd_yy" << true;
        QTest::newRow("24A to, line 1 stays") << "page1_0_24a_1_dates_of_service_to_mm_dd_yy" << false;
        QTest::newRow("24A to, line 2 stays") << "page1_0_24a_2_dates_of_service_to_mm_dd_yy" << false;
        QTest::newRow("upper case") << "PAGE1_0_24A_4_DATES_OF_SERVICE_TO_MM_DD_YY" << true;
        QTest::newRow("ordinary field") << "page1_0_1_medicare" << false;
    }
    void skipped_fields() {
        QFETCH(QString, id);
        QTEST(is_skipped_field(id), "skipped");
    }

    // Fixed fields follow the listed ones: first four header fields, then ten service dates. Other
    // code may rely on the position in this list, so the order is checked as well as the content.
    void fixed_fields_come_after_the_list_in_their_order() {
        std::vector<FieldWidgetLayout> all = form_widget_layouts({field("page1_0_1_medicare", "checkbox", 18, 108, 10, 10),
                                                                  field("page1_0_24a_1_dates_of_service_from_mm_dd_yy", "text_field", 19, 538, 59, 12)});
        QCOMPARE(int(all.size()), 1 + 4 + 10);
        QCOMPARE(all[0].id, QStringLiteral("page1_0_1_medicare"));
        QCOMPARE(all[1].id, QStringLiteral("page1_0_header_carrier_name"));
        QCOMPARE(all[1].scene_rect, QRectF(935, 40, 525, 30));
        QCOMPARE(all[4].id, QStringLiteral("page1_0_header_carrier_id"));
        QCOMPARE(all[4].scene_rect, QRectF(935, 145, 525, 30));
        // The creation order of the dates, which is not line order. tab_order sorts them later.
        const char* expected[] = {"from_3", "from_4", "to_3", "to_4", "to_5", "to_6", "from_2", "from_5", "from_1", "from_6"};
        for (int i = 0; i < 10; ++i) {
            QString part = QString::fromLatin1(expected[i]);
            // "from_3" splits into line "3" and side "from".
            QString line = part.right(1), side = part.left(part.size() - 2);
            // Skips the one listed field and the four header fields.
            const FieldWidgetLayout& date = all[size_t(5 + i)];
            QCOMPARE(date.id, QStringLiteral("page1_0_24a_%1_dates_of_service_%2_mm_dd_yy").arg(line, side));
            QCOMPARE(date.kind, FieldWidgetKind::ServiceDate);
            QVERIFY(date.opens_calendar);
            QCOMPARE(date.scene_rect, QRectF(side == "from" ? 37 : 194, 1345 + 60 * (line.toInt() - 1), 170, 29));
        }
    }

    void shipped_form_has_one_widget_per_input_position() {
        std::vector<QString> ids = shipped_ids_in_creation_order();
        QCOMPARE(int(ids.size()), 224);
        QCOMPARE(int(std::count(ids.begin(), ids.end(), QStringLiteral("page1_0_24a_1_dates_of_service_from_mm_dd_yy"))), 1);
        QCOMPARE(int(std::count(ids.begin(), ids.end(), QStringLiteral("page1_0_24a_1_dates_of_service_to_mm_dd_yy"))), 1);
    }

    // The index in this list is the Tab position, so inserting a fragment moves all later ones and
    // the numbers in tab_position_data with them.
    void tab_patterns_are_the_form_order() {
        const std::vector<QString>& p = tab_order_patterns();
        QCOMPARE(int(p.size()), 236);
        QCOMPARE(p.front(), QStringLiteral("header_carrier_name"));
        QCOMPARE(p[102], QStringLiteral("service_line_1"));
        QCOMPARE(p[102 + 18], QStringLiteral("service_line_2"));
        QCOMPARE(p[102 + 6 * 18 - 1], QStringLiteral("_24j_6_provider_id_rendering_npi"));
        QCOMPARE(p.back(), QStringLiteral("_33b_2_other"));
    }

    // An id gets the index of the fragment found in it. These rows settle what happens when
    // several fragments match, or none.
    void tab_position_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<int>("position");
        QTest::newRow("carrier name first") << "page1_0_header_carrier_name" << 0;
        QTest::newRow("longest fragment wins (NPI after 24H)") << "page1_0_24j_1_provider_id_rendering_npi" << 102 + 17;
        QTest::newRow("rendering id without NPI") << "page1_0_24j_1_provider_id_rendering" << 102 + 2;
        // Both fragments are equally long. Medicaid stands first in the id, but Medicare comes
        // earlier in the pattern list and decides.
        QTest::newRow("equal length: earlier fragment stays") << "x_1_medicaid_1_medicare" << 4;
        QTest::newRow("case ignored") << "PAGE1_0_1_MEDICARE" << 4;
        // 9999 marks an id without a fragment. It is larger than every index in the list, 0 to
        // 235, so such fields sort behind all the known ones.
        QTest::newRow("earlier box 21 cells have no fragment")
            << "page1_0_21_1a_diagnosis_or_nature_of_illness_or_injury_relate_items_1_2_3_or_4_to_item_24e_by_line_1a" << 9999;
        QTest::newRow("box 21 diagnosis A") << "page1_0_21_diagnosis_a" << 75;
        // Ids in this form have their own fragment, so diagnosis A is at 76 here and at 75 under
        // the live id.
        QTest::newRow("catalogue box 21 id") << "_21_dx_a" << 76;
        QTest::newRow("last fragment") << "page1_0_33b_2_other_id_number" << 235;
    }
    void tab_position() {
        QFETCH(QString, id);
        QTEST(tab_order_position(id), "position");
    }

    // Sorts the real form and checks neighbours instead of absolute places, so most checks survive
    // fields being added elsewhere.
    void tab_order_over_the_shipped_form() {
        std::vector<QString> ids = shipped_ids_in_creation_order();
        // The result holds indexes into ids, not the ids themselves; the loop below maps them
        // back.
        std::vector<int> order = tab_order(ids);
        QCOMPARE(int(order.size()), int(ids.size()));
        std::vector<QString> sorted;
        for (int i : order) sorted.push_back(ids[size_t(i)]);
        // Gives the place of an id in the sorted list. A missing id gives sorted.size(), one past
        // the end, and not -1.
        auto at = [&](const QString& id) { return int(std::find(sorted.begin(), sorted.end(), id) - sorted.begin()); };
        QCOMPARE(sorted.front(), QStringLiteral("page1_0_header_carrier_name"));
        // Box 21 follows box 20: the ICD indicator, then diagnoses A to L, then box 22.
        const int lab_cents = at("page1_0_20_outside_lab_charges_cents");
        QCOMPARE(at("page1_0_21_icd_indicator"), lab_cents + 1);
        // Diagnoses A to L take the twelve places from lab_cents + 2 to lab_cents + 13, so box 22
        // has to be at lab_cents + 14.
        for (int i = 0; i < 12; ++i)
            QCOMPARE(at(QStringLiteral("page1_0_21_diagnosis_") + QChar('a' + i)), lab_cents + 2 + i);
        QCOMPARE(at("page1_0_22_medicaid_resubmission_code"), lab_cents + 14);
        QCOMPARE(sorted.back(), QStringLiteral("page1_0_33b_2_other_id_number"));
        // A qualifier comes directly before the field it belongs to, here and in box 17.
        QCOMPARE(at("page1_0_33b_qualifier") + 1, at("page1_0_33b_2_other_id_number"));
        QCOMPARE(at("page1_0_17_qualifier") + 1, at("page1_0_17_name_of_referring_provider_or_other_source"));
        // Service line 1: top row, then the dates, then the lower row in box order.
        QCOMPARE(at("page1_0_24a_1_dates_of_service_from_mm_dd_yy") + 1, at("page1_0_24a_1_dates_of_service_to_mm_dd_yy"));
        QCOMPARE(at("page1_0_24h_1_epsdt_family_plan") + 1, at("page1_0_24j_1_provider_id_rendering_npi"));
        QCOMPARE(at("page1_0_24j_1_provider_id_rendering_npi") + 1, at("page1_0_service_line_2"));
    }

    // The number of blanks is part of the result, because the text has to fit around the dividers
    // of its box. Boxes 3 and 11a differ from each other even though both use a four-digit year.
    void calendar_spacing_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("text");
        // Boxes 3 and 11a are MM DD CCYY: the calendar writes the year in four digits.
        QTest::newRow("box 3") << "page1_0_3_patients_birth_date_mm_dd_ccyy" << "  03      24       2026";
        QTest::newRow("box 11A") << "page1_0_11a_insureds_date_of_birth_mm_dd_ccyy" << "  03     24        2026";
        QTest::newRow("box 14") << "page1_0_14_first_date_of_current_illness_symptom_or_injury_accident_or_pregnancy_lmp_mm_dd_yy"
                                << "03      24       26";
        QTest::newRow("box 15") << "page1_0_15_if_patient_has_had_same_or_similar_illness_give_first_date_mm_dd_yy"
                                << "03      24       26";
        QTest::newRow("box 16") << "page1_0_16_dates_parient_unable_to_work_in_current_occupation_from_mm_dd_yy"
                                << " 03     24        26";
        QTest::newRow("box 18") << "page1_0_18_hospitalizaion_dates_related_to_current_services_to_mm_dd_yy"
                                << " 03     24        26";
        QTest::newRow("box 24A") << "page1_0_24a_3_dates_of_service_from_mm_dd_yy" << "   03     24     26";
        QTest::newRow("box 31, no dividers") << "page1_0_31_date" << "03 24 26";
        QTest::newRow("box 12, no dividers") << "page1_0_12_patients_or_authorized_persons_signature_i_authorize_date"
                                             << "03 24 26";
        // A field without spacing of its own gets the same text as box 24A.
        QTest::newRow("any other field") << "page1_0_19_additional_claim_information_date" << "   03     24     26";
        QTest::newRow("catalogue box 3 id") << "_3_patients_birth_date" << "  03      24       2026";
    }
    void calendar_spacing() {
        QFETCH(QString, id);
        QTEST(calendar_date_text(id, QDate(2026, 3, 24)), "text");
    }

    // Month 1 becomes "01", day 9 becomes "09" and the year 2005 becomes "05", so the text keeps
    // its width.
    void calendar_text_pads_month_and_day() {
        QCOMPARE(calendar_date_text("page1_0_24a_1_dates_of_service_to_mm_dd_yy", QDate(2005, 1, 9)),
                 QStringLiteral("   01     09     05"));
    }

    // Accepts a full date with a four-digit year, with or without separators. An invalid QDate in
    // the date column stands for no preselection.
    void calendar_preselection_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDate>("date");
        QTest::newRow("typed with slashes") << "03/24/2026" << QDate(2026, 3, 24);
        QTest::newRow("typed with dashes and blanks") << " 03-24-2026 " << QDate(2026, 3, 24);
        QTest::newRow("digits only") << "12312025" << QDate(2025, 12, 31);
        // This function does not read a two-digit year, whereas calendar_start_date opens on 24
        // March 2026 for the same text.
        QTest::newRow("calendar's own text has a two-digit year") << "   03     24     26" << QDate();
        QTest::newRow("not a date") << "13/45/2026" << QDate();
        QTest::newRow("letters") << "ab/cd/efgh" << QDate();
        QTest::newRow("empty") << "" << QDate();
    }
    void calendar_preselection() {
        QFETCH(QString, text);
        QFETCH(QDate, date);
        // The leading :: is needed because the test slot has the same name and would hide the free
        // function.
        std::optional<QDate> picked = ::calendar_preselection(text);
        // A missing result is turned into an invalid QDate, so it compares equal to the rows that
        // expect none.
        QCOMPARE(picked.value_or(QDate()), date);
    }

    // The rows go from the most specific key to the loosest. The name is returned trimmed, and an
    // empty string means that none was found.
    void patient_name_from_box_2_data() {
        QTest::addColumn<QString>("data");
        QTest::addColumn<QString>("name");
        QTest::newRow("live id") << R"({"page1_0_2_patient_s_name_last_first_middle_initial": "  Doe, Jane  "})" << "Doe, Jane";
        QTest::newRow("blanks count as empty") << R"({"page1_0_2_patient_s_name_last_first_middle_initial": "   "})" << "";
        // The other key comes first in the object and also holds a box 2 name, so taking the first
        // match would wrongly give "Second".
        QTest::newRow("preferred key before map order")
            << R"({"x_2_patient_name_b": "Second", "_2_patient_s_name": "First"})" << "First";
        QTest::newRow("any box 2 patient name key") << R"({"a": "1", "zz_2_patient_full_name": "Roe, Ann"})" << "Roe, Ann";
        // With no box 2 key, a key containing "patient_name" is enough. The insured's name must
        // not be taken for the patient's.
        QTest::newRow("any patient name key last") << R"({"insured_name": "X", "patient_name_other": "Poe, Al"})" << "Poe, Al";
        QTest::newRow("nothing") << R"({"page1_0_1_medicare": "X"})" << "";
    }
    void patient_name_from_box_2() {
        QFETCH(QString, data);
        QTEST(patient_name_from_form(parse_json(data.toUtf8()).value.object()), "name");
    }

    // A free name is returned unchanged; otherwise the lowest free number is appended in brackets.
    void next_free_claim_name_data() {
        QTest::addColumn<QStringList>("taken");
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("name");
        QTest::newRow("free") << QStringList{} << "Doe, Jane" << "Doe, Jane";
        QTest::newRow("first copy") << QStringList{"N"} << "N" << "N (1)";
        QTest::newRow("second copy") << QStringList{"N", "N (1)"} << "N" << "N (2)";
        // The stem of "N (1)" is "N". Numbers 1 and 2 are taken, so the result is "N (3)" and not
        // "N (1) (1)".
        QTest::newRow("numbered base counts from its stem") << QStringList{"N", "N (1)", "N (2)"} << "N (1)" << "N (3)";
        QTest::newRow("gap is reused") << QStringList{"N", "N (2)"} << "N" << "N (1)";
        // Only digits in brackets count as a copy number, so "(a)" stays in the stem and a number
        // is added after it.
        QTest::newRow("bracket without digits is part of the name") << QStringList{"N (a)"} << "N (a)" << "N (a) (1)";
    }
    void next_free_claim_name() {
        QFETCH(QStringList, taken);
        QFETCH(QString, base);
        QSet<QString> names(taken.begin(), taken.end());
        // As with calendar_preselection, :: reaches the free function behind the slot of the same
        // name.
        QTEST(::next_free_claim_name(base, names), "name");
    }

    // A repeated key keeps its first position but takes the last value, and a key with an empty
    // value stays in the map.
    void form_data_map_keeps_first_place_and_later_value() {
        JsonObject data = form_data_map({{"a", "1"}, {"b", ""}, {"a", "3"}});
        QCOMPARE(data.keys(), QStringList({"a", "b"}));
        QCOMPARE(data.value("a").to_string(), QStringLiteral("3"));
        // The argument counts from zero, the name from one.
        QCOMPARE(numbered_claim_name(0), QStringLiteral("Claim 1"));
        // A null value counts as the blank form, just like the id "blank_cms1500"; a template id
        // does not.
        QVERIFY(is_blank_form_patient(Json()));
        QVERIFY(is_blank_form_patient(parse_json(R"({"id": "blank_cms1500"})").value));
        QVERIFY(!is_blank_form_patient(parse_json(R"({"id": "template_0123456789ab"})").value));
    }

    // Dates typed in any common form, read for the box they are in (today is 12/21/2026 here).
    void typed_dates_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("typed");
        // Stored as int so that QTest can hold and print the state without a metatype declaration
        // for the nested enum.
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("text");
        const QString box14 = "page1_0_14_first_date_of_current_illness_mm_dd_yy";
        const QString birth = "page1_0_3_patients_birth_date_mm_dd_ccyy";
        const QString service = "page1_0_24a_1_dates_of_service_from_mm_dd_yy";
        const int valid = int(TypedDate::State::Valid), invalid = int(TypedDate::State::Invalid);
        QTest::newRow("MMDDYY") << service << "032426" << valid << "   03     24     26";
        QTest::newRow("MM/DD/YYYY") << box14 << "03/24/2026" << valid << "03      24       26";
        QTest::newRow("M/D/YY") << box14 << "3/4/26" << valid << "03      04       26";
        QTest::newRow("MMDDYYYY with blanks around") << service << "  03242026 " << valid << "   03     24     26";
        // Reading text that is already in the box's format must return it unchanged, so repeated
        // reads do not alter the spacing.
        QTest::newRow("the calendar's own text stays") << service << "   03     24     26" << valid << "   03     24     26";
        // 2080 would lie after the fixed today, so the birth year is taken as 1980.
        QTest::newRow("birth year 80 is 1980") << birth << "1/15/80" << valid << "  01      15       1980";
        QTest::newRow("birth date typed with its century") << birth << "03/14/1948" << valid << "  03      14       1948";
        // Blank input is a state of its own, not an error, and the blanks are returned as typed.
        QTest::newRow("empty") << service << "   " << int(TypedDate::State::Empty) << "   ";
        // Invalid input comes back exactly as typed, so the user's text is not lost. The date must
        // exist in the calendar, not merely have the right shape.
        QTest::newRow("February 30") << box14 << "02/30/2025" << invalid << "02/30/2025";
        QTest::newRow("month 13") << box14 << "13 45 99" << invalid << "13 45 99";
        QTest::newRow("letters") << box14 << "O3/24/26" << invalid << "O3/24/26";
        // Without separators, six or eight digits are read. Seven could be split in more than one
        // way and are refused.
        QTest::newRow("seven digits") << box14 << "0324202" << invalid << "0324202";
        QTest::newRow("three-digit year") << box14 << "3/24/202" << invalid << "3/24/202";
        QTest::newRow("box 31 date rewritten") << "page1_0_31_date" << "010227" << valid << "01 02 27";
        QTest::newRow("box 12 date rewritten") << "page1_0_12_patients_or_authorized_persons_signature_i_authorize_date"
                                               << "1/2/2027" << valid << "01 02 27";
    }
    void typed_dates() {
        QFETCH(QString, id);
        QFETCH(QString, typed);
        // The day is passed in, so the century rules give the same result whenever the test runs.
        TypedDate read = read_typed_date(id, typed, QDate(2026, 12, 21));
        QTEST(int(read.state), "state");
        QTEST(read.text, "text");
    }

    void two_digit_years_and_calendar_start() {
        const QDate today(2026, 12, 21);
        const QString birth = "page1_0_3_patients_birth_date_mm_dd_ccyy";
        const QString service = "page1_0_24a_1_dates_of_service_from_mm_dd_yy";
        // A birth date is never in the future; a service date is this century.
        QCOMPARE(read_typed_date(birth, "01/02/26", today).date, QDate(2026, 1, 2));
        // 2 January 2027 is after today, 21 December 2026, so the birth date goes back a century
        // to 1927. The line above stays in 2026 because that day has already passed.
        QCOMPARE(read_typed_date(birth, "01/02/27", today).date, QDate(1927, 1, 2));
        // The same text in a service date may lie in the future and stays in 2027.
        QCOMPARE(read_typed_date(service, "01/02/27", today).date, QDate(2027, 1, 2));
        // Not every two-digit service year lands in the 2000s: 98 is read as 1998. The test does
        // not fix where the change happens.
        QCOMPARE(read_typed_date(service, "01/02/98", today).date, QDate(1998, 1, 2));
        // The calendar opens on the typed date; a birth date on the typed year or 40 years back.
        QCOMPARE(calendar_start_date(service, "   03     24     26", today), QDate(2026, 3, 24));
        // A year alone is enough for a birth date; the calendar then opens on 1 January of that
        // year.
        QCOMPARE(calendar_start_date(birth, "1975", today), QDate(1975, 1, 1));
        // With nothing typed, a birth date opens 40 years before today: 2026 - 40 = 1986, same
        // month and day.
        QCOMPARE(calendar_start_date(birth, "", today), QDate(1986, 12, 21));
        QCOMPARE(calendar_start_date(service, "", today), today);
        QVERIFY(is_birth_date_field("page1_0_11a_insureds_date_of_birth"));
        QVERIFY(!is_birth_date_field(service));
    }

    void either_or_groups_and_diagnosis_cells() {
        // The first entry names std::pair so that the element type can be deduced; the braced
        // entries after it take that type.
        for (const auto& pair : {std::pair{"page1_0_3_patients_sex_m", "page1_0_3_patients_sex_f"},
                                 {"page1_0_10a_employment_yes", "page1_0_10a_employment_no"},
                                 {"page1_0_20_outside_lab_yes_5", "page1_0_20_outside_lab_no_5"},
                                 {"page1_0_27_accept_assignment_for_govt_claims_see_back_yes",
                                  "page1_0_27_accept_assignment_for_govt_claims_see_back_no"},
                                 {"page1_0_1_medicare", "page1_0_1_other"}}) {
            // Checked first, because two ids without a group would also compare equal in the next
            // line.
            QVERIFY(!exclusive_checkbox_group(pair.first).isEmpty());
            QCOMPARE(exclusive_checkbox_group(pair.first), exclusive_checkbox_group(pair.second));
        }
        // Yes boxes of different questions need different groups, or ticking one would clear the
        // answer to another.
        QVERIFY(exclusive_checkbox_group("page1_0_10a_employment_yes") != exclusive_checkbox_group("page1_0_10b_auto_accident_yes"));
        // The id contains "1_other", much like the Other box of box 1, but it is a text field of
        // box 11 and belongs to no group.
        QVERIFY(exclusive_checkbox_group("page1_0_11_other_claim_id").isEmpty());
        // Both the cell number and the line suffix change from 2a to 2b. In the next case the
        // suffix is already 4b and stays so.
        QCOMPARE(diagnosis_partner_field("page1_0_21_2a_diagnosis_x_by_line_2a"), QStringLiteral("page1_0_21_2b_diagnosis_x_by_line_2b"));
        QCOMPARE(diagnosis_partner_field("page1_0_21_4a_diagnosis_x_by_line_4b"), QStringLiteral("page1_0_21_4b_diagnosis_x_by_line_4b"));
        // Only the first cell of a pair has a partner; the second gives an empty string.
        QVERIFY(diagnosis_partner_field("page1_0_21_4b_diagnosis_x_by_line_4b").isEmpty());
        // The code is trimmed and split at the dot, which goes into neither half. Without a dot
        // the second half is empty.
        QCOMPARE(split_diagnosis_code(" E11.9 "), std::make_pair(QStringLiteral("E11"), QStringLiteral("9")));
        QCOMPARE(split_diagnosis_code("I10"), std::make_pair(QStringLiteral("I10"), QString()));
        // A single digit is padded on the left, so "5" means five cents and not fifty.
        QCOMPARE(normalised_cents("5"), QStringLiteral("05"));
        QCOMPARE(normalised_cents("50"), QStringLiteral("50"));
    }
};

// Runs with a QCoreApplication only, so the functions tested here must not create widgets or need
// a display.
QTEST_GUILESS_MAIN(TestFormLayout)
#include "test_form_layout.moc"
