#pragma once
// The claim-key binding: several readers (scrub, receivables, reports, the
// assistant) name claim values under logical keys of their own, while the form
// saves values under its live field ids ("page1_0_..."). For each logical key
// the claim's own non-empty entry under that exact key wins (imported claims
// keep working); otherwise the value is derived from the live ids.
#include "util/json.h"

#include <QStringList>
#include <utility>

namespace claim_keys {

// The value of a logical key (or of any other key, read as it is stored).
QString value(const JsonObject& data, const QString& key);
// The live field id a logical key is read from (the left or dollars cell of a
// two-cell value); empty for a key the binding does not derive.
QString live_id(const QString& key);
// The data map with every logical key that has a non-empty value added or
// replaced by its bound value; other entries stay as they are.
JsonObject resolved(const JsonObject& data);
// The box 21 diagnoses a to l as whole codes ("E11" | "9" gives "E11.9", from the form's
// cells or the catalogue's "_21_dx_a" | "_21_dx_a2"), non-empty ones in order.
QStringList diagnosis_codes(const JsonObject& data);
// The box 21 diagnosis of one letter (a to l) as a whole code, read like diagnosis_codes; empty when none.
QString diagnosis(const JsonObject& data, QChar letter);
// The box 24D procedure codes of lines 1 to 6, non-empty ones in order.
QStringList procedure_codes(const JsonObject& data);
// Dollars and cents cells joined as "dollars.cents" (cents padded to two digits); empty when both are empty.
QString join_dollars_cents(const QString& dollars, const QString& cents);
// The data of a claim saved with the earlier form layout, with the 02/12
// inputs that it lacks filled from what it holds: diagnoses A to D from the
// split box 21 cells (code and decimal part joined), the box 17 qualifier, and
// the qualifier and id of 32b and 33b split from one cell ("ZZ207Q00000X"); a
// DN/DK/DQ typed in 17a's qualifier cell moves to box 17's.
// Values of boxes the 02/12 form no longer has stay as they are; the box 17 name
// and the 32b/33b id lose the qualifier that now has its own input. A claim
// saved with the 02/12 inputs comes back unchanged.
JsonObject upgraded_form_data(const JsonObject& data);
// A box 17 name typed with its qualifier in front ("DN JOHN A SMITH MD"): the
// qualifier ("DN") and the name without it; an empty qualifier and the name as
// it is otherwise.
std::pair<QString, QString> split_referring_name(const QString& name);
// A calendar-spaced date ("   03     24     26") with its runs of blanks turned into "/" ("03/24/26").
QString slash_date(const QString& spaced);

}  // namespace claim_keys
