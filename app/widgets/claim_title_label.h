#pragma once
// The claim line over the form ("Doe, Jane A — Claim 2 — DOS 03/24/2026  •
// modified"): on a narrow window the middle of the line is left out ("…"),
// never the unsaved-edits mark at its end.
#include <QLabel>

class ClaimTitleLabel : public QLabel {
    Q_OBJECT
public:
    explicit ClaimTitleLabel(QWidget* parent = nullptr);
    // The text as drawn for `width` pixels in the label's font.
    QString shown_text(int width) const;

protected:
    void paintEvent(QPaintEvent* event) override;
};
