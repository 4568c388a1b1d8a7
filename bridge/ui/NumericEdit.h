#pragma once
// NumericEdit: an edit that holds a number only. Typing accepts digits while the whole part has
// room, the negative sign (when negatives are allowed) toggles one sign at the start wherever the
// caret is, and the decimal point goes in once when decimal places are allowed; any other
// printable character is refused. Whatever else changes the text (paste, cut, drop, a program)
// is followed by a clean-up of the whole text to its valid form, the caret kept where it
// belongs.

#include <QLineEdit>

namespace ui {

class NumericEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit NumericEdit(QWidget* parent = nullptr);

    // At most this many digits before the decimal point (default 9).
    void SetMaxWholeDigits(int digits);
    int MaxWholeDigits() const { return maxWholeDigits_; }
    // At most this many after it; 0 (the integer variant) refuses the decimal point.
    void SetMaxDecimalPlaces(int places);
    int MaxDecimalPlaces() const { return maxDecimalPlaces_; }
    // Refuses the negative sign. Independent of the digit limits.
    void SetNoNegative(bool noNegative);
    bool NoNegative() const { return noNegative_; }

    // The characters used ('-', '.' and ',' by default). When the decimal point and the group
    // separator are set equal, the separator becomes '.' for a ',' decimal point and ','
    // otherwise.
    void SetNegativeSign(QChar sign);
    void SetDecimalPoint(QChar point);
    void SetGroupSeparator(QChar separator);
    QChar NegativeSign() const { return negativeSign_; }
    QChar DecimalPoint() const { return decimalPoint_; }
    QChar GroupSeparator() const { return groupSeparator_; }

    // The text in its valid form under the current settings.
    QString Cleaned(const QString& text) const;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void CleanUp();
    void KeepSeparatorsApart();
    bool Valid(const QString& text) const;

    int maxWholeDigits_ = 9;
    int maxDecimalPlaces_ = 0;
    bool noNegative_ = false;
    QChar negativeSign_ = u'-';
    QChar decimalPoint_ = u'.';
    QChar groupSeparator_ = u',';
    bool cleaning_ = false;
};

} // namespace ui
