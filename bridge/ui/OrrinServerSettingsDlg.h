#pragma once
// The connection settings dialog: the photogrammetry server's IPv4 address and TCP port. The
// caller fills `settings` before showing it and reads it back after OK; the dialog edits only
// the address and the port, and stays open with a message while they are invalid.

#include "SettingsRecords.h"

#include <QDialog>

class QPushButton;

namespace lyra {
class IOrrinService;
}

namespace ui {

class Ipv4AddressEdit;
class NumericEdit;

class OrrinServerSettingsDlg : public QDialog {
    Q_OBJECT
public:
    explicit OrrinServerSettingsDlg(QWidget* parent = nullptr);

    OrrinServerSettings settings;

    Ipv4AddressEdit* AddressField() const { return address_; }
    NumericEdit* PortField() const { return port_; }
    QPushButton* OkButton() const { return ok_; }

    void accept() override; // "OK": validates, then stores into `settings`

protected:
    void showEvent(QShowEvent* event) override;

private:
    void OnInitDialog();

    Ipv4AddressEdit* address_;
    NumericEdit* port_;
    QPushButton* ok_;
    bool initialised_ = false;
};

// The main dialog's connection settings flow: the saved server settings in the dialog; after a
// confirmed change the photogrammetry connection moves to the new address and the file is
// written. Nothing is restarted or written when nothing changed or the operator cancels.
void RunConnectionSettingsFlow(QWidget* parent, lyra::IOrrinService& service);

} // namespace ui
