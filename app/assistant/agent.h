#pragma once
// The billing assistant: a rule-based responder that routes one typed message
// to one answer (form knowledge, code references, stored claims, fixed texts).
// No network, no language model; every answer is computed on the calling thread.
#include "util/json.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

class CMS1500KnowledgeBase;
class CPTDatabase;
class Database;
class HCPCSDatabase;
class ICD10Database;
class ModifiersDatabase;
class ReportGenerator;
class Settings;

struct ConversationEntry {
    QString role;     // "user" or "assistant"
    QString content;
};

class CMS1500Agent {
public:
    // The three code databases are built in `reference_dir` (empty: the program's
    // reference data folder) when their files are missing.
    explicit CMS1500Agent(Database* database = nullptr, Settings* settings = nullptr,
                          const QString& reference_dir = QString());
    ~CMS1500Agent();
    CMS1500Agent(const CMS1500Agent&) = delete;
    CMS1500Agent& operator=(const CMS1500Agent&) = delete;

    // The agent only keeps these references; the caller owns both objects.
    void set_database(Database* database);
    void set_settings(Settings* settings);

    // Messages longer than this are read up to this length; the answer says so.
    static constexpr int MAX_MESSAGE_CHARS = 5000;

    // Answer text for one message. A handler's exception passes through; the
    // history then holds the message without an answer.
    QString process_message(const QString& message);

    const std::vector<ConversationEntry>& conversation_history() const { return conversation_history_; }
    // The PDF written for the latest answer; empty when that answer wrote none.
    QString last_report_path() const { return last_report_path_; }

    // Name of the routing rule that answers the message ("greeting", "help",
    // "database", "box", ... "general"), by the same table `process_message` uses.
    static QString route_name(const QString& message);
    // Box number named in a lowered message ("21", "9a"), empty when none.
    static QString _extract_box_number(const QString& lowered);

    // --- answers (called by the router; reachable for tests) ---
    QString _route_message(const QString& lowered, const QString& raw);
    QString _handle_greeting();
    QString _handle_help();
    QString _handle_tips_request();
    QString _handle_general_query(const QString& raw);
    QString _handle_npi_question(const QString& lowered);
    QString _handle_insurance_question(const QString& lowered);
    QString _handle_prior_auth_question(const QString& lowered);
    QString _handle_edi_question(const QString& lowered);

    // Stored claims, postings and their reports.
    QString _handle_database_query(const QString& lowered, const QString& raw);
    // Name of the claims answer a database question gets ("statistics",
    // "charges by provider", ... "query help"), by the same table.
    static QString database_rule_name(const QString& message);
    // "$1,200.00" -> 1200; empty or unreadable -> 0.
    static double _parse_charge(const QString& value);
    // Box 28 when it is filled in (even when it reads as 0), else the six line charges.
    static double _extract_total_charges(const JsonObject& data);
    // Whole units toward zero ("2.7" -> 2); empty or unreadable -> 1.
    static qint64 _parse_units(const QString& value);

    // Form knowledge: boxes, places of service, modifiers.
    QString _handle_box_question(const QString& box_number, const QString& lowered);
    QString _handle_pos_question(const QString& lowered);
    QString _handle_modifier_question(const QString& lowered, const QString& raw);

    // Codes and denials.
    QString _handle_cpt_question(const QString& raw);
    QString _handle_hcpcs_question(const QString& raw);
    QString _handle_diagnosis_question(const QString& raw);
    // A message of one word that no other rule took ("anemia"): the diagnosis
    // search when the code set names that condition, else the general answer.
    QString _handle_single_word(const QString& raw);
    QString _handle_denial_question(const QString& lowered);
    static QString _get_cpt_category(int code);
    // The practice's own code of that type equal to `code` ignoring case; absent
    // on no match, no store or any failure.
    std::optional<Json> _lookup_custom_code(const QString& code, const QString& code_type);
    // The practice's own codes matching `query`; empty on no store or any failure.
    std::vector<Json> _search_custom_codes(const QString& query, const QString& code_type);

    // The one report generator, made from the practice settings on first use.
    ReportGenerator& _get_report_generator();

    // The five reference objects, in the order they are created.
    std::unique_ptr<CMS1500KnowledgeBase> kb;
    std::unique_ptr<ICD10Database> icd10_db;
    std::unique_ptr<CPTDatabase> cpt_db;
    std::unique_ptr<HCPCSDatabase> hcpcs_db;
    std::unique_ptr<ModifiersDatabase> modifiers_db;

private:
    std::vector<ConversationEntry> conversation_history_;
    Database* database_ = nullptr;
    Settings* settings_ = nullptr;
    std::shared_ptr<ReportGenerator> report_generator_;  // created on the first report
    QString last_report_path_;
    QStringList repair_notes_;  // code databases rebuilt on opening; told with the first answer
};
