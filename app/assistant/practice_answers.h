#pragma once
// The assistant's answers to the practice's own money questions, as billers
// type them: a patient's balance, open and unpaid claims, claims over N days,
// what a payer paid, payments posted in a period, denials and their reasons,
// credit balances, the total outstanding, the A/R aging and days in A/R, and the
// claims the receiver accepted or rejected. Every claim listed shows its status word.
// Figures are exact to the cent; each answer names its period and how many
// claims or postings it counts, and writes the report behind it.
#include "reports/report_generator.h"

#include <QString>
#include <functional>

class Database;

namespace practice {

// Writes a PDF with the report generator and gives the answer's closing lines.
using ReportWriter = std::function<QString(const std::function<QString(ReportGenerator&)>& write)>;

struct Question {
    Database& database;
    QString lowered;
    QString raw;
    ReportWriter report_lines;
};

// The practice question a lowered message asks ("patient balance", "open claims",
// "claims over days", "payer paid", "payments posted", "denial reasons",
// "denied claims", "credit balances", "total outstanding", "rejected claims",
// "accepted claims"); empty when none.
QString question_kind(const QString& lowered);
// The answer to a question of that kind (also "ar aging" and "days in ar").
QString answer(const QString& kind, Question& question);

// The report period line every report answer and PDF carries:
// "Period: last 12 months · 108 claims counted (200 stored)".
QString scope_line(const QString& period, qint64 counted, const QString& noun, qint64 stored = -1);

}  // namespace practice
