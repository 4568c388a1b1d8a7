#pragma once
// An IPv4 address field: four number fields of 0 to 255 between dots. A field may be blank,
// and the control tells how many are filled, so that a caller can refuse an incomplete address.
// Typing '.' (or filling three digits) moves on to the next field; Backspace in an empty field
// goes back to the previous one.

#include <QWidget>

#include <array>
#include <cstdint>
#include <optional>

class QLineEdit;

namespace ui {

class Ipv4AddressEdit : public QWidget {
    Q_OBJECT
public:
    explicit Ipv4AddressEdit(QWidget* parent = nullptr);

    // Fills the fields from the address, the first field from the highest byte.
    void SetAddress(std::uint32_t address);
    // Fills the fields from four dotted decimal numbers of 0 to 255; anything else clears them all.
    // True when the text was such an address.
    bool SetAddressText(const QString& text);
    void Clear();
    // The number of filled fields (0 to 4).
    int FilledFields() const;
    // The address when all four fields are filled.
    std::optional<std::uint32_t> Address() const;
    // Dotted decimal without leading zeros; empty unless all four fields are filled.
    QString AddressText() const;

    QLineEdit* Field(int index) const { return fields_[static_cast<std::size_t>(index)]; }

signals:
    void AddressChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int IndexOf(QObject* field) const;

    std::array<QLineEdit*, 4> fields_{};
};

} // namespace ui
