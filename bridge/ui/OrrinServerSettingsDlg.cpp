/*
 * Edits the address and port of an OrrinServerSettings record. The fields are filled from
 * `settings` on first show, and OK checks them and writes them back. RunConnectionSettingsFlow
 * compares the result with the saved settings to decide whether the service restarts and the file
 * is written.
 */
#include "OrrinServerSettingsDlg.h"

#include "DialogTemplateLayout.h"
#include "Ipv4AddressEdit.h"
#include "NumericEdit.h"

#include "BridgeRun.h"
#include "SettingsStore.h"

#include "IOrrinService.h"
#include "framework/MessageBox.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include <spdlog/spdlog.h>

namespace ui {

namespace {
constexpr int kMaxPort = 65535;
// Five digits let the field hold up to 99999; accept refuses anything above kMaxPort.
constexpr int kPortDigits = 5;
} // namespace

OrrinServerSettingsDlg::OrrinServerSettingsDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("ORRIN Connection Settings"));
    setObjectName(QStringLiteral("OrrinServerSettingsDlg"));
    using Anchor = DialogTemplateLayout::Anchor;
    auto* layout = new DialogTemplateLayout(QSize(215, 106));
    setLayout(layout);

    // In template order, so that the tab order follows it.
    ok_ = new QPushButton(QStringLiteral("OK"));
    ok_->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    cancel->setAutoDefault(false);
    auto* addressLabel = new QLabel(QStringLiteral("IP address"));
    addressLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    port_ = new NumericEdit;
    port_->setObjectName(QStringLiteral("portField"));
    port_->setAlignment(Qt::AlignRight);
    auto* portLabel = new QLabel(QStringLiteral("Port"));
    portLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    address_ = new Ipv4AddressEdit;
    address_->setObjectName(QStringLiteral("addressField"));
    auto* frame = new QGroupBox(QStringLiteral("Connection Settings"));

    layout->AddControl(frame, {7, 7, 201, 60}, Anchor::Stay);
    layout->AddControl(ok_, {104, 85, 50, 14});
    layout->AddControl(cancel, {158, 85, 50, 14});
    layout->AddControl(addressLabel, {16, 22, 67, 14});
    layout->AddControl(port_, {87, 43, 114, 14});
    layout->AddControl(portLabel, {16, 43, 67, 14});
    layout->AddControl(address_, {87, 22, 114, 14});
    // The group box goes behind the labels and fields placed inside its rectangle.
    frame->lower();
    setTabOrder(address_, port_);
    setTabOrder(port_, ok_);
    setTabOrder(ok_, cancel);

    connect(ok_, &QPushButton::clicked, this, &OrrinServerSettingsDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &OrrinServerSettingsDlg::reject);
    // OK is disabled while the port field is empty, so accept never sees a blank port.
    connect(port_, &QLineEdit::textChanged, this,
            [this](const QString& text) { ok_->setEnabled(!text.isEmpty()); });
}

void OrrinServerSettingsDlg::showEvent(QShowEvent* event) {
    // The fields are filled on first show rather than in the constructor, because the caller
    // assigns `settings` after construction.
    if (!initialised_) {
        initialised_ = true;
        OnInitDialog();
    }
    QDialog::showEvent(event);
}

void OrrinServerSettingsDlg::OnInitDialog() {
    // The file may have been edited by hand: an address that is not four dotted numbers leaves
    // the fields blank, so that OK asks for a valid one.
    address_->SetAddressText(QString::fromStdString(settings.host_ip));
    // The limits are set before setText, so the port shown has already passed the field's
    // clean-up.
    port_->SetNoNegative(true);
    port_->SetMaxWholeDigits(kPortDigits);
    port_->setText(QString::number(settings.port));
    address_->setFocus();
}

void OrrinServerSettingsDlg::accept() {
    if (address_->FilledFields() != 4) {
        framework::MessageBox(this, L"The provided ip address is invalid");
        return;
    }
    // The field holds at most five ASCII digits, so a value such as 70000 parses and is refused
    // below.
    const int port = port_->text().toInt();
    if (port > kMaxPort) {
        framework::MessageBox(this, L"The provided port is invalid");
        return;
    }
    settings.host_ip = address_->AddressText().toStdString();
    // The cast keeps the value, which is at most 65535 here. Every other field of `settings` stays
    // as the caller gave it.
    settings.port = static_cast<std::uint16_t>(port);
    QDialog::accept();
}

void RunConnectionSettingsFlow(QWidget* parent, lyra::IOrrinService& service) {
    const OrrinServerSettings before = LoadServerSettingsAtStart();
    OrrinServerSettingsDlg dialog(parent);
    dialog.settings = before;
    if (dialog.exec() != QDialog::Accepted)
        return;
    const OrrinServerSettings after = dialog.settings;
    if (after == before)
        return;
    spdlog::info("Photogrammetry server moved to {}:{}", after.host_ip, after.port);
    // The dialog never changes update_orrin_gui, so the saved value is passed on. The connection
    // moves before the file is written, so a failed save still leaves the service on the new
    // address.
    service.start(after.host_ip.c_str(), after.port);
    service.orrinSettingsService()->setUpdateGui(after.update_orrin_gui);
    std::string error;
    if (!SaveServerSettings(GetServerSettingsPath(), after, &error)) {
        spdlog::error("Failed to write Orrin server settings: {}", error);
        framework::MessageBox(parent, L"Failed to write Orrin server settings.");
    }
}

} // namespace ui
