#pragma once
// The boxes of a stored claim read once, in the shape the 837P needs: names
// split, dates read, amounts in whole cents, diagnosis pointers resolved to
// positions in the HI list. Reading never fails; what is missing or
// unreadable is empty and is reported by the export's check.
#include "util/json.h"
#include "util/money.h"

#include <QDate>
#include <optional>
#include <vector>

struct PersonName {
    QString last, first, middle;
};

struct PostalAddress {
    QString street, city, state, zip;
    bool empty() const { return street.isEmpty() && city.isEmpty() && state.isEmpty() && zip.isEmpty(); }
};

struct ServiceLine {
    int box_line = 0;                    // 1 to 6
    QString code;                        // 24D
    QStringList modifiers;               // 24D, non-empty ones in order
    QString charge_text;                 // 24F as typed
    std::optional<Money> charge;
    QString units;                       // 24G
    QString place_of_service;            // 24B
    bool emergency = false;              // 24C
    QString date_from_text, date_to_text;
    std::optional<QDate> date_from, date_to;  // 24A
    QString pointer_letters;             // 24E as typed
    std::vector<int> pointers;           // 1-based HI positions
    QStringList pointer_problems;
    QString rendering_npi;               // 24J
    // The shaded supplemental line above 24A: a drug as "N4" + 11-digit NDC + unit (F2, GR, ME, ML, UN) + quantity,
    // else free text for the line note.
    QString ndc, ndc_unit, ndc_quantity;
    QString supplemental_note;
};

struct ClaimFacts {
    QString claim_id;
    QString claim_name;
    QString account_number;              // 26
    QString filing_indicator;            // SBR09 from box 1
    QString insured_id;                  // 1a
    PersonName patient;                  // 2
    std::optional<QDate> patient_birth;  // 3
    QString patient_sex;                 // F, M or U
    PersonName insured;                  // 4 (box 2 when the patient is the insured)
    PostalAddress patient_address;       // 5
    QString relationship;                // 6: "18" self, "01" spouse, "19" child, "G8" other
    PostalAddress insured_address;       // 7
    QString group_number;                // 11
    std::optional<QDate> insured_birth;  // 11a
    QString insured_sex;
    QString plan_name;                   // 11c
    QString payer_name;                  // carrier block, else 11c
    PostalAddress payer_address;
    QString carrier_name;                // the header carrier block as typed (cleaned)
    QString carrier_id;                  // the header carrier id
    bool other_plan = false;             // 11d "Yes"
    PersonName other_insured;            // 9
    QString other_insured_text;          // 9 as typed (cleaned)
    QString other_policy;                // 9a
    std::optional<QDate> other_insured_birth;  // 9b
    QString other_insured_sex;
    QString other_plan_name;             // 9d
    bool release_signed = false;         // 12
    bool benefits_assigned = false;      // 13
    QString related_causes;              // 10a-c as CLM11 ("EM:AA")
    QString accident_state;              // 10b place
    std::optional<QDate> onset, other_date, unable_from, unable_to, hospital_from, hospital_to;  // 14-18
    QString onset_qualifier;             // 14: 431 onset or 484 last menstrual period (431 when not given)
    QString other_date_qualifier;        // 15: 454, 304, 453, 439, 455, 471, 090, 091, 444 (454 when not given)
    QString icd_indicator;               // 21: "0" ICD-10 (when not given), "9" ICD-9
    QStringList date_problems;
    QString local_use;                   // 19
    bool outside_lab = false;            // 20 "Yes"
    QString outside_lab_text;            // 20 charges as typed
    std::optional<Money> outside_lab_charges;
    PersonName referring;                // 17
    QString referring_qualifier;         // 17: DN referring, DK ordering, DQ supervising (DN when not given)
    QString referring_npi;               // 17b
    QString frequency_code;              // 22 (1 when empty)
    QString original_reference;          // 22
    QString prior_authorization;         // 23
    QStringList diagnoses;               // 21, whole codes without the dot, in order
    std::vector<ServiceLine> lines;      // filled box 24 lines
    QString tax_id;                      // 25, digits
    bool tax_id_is_ssn = false;
    bool assignment_accepted = true;     // 27
    QString total_text;                  // 28
    std::optional<Money> total;
    bool provider_signed = false;        // 31
    PersonName rendering;                // 31 signer
    QString facility_name;               // 32
    PostalAddress facility_address;
    QString facility_npi;                // 32a
    QString billing_name;                // 33
    PostalAddress billing_address;
    QString billing_phone;
    QString billing_npi;                 // 33a
    QString billing_taxonomy;            // 33b id (a qualifier typed before it is not part of it)
};

ClaimFacts read_claim_facts(const Json& claim, const QDate& today = QDate::currentDate());

// "LAST, FIRST M" (or "FIRST M LAST"), credentials such as MD, DO, PA-C dropped
// wherever they stand after the name, the middle name cut to its initial.
PersonName split_person_name(const QString& text);
// "SPRINGFIELD IL 62704" or "SPRINGFIELD, IL 62704-1234".
PostalAddress split_city_line(const QString& street, const QString& city_line);
