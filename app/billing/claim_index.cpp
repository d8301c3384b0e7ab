#include "billing/claim_index.h"
#include "billing/stored_records.h"

#include "billing/claim_keys.h"
#include "util/values.h"

#include <QHash>

#include <algorithm>
#include <thread>

namespace {

enum KeyKind : unsigned { DIAGNOSIS = 1, PROCEDURE = 2, PATIENT = 4 };

bool has_any(const QString& lowered, std::initializer_list<const char*> parts) {
    for (const char* part : parts)
        if (lowered.contains(QLatin1String(part))) return true;
    return false;
}

// Which questions look at an entry, by the shape of its (lower-cased) id.
unsigned kinds_of(const QString& key) {
    const QString lowered = key.toLower();
    unsigned kinds = 0;
    if (has_any(lowered, {"_21_", "dx_", "diag"})) kinds |= DIAGNOSIS;
    if (has_any(lowered, {"_24_", "proc", "cpt", "hcpcs"})) kinds |= PROCEDURE;
    if (has_any(lowered, {"patient", "_2_"})) kinds |= PATIENT;
    return kinds;
}

Money charge_value(const QString& text) { return Money::parse(text).value_or(Money()); }

void add_diagnosis(IndexedClaim& claim, const QString& raw) {
    QString value = raw.toUpper().trimmed();
    claim.diagnoses_without_dots.push_back(QString(value).remove(QLatin1Char('.')));
    claim.diagnoses.push_back(std::move(value));
}

void index_headers(const Json& record, IndexedClaim& claim) {
    if (!record.is_object()) return;
    claim.created_text = record[record_keys::CREATED_AT].to_string();
    claim.created = read_wall_clock(claim.created_text);
    claim.name_lower = ClaimView(record).name().toLower();
}

void index_data(const JsonObject& data, IndexedClaim& claim, QHash<QString, unsigned>& kinds_by_key) {
    for (const auto& entry : data) {
        if (!entry.second.is_string() || entry.second.string_ref().isEmpty()) continue;
        auto known = kinds_by_key.constFind(entry.first);
        unsigned kinds = known != kinds_by_key.constEnd() ? *known : *kinds_by_key.insert(entry.first, kinds_of(entry.first));
        if (!kinds) continue;
        const QString& value = entry.second.string_ref();
        if (kinds & DIAGNOSIS) add_diagnosis(claim, value);
        if (kinds & PROCEDURE) claim.procedures.push_back(value.toUpper());
        if (kinds & PATIENT) claim.patient_values.push_back(value.toLower());
    }
    // The form keeps each diagnosis in two cells (E11 | 9); the whole code E11.9 matches too.
    for (const QString& code : claim_keys::diagnosis_codes(data)) add_diagnosis(claim, code);
    claim.billed = billed_amount(data);
}

std::vector<QString> search_values_of(const JsonObject& data) {
    return {claim_keys::value(data, QStringLiteral("_1a_insured_id")),
            claim_keys::value(data, QStringLiteral("page1_0_26_patient_s_account_no")),
            claim_keys::value(data, QStringLiteral("_26_patient_account"))};
}

void index_data(const Json& record, IndexedClaim& claim, QHash<QString, unsigned>& kinds_by_key) {
    claim.data_read = true;
    if (!record.is_object()) return;
    const Json& data = ClaimView(record).data();
    if (!data.is_object() || !data.truthy()) {
        claim.search_values = patient_search_values(record);
        if (data.is_object()) index_data(data.object(), claim, kinds_by_key);
        return;
    }
    // Read for the index alone: the claim's data stays kept as text until the claim itself is read.
    const Json read = data.is_unread_text() ? Json::parse_kept_text(data) : data;
    index_data(read.object(), claim, kinds_by_key);
    claim.search_values = search_values_of(read.object());
}

// Reads the data facts of the claims that lack them, on several threads for a long list.
void complete_data(const JsonArray& records, ClaimIndex& index) {
    std::vector<size_t> missing;
    for (size_t i = 0; i < records.size(); ++i)
        if (!index.claims[i].data_read) missing.push_back(i);
    auto read_share = [&](size_t from, size_t to) {
        QHash<QString, unsigned> kinds_by_key;  // the same ids recur in every claim
        for (size_t m = from; m < to; ++m) index_data(records[missing[m]], index.claims[missing[m]], kinds_by_key);
    };
    const size_t parallel_from = 2000;
    unsigned threads = missing.size() < parallel_from ? 1u : std::min(4u, std::max(1u, std::thread::hardware_concurrency()));
    const size_t share = (missing.size() + threads - 1) / threads;
    std::vector<std::thread> workers;
    for (unsigned t = 1; t < threads; ++t) {
        size_t from = t * share, to = std::min(missing.size(), from + share);
        if (from < to) workers.emplace_back(read_share, from, to);
    }
    read_share(0, std::min(missing.size(), share));
    for (std::thread& worker : workers) worker.join();
}

const void* identity(const Json& record) { return record.is_object() ? &record.object() : nullptr; }

// The index of `records`, taking the entry of every claim object that `previous`
// (built from `previous_claims`) already holds and indexing only the others: a
// save that added, changed or removed one claim indexes that claim alone. When
// nothing else holds `previous` (`reusable`), its entries are moved, not copied.
std::shared_ptr<ClaimIndex> build(const JsonArray& records, const JsonArray& previous_claims,
                                  const ClaimIndex* previous, ClaimIndex* reusable) {
    auto index = std::make_shared<ClaimIndex>();
    index->claims.resize(records.size());
    QHash<const void*, size_t> previous_positions;  // made only when a claim moved
    std::vector<bool> taken(reusable ? previous_claims.size() : 0);
    // False when the entry was already moved away (the same claim object listed twice).
    auto reuse = [&](size_t from, IndexedClaim& to) {
        if (!reusable) {
            to = previous->claims[from];
            return true;
        }
        if (taken[from]) return false;
        to = std::move(reusable->claims[from]);
        taken[from] = true;
        return true;
    };
    for (size_t i = 0; i < records.size(); ++i) {
        const void* id = identity(records[i]);
        if (previous && id) {
            if (i < previous_claims.size() && identity(previous_claims[i]) == id) {
                if (reuse(i, index->claims[i])) continue;
            } else {
                if (previous_positions.isEmpty()) {
                    previous_positions.reserve(int(previous_claims.size()));
                    for (size_t p = 0; p < previous_claims.size(); ++p)
                        if (const void* known = identity(previous_claims[p])) previous_positions.insert(known, p);
                }
                auto found = previous_positions.constFind(id);
                if (found != previous_positions.constEnd() && reuse(*found, index->claims[i])) continue;
            }
        }
        index_headers(records[i], index->claims[i]);
    }
    return index;
}

bool same_claims(const JsonArray& a, const JsonArray& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].type() != b[i].type() || &a[i].object() != &b[i].object()) return false;
    return true;
}

}  // namespace

