#pragma once
// The scrub's report window: a status header, the counts, and the errors,
// warnings and passed checks in their colours. Advisory only; it just closes.
#include "billing/scrub.h"

#include <QDialog>

class QLabel;

class ScrubReportWindow : public QDialog {
    Q_OBJECT
public:
    explicit ScrubReportWindow(const ScrubResult& result, QWidget* parent = nullptr);

    QLabel* status_label = nullptr;
    QLabel* summary_label = nullptr;
};
