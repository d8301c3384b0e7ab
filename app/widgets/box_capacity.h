#pragma once
// A form box takes only so many characters: what is typed or pasted beyond
// that is cut, and the biller is told at the box (values put in by the
// program, such as a stored claim, are never cut).
class QLineEdit;

// Limits `edit` to `capacity` characters (see box_capacity).
void limit_to_box(QLineEdit* edit, int capacity);

// While alive, the program itself puts a value into the box (a stored claim,
// a draft): it goes in whole, however long.
class ProgramValue {
public:
    explicit ProgramValue(QLineEdit* edit);
    ~ProgramValue();
    ProgramValue(const ProgramValue&) = delete;
    ProgramValue& operator=(const ProgramValue&) = delete;

private:
    QLineEdit* edit_;
};
