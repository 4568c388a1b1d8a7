/*
 * Keeps a line edit's text a number within set limits. Cleaned filters any text to its valid form.
 * keyPressEvent refuses a typed character that would leave that form. CleanUp, run on every
 * textChanged, rewrites whatever else got through. Each limit setter calls CleanUp, so the current
 * text obeys a new limit at once.
 */
#include "NumericEdit.h"

#include <QKeyEvent>

namespace ui {

NumericEdit::NumericEdit(QWidget* parent) : QLineEdit(parent) {
    connect(this, &QLineEdit::textChanged, this, &NumericEdit::CleanUp);
}

void NumericEdit::SetMaxWholeDigits(int digits) {
    maxWholeDigits_ = std::max(1, digits);
    CleanUp();
}

void NumericEdit::SetMaxDecimalPlaces(int places) {
    maxDecimalPlaces_ = std::max(0, places);
    CleanUp();
}

void NumericEdit::SetNoNegative(bool noNegative) {
    noNegative_ = noNegative;
    CleanUp();
}

void NumericEdit::SetNegativeSign(QChar sign) {
    negativeSign_ = sign;
    CleanUp();
}

void NumericEdit::SetDecimalPoint(QChar point) {
    decimalPoint_ = point;
    KeepSeparatorsApart();
    CleanUp();
}

// There is no clean-up here because Cleaned never looks at the group separator, so the text cannot
// change.
void NumericEdit::SetGroupSeparator(QChar separator) {
    groupSeparator_ = separator;
    KeepSeparatorsApart();
}

void NumericEdit::KeepSeparatorsApart() {
    if (decimalPoint_ == groupSeparator_)
        groupSeparator_ = decimalPoint_ == u',' ? QChar(u'.') : QChar(u',');
}

// The sign survives only as the very first character, and only the first point survives. A digit
// past a limit is dropped but still counts as kept. Digits other than ASCII are dropped. Example
// with 2 whole digits and 1 decimal place: "-1a234.56.7" gives "-12.5".
QString NumericEdit::Cleaned(const QString& text) const {
    QString result;
    bool pointSeen = false;
    int whole = 0;
    int decimals = 0;
    bool anyKept = false;
    for (const QChar c : text) {
        if (c == negativeSign_ && !noNegative_ && !anyKept && result.isEmpty()) {
            result.append(c);
            anyKept = true;
        } else if (c.isDigit() && c.unicode() < 128) {
            if (pointSeen ? decimals < maxDecimalPlaces_ : whole < maxWholeDigits_) {
                result.append(c);
                (pointSeen ? decimals : whole)++;
            }
            anyKept = true;
        } else if (c == decimalPoint_ && maxDecimalPlaces_ > 0 && !pointSeen) {
            result.append(c);
            pointSeen = true;
            anyKept = true;
        }
    }
    return result;
}

bool NumericEdit::Valid(const QString& text) const {
    return Cleaned(text) == text;
}

void NumericEdit::CleanUp() {
    // setText below emits textChanged again, and this flag stops that nested call.
    if (cleaning_)
        return;
    const QString current = text();
    const QString cleaned = Cleaned(current);
    if (cleaned == current)
        return;
    // The caret stays after the same kept characters it followed.
    const int caret = cursorPosition();
    // Example: in "1a23" with the caret after the "2", Cleaned("1a2") is "12", so the caret lands
    // at position 2 in "123".
    const int keptBefore = static_cast<int>(Cleaned(current.left(caret)).size());
    cleaning_ = true;
    setText(cleaned);
    setCursorPosition(std::min(keptBefore, static_cast<int>(cleaned.size())));
    cleaning_ = false;
}

void NumericEdit::keyPressEvent(QKeyEvent* event) {
    const QString typed = event->text();
    const bool printable = typed.size() == 1 && typed[0].isPrint() &&
                           (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) == 0;
    if (!printable) {
        QLineEdit::keyPressEvent(event); // editing keys, caret moves, shortcuts
        return;
    }
    const QChar c = typed[0];
    if (c == negativeSign_) {
        if (noNegative_) {
            event->accept();
            return;
        }
        // Toggles the sign at the start, the caret keeping its place among the digits.
        const int caret = cursorPosition();
        QString t = text();
        if (t.startsWith(negativeSign_)) {
            t.remove(0, 1);
            setText(t);
            setCursorPosition(std::max(0, caret - 1));
        } else {
            t.prepend(negativeSign_);
            setText(t);
            setCursorPosition(caret + 1);
        }
        event->accept();
        return;
    }
    if ((c.isDigit() && c.unicode() < 128) || (c == decimalPoint_ && maxDecimalPlaces_ > 0)) {
        // The candidate is what the base class would produce, a selection replaced by the
        // character. A digit beyond the whole or decimal limit, or a second point, is therefore
        // refused before it appears.
        QString candidate = text();
        int at = cursorPosition();
        if (hasSelectedText()) {
            at = selectionStart();
            candidate.remove(at, static_cast<int>(selectedText().size()));
        }
        candidate.insert(at, c);
        if (Valid(candidate))
            QLineEdit::keyPressEvent(event);
        else
            event->accept();
        return;
    }
    event->accept(); // every other printable character is refused
}

} // namespace ui