Money billed_amount(const JsonObject& data) {
    QString total = claim_keys::value(data, QStringLiteral("box28_total_charge"));
    if (!total.isEmpty()) return charge_value(total);
    Money sum;
    for (int line = 1; line <= 6; ++line) {
        QString charge = claim_keys::value(data, QStringLiteral("box24f_%1_charges").arg(line));
        if (!charge.isEmpty()) sum += charge_value(charge);
    }
    return sum;
}

std::vector<QString> patient_search_values(const Json& claim) {
    const Json& data = ClaimView(claim).data();
    return search_values_of(data.is_object() && data.truthy() ? data.object() : claim["fields"].object());
}

QDateTime as_wall_clock(const QDateTime& local) { return QDateTime(local.date(), local.time(), Qt::UTC); }

QDateTime wall_clock_now() { return as_wall_clock(QDateTime::currentDateTime()); }

std::optional<QDateTime> read_wall_clock(const QString& iso_text) {
    std::optional<QDateTime> read = read_iso_datetime(iso_text);
    if (!read) return std::nullopt;
    return as_wall_clock(*read);
}

namespace {

// The last index handed out and the claims it was built from. The claims are
// kept, so their objects stay alive and an equal address always means the very
// same, unchanged claim.
struct LastIndex {
    JsonArray claims;
    std::shared_ptr<ClaimIndex> index;
    bool complete = false;  // every entry of `index` has its data facts
};

LastIndex& last_index() {
    static LastIndex last;
    return last;
}

}  // namespace

std::shared_ptr<const ClaimIndex> claim_index(const JsonArray& records, ClaimFacts facts) {
    LastIndex& last = last_index();
    if (!last.index || !same_claims(last.claims, records)) {
        // When only `last` holds the old index, its entries may be moved into the new one.
        ClaimIndex* reusable = last.index.use_count() == 1 ? last.index.get() : nullptr;
        last.index = build(records, last.claims, last.index.get(), reusable);
        last.claims = records;
        last.complete = false;
    }
    if (facts == ClaimFacts::All && !last.complete) {
        // Entries only grow what they hold, so an index handed out earlier stays right.
        complete_data(records, *last.index);
        last.complete = true;
    }
    return last.index;
}

bool claim_index_reads_data(const JsonArray& records) {
    const LastIndex& last = last_index();
    return !records.empty() && (!last.index || !last.complete || !same_claims(last.claims, records));
}
