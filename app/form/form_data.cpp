/*
 * Builds the claim form's stored data map from widget values, and reads from such maps what saving
 * needs: the patient's name and whether anything changed. A map comes from form_data_map, or from
 * form_data_keeping when an earlier stored map has to be carried along; patient_name_from_form and
 * form_data_differs work on maps of that shape. No state is kept between calls, and searches and
 * comparisons go by display text rather than JSON type.
 */
#include "form/form_data.h"

#include "form/cms1500_fields.h"

#include <QRegularExpression>

const char* const BLANK_PATIENT_ID = "blank_cms1500";

bool is_blank_form_patient(const Json& patient) {
    if (!patient.is_object()) return true;
    return patient["id"].to_string() == QLatin1String(BLANK_PATIENT_ID);
}

JsonObject form_data_map(const std::vector<std::pair<QString, QString>>& values) {
    JsonObject data;
    data.reserve(values.size());
    for (const auto& [id, value] : values) data.set(id, value);
    return data;
}

JsonObject form_data_keeping(const JsonObject& stored, const std::vector<std::pair<QString, QString>>& values) {
    JsonObject data;
    // Stored boxes go in first and the widgets' values after them, so an id found in both ends
    // with the widget's value.
    for (const auto& [id, value] : stored)
        if (is_older_form_field(id)) data.set(id, value);
    for (const auto& [id, value] : values) data.set(id, value);
    return data;
}

QString stored_field_text(const Json& stored, bool checkbox) {
    if (checkbox) return stored.truthy() ? QStringLiteral("X") : QString();
    if (stored.is_string()) return stored.string_ref();
    return stored.is_null() ? QString() : stored.display_text();
}

QString patient_name_from_form(const JsonObject& form_data) {
    static const char* const preferred_keys[] = {
        "page1_0__2_patient_s_name",
        "page1_0_2_patient_s_name",
        "_2_patient_s_name",
        "page1_0__2_patient_s_name_last_first_middle_initial",
        "page1_0_2_patient_s_name_last_first_middle_initial",
        "_2_patient_s_name_last_first_middle_initial",
        "_2_patient_name",
    };
    for (const char* key : preferred_keys) {
        // Text that is blank after trimming does not count, so an emptied preferred key lets the
        // next one supply the name.
        QString value = form_data.value(QString::fromLatin1(key)).display_text().trimmed();
        if (!value.isEmpty()) return value;
    }
    // Then any key naming the box 2 patient name, then any patient name at all.
    auto first_matching = [&](auto&& matches) {
        for (const auto& [key, value] : form_data) {
            QString lower = key.toLower();
            QString text = value.display_text().trimmed();
            if (matches(lower) && !text.isEmpty()) return text;
        }
        return QString();
    };
    QString name = first_matching([](const QString& k) { return k.contains(QLatin1String("_2_patient")) && k.contains(QLatin1String("name")); });
    if (!name.isEmpty()) return name;
    // The looser test runs last because it also accepts keys of other boxes that mention a patient
    // and a name.
    return first_matching([](const QString& k) { return k.contains(QLatin1String("patient")) && k.contains(QLatin1String("name")); });
}

QString next_free_claim_name(const QString& base_name, const QSet<QString>& taken) {
    if (!taken.contains(base_name)) return base_name;
    // One trailing number is cut: "Claim 1 (2)" gives "Claim 1", and "A (1) (2)" gives "A (1)".
    // Some character must precede the bracket, so "(3)" alone stays whole.
    static const QRegularExpression numbered(QStringLiteral(R"(^(.+?)\s*\(\d+\)$)"),
                                             QRegularExpression::DotMatchesEverythingOption);
    QString stem = base_name;
    QRegularExpressionMatch m = numbered.match(base_name);
    if (m.hasMatch()) stem = m.captured(1).trimmed();
    // Counting from 1 fills gaps: with "A", "A (1)" and "A (3)" taken, "A" becomes "A (2)".
    for (int counter = 1;; ++counter) {
        QString candidate = QStringLiteral("%1 (%2)").arg(stem).arg(counter);
        if (!taken.contains(candidate)) return candidate;
    }
}

QString numbered_claim_name(int claims_of_patient) {
    return QStringLiteral("Claim %1").arg(claims_of_patient + 1);
}

Json new_form_patient(const QString& name) {
    JsonObject patient;
    patient.set(QStringLiteral("name"), name.trimmed());
    patient.set(QStringLiteral("pdfPath"), QStringLiteral("CMS1500_form.pdf"));
    patient.set(QStringLiteral("fields"), Json(JsonArray()));
    return Json(patient);
}

bool form_data_differs(const JsonObject& current, const JsonObject& snapshot) {
    auto text_of = [](const JsonObject& data, const QString& key) {
        const Json* found = data.find(key);
        return found ? found->display_text() : QString();
    };
    for (const auto& [key, value] : current)
        if (value.display_text() != text_of(snapshot, key)) return true;
    // Keys in both maps were compared above; this pass catches text that only the snapshot holds.
    for (const auto& [key, value] : snapshot)
        if (!current.contains(key) && !value.display_text().isEmpty()) return true;
    return false;
}
