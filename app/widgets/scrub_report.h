#pragma once
// The scrub's report window: a status header naming the claim, the counts, and
// the errors, warnings, notes and passed checks in their colours. Advisory
// only: it changes nothing; a click on a finding closes it and names the box.
#include "billing/scrub.h"

#include <QDialog>

class QLabel;

class ScrubReportWindow : public QDialog {
    Q_OBJECT
public:
    // `claim_title` ("DOE, JANE — Visit 1 — 03/02/26") names the claim in the
    // window title and the header; empty for a form with no claim behind it.
    explicit ScrubReportWindow(const ScrubResult& result, const QString& claim_title = QString(),
                               QWidget* parent = nullptr);

    QLabel* status_label = nullptr;
    QLabel* claim_label = nullptr;  // null without a claim title
    QLabel* summary_label = nullptr;

signals:
    // A finding was clicked: the scrub key of its box (see ScrubFinding::key). The window then closes.
    void finding_chosen(const QString& key);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
