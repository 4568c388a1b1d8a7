/*
 * Builds one address control out of four frameless QLineEdits, set inside a read-only QLineEdit
 * that serves only as their common sunken frame. Each field accepts only a blank or a number from
 * 0 to 255. The control re-emits every field's textChanged as AddressChanged. Focus moves on after
 * a third digit is typed, and through the event filter on '.', Space and Backspace. Reading and
 * writing the address goes through the fields' texts, with the first field as the highest byte.
 */
#include "Ipv4AddressEdit.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QRegularExpressionValidator>

namespace ui {

Ipv4AddressEdit::Ipv4AddressEdit(QWidget* parent) : QWidget(parent) {
    // One sunken frame round the four fields, as one control.
    auto* frame = new QLineEdit(this);
    frame->setReadOnly(true);
    frame->setFocusPolicy(Qt::NoFocus);
    frame->setObjectName(QStringLiteral("ipv4Frame"));
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(frame);
    auto* row = new QHBoxLayout(frame);
    row->setContentsMargins(3, 0, 3, 0);
    row->setSpacing(0);
    // The whole group is optional, so a blank field is accepted. [1-9]?[0-9] keeps out '07', so a
    // field's text reads as its own decimal value.
    static const QRegularExpression byte(QStringLiteral("^(25[0-5]|2[0-4][0-9]|1[0-9]{2}|[1-9]?[0-9])?$"));
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        auto* field = new QLineEdit(frame);
        field->setObjectName(QStringLiteral("ipv4Field%1").arg(i));
        field->setFrame(false);
        field->setAlignment(Qt::AlignCenter);
        field->setMaxLength(3);
        field->setValidator(new QRegularExpressionValidator(byte, field));
        field->installEventFilter(this);
        // textEdited comes only from typing, not from setText, so filling the fields in code does
        // not move the focus. The last field has no next field to move on to.
        connect(field, &QLineEdit::textEdited, this, [this, i](const QString& text) {
            if (text.size() == 3 && i + 1 < fields_.size()) {
                fields_[i + 1]->setFocus();
                fields_[i + 1]->selectAll();
            }
        });
        connect(field, &QLineEdit::textChanged, this, &Ipv4AddressEdit::AddressChanged);
        row->addWidget(field, 1);
        if (i + 1 < fields_.size()) {
            auto* dot = new QLabel(QStringLiteral("."), frame);
            dot->setAlignment(Qt::AlignCenter);
            row->addWidget(dot);
        }
        fields_[i] = field;
    }
    setFocusProxy(fields_[0]);
}

void Ipv4AddressEdit::SetAddress(std::uint32_t address) {
    for (std::size_t i = 0; i < fields_.size(); ++i)
        fields_[i]->setText(QString::number((address >> (24 - 8 * i)) & 0xFFu));
}

bool Ipv4AddressEdit::SetAddressText(const QString& text) {
    const QStringList parts = text.split(u'.');
    std::uint32_t address = 0;
    bool valid = parts.size() == 4;
    for (int i = 0; valid && i < 4; ++i) {
        const QString& part = parts[i];
        bool ok = false;
        const uint value = part.toUInt(&ok, 10);
        static const QRegularExpression digits(QStringLiteral("^[0-9]{1,3}$"));
        valid = ok && digits.match(part).hasMatch() && value <= 255;
        address = (address << 8) | value;
    }
    if (!valid) {
        Clear();
        return false;
    }
    SetAddress(address);
    return true;
}

void Ipv4AddressEdit::Clear() {
    for (QLineEdit* field : fields_)
        field->clear();
}

int Ipv4AddressEdit::FilledFields() const {
    int filled = 0;
    for (const QLineEdit* field : fields_)
        filled += field->text().isEmpty() ? 0 : 1;
    return filled;
}

std::optional<std::uint32_t> Ipv4AddressEdit::Address() const {
    if (FilledFields() != 4)
        return std::nullopt;
    std::uint32_t address = 0;
    for (const QLineEdit* field : fields_)
        address = (address << 8) | (field->text().toUInt() & 0xFFu);
    return address;
}

QString Ipv4AddressEdit::AddressText() const {
    const auto address = Address();
    if (!address)
        return {};
    return QStringLiteral("%1.%2.%3.%4")
        .arg((*address >> 24) & 0xFFu)
        .arg((*address >> 16) & 0xFFu)
        .arg((*address >> 8) & 0xFFu)
        .arg(*address & 0xFFu);
}

int Ipv4AddressEdit::IndexOf(QObject* field) const {
    for (std::size_t i = 0; i < fields_.size(); ++i)
        if (fields_[i] == field)
            return static_cast<int>(i);
    return -1;
}

bool Ipv4AddressEdit::eventFilter(QObject* watched, QEvent* event) {
    const int index = IndexOf(watched);
    if (index < 0 || event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    QLineEdit* field = fields_[static_cast<std::size_t>(index)];
    // '.' and Space are consumed in the first three fields even when the field is blank, so they
    // never reach its text; they move on only from a filled field.
    if ((key->key() == Qt::Key_Period || key->key() == Qt::Key_Space) && index < 3) {
        if (!field->text().isEmpty()) {
            fields_[static_cast<std::size_t>(index + 1)]->setFocus();
            fields_[static_cast<std::size_t>(index + 1)]->selectAll();
        }
        return true;
    }
    // Backspace in a blank field goes back with the cursor at the end of the previous field,
    // deleting nothing there; the key press is consumed.
    if (key->key() == Qt::Key_Backspace && field->text().isEmpty() && index > 0) {
        QLineEdit* previous = fields_[static_cast<std::size_t>(index - 1)];
        previous->setFocus();
        previous->end(false);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace ui
