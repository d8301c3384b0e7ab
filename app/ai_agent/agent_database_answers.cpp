// The assistant's answers over the stored claims and postings, and the PDF
// reports they write.
#include "agent.h"

#include "answer_texts.inc"

QString CMS1500Agent::_handle_database_query(const QString& lowered, const QString& raw) {
    Q_UNUSED(lowered);
    Q_UNUSED(raw);
    if (!database_) return lines_text(DATABASE_NOT_CONNECTED_TEXT);
    return lines_text(DATABASE_QUERY_HELP_TEXT);
}
