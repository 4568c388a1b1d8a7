// The connection settings dialog: its validation as a table, the port field's input rules, and
// the flow that moves the photogrammetry connection and writes the server settings.

#include "BridgeDialogFixture.h"
#include "ModalAnswer.h"

#include "Ipv4AddressEdit.h"
#include "LedButton.h"
#include "NumericEdit.h"
#include "OrrinServerSettingsDlg.h"
#include "SettingsStore.h"

#include "framework/MessageBox.h"

#include <QClipboard>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <filesystem>

namespace uitest {
namespace {

using testsupport::AnswerNextMessageBox;
using testsupport::WhenDialogAppears;

// One row of the validation table. name becomes the test name, fields fills the four address
// parts, port is the port text, and message is the expected box (empty means accepted). hostIp and
// portValue are checked only when the dialog accepts.
struct ValidationCase {
    const char* name;
    std::array<const char*, 4> fields;
    const char* port;
    const char* message; // empty: accepted
    const char* hostIp;  // after OK
    int portValue;
};

class SettingsValidationTest : public ::testing::TestWithParam<ValidationCase> {
protected:
    void SetUp() override { testsupport::EnsureApplication(); }
};

// Every row has a non-empty port, so OK is always enabled and validation happens only on the
// click.
TEST_P(SettingsValidationTest, OkAcceptsOnlyAFullAddressAndAPortUpTo65535) {
    const ValidationCase& c = GetParam();
    ui::OrrinServerSettingsDlg dialog;
    dialog.settings = OrrinServerSettings{"127.0.0.1", 50051, false};
    dialog.show();
    for (int i = 0; i < 4; ++i)
        dialog.AddressField()->Field(i)->setText(c.fields[static_cast<std::size_t>(i)]);
    dialog.PortField()->setText(c.port);
    ASSERT_TRUE(dialog.OkButton()->isEnabled());

    const std::string message = c.message;
    testsupport::ModalWatchPtr box;
    // The answer is armed only when a box is expected, since an accepted dialog shows none.
    if (!message.empty())
        box = AnswerNextMessageBox(framework::IDOK);
    dialog.OkButton()->click();
    if (message.empty()) {
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(dialog.settings.host_ip, c.hostIp);
        EXPECT_EQ(dialog.settings.port, c.portValue);
    } else {
        ASSERT_TRUE(box->acted());
        EXPECT_EQ(box->text(), message);
        EXPECT_TRUE(dialog.isVisible()) << "the dialog stays open";
        // On rejection, the dialog's settings copy keeps the values it started with.
        EXPECT_EQ(dialog.settings.host_ip, "127.0.0.1") << "the copy is untouched";
        EXPECT_EQ(dialog.settings.port, 50051);
    }
    EXPECT_FALSE(dialog.settings.update_orrin_gui) << "the dialog edits only address and port";
}

// The table shows that port 0 and "00080" (read as 80) are accepted, while 65536 and 99999 are
// refused. In "BothInvalid" only the address message appears, so the address is checked before the
// port.
INSTANTIATE_TEST_SUITE_P(
    Table, SettingsValidationTest,
    ::testing::Values(
        ValidationCase{"Accepted", {"10", "0", "0", "5"}, "50052", "", "10.0.0.5", 50052},
        ValidationCase{"HighestPort", {"192", "168", "1", "255"}, "65535", "", "192.168.1.255", 65535},
        ValidationCase{"PortZero", {"127", "0", "0", "1"}, "0", "", "127.0.0.1", 0},
        ValidationCase{"LeadingZerosOfThePort", {"127", "0", "0", "1"}, "00080", "", "127.0.0.1", 80},
        ValidationCase{
            "PortAboveRange", {"127", "0", "0", "1"}, "65536", "The provided port is invalid", "", 0},
        ValidationCase{
            "LargestFiveDigits", {"127", "0", "0", "1"}, "99999", "The provided port is invalid", "", 0},
        ValidationCase{
            "BlankThirdField", {"127", "0", "", "1"}, "50051", "The provided ip address is invalid", "", 0},
        ValidationCase{"AllBlank", {"", "", "", ""}, "50051", "The provided ip address is invalid", "", 0},
        ValidationCase{
            "BothInvalid", {"", "0", "0", "1"}, "70000", "The provided ip address is invalid", "", 0}),
    [](const ::testing::TestParamInfo<ValidationCase>& param) { return std::string(param.param.name); });

// The record's address fills the four fields only when it is four dotted numbers, each up to 255.
// "localhost", three parts, 256, five parts and an empty string leave every field blank.
TEST(SettingsDialogTest, ShowsTheRecordAndParsesOnlyDottedAddresses) {
    testsupport::EnsureApplication();
    struct Case {
        const char* hostIp;
        int filled;
        const char* shown;
    };
    // The port is shown even when the address is not.
    for (const Case& c : {Case{"192.168.10.20", 4, "192.168.10.20"}, Case{"10.0.0.1", 4, "10.0.0.1"},
                          Case{"localhost", 0, ""}, Case{"1.2.3", 0, ""}, Case{"1.2.3.256", 0, ""},
                          Case{"1.2.3.4.5", 0, ""}, Case{"", 0, ""}}) {
        SCOPED_TRACE(c.hostIp);
        ui::OrrinServerSettingsDlg dialog;
        dialog.settings.host_ip = c.hostIp;
        dialog.settings.port = 4711;
        dialog.show();
        EXPECT_EQ(dialog.AddressField()->FilledFields(), c.filled);
        EXPECT_EQ(dialog.AddressField()->AddressText().toStdString(), c.shown);
        EXPECT_EQ(dialog.PortField()->text(), "4711");
        EXPECT_EQ(dialog.windowTitle(), "ORRIN Connection Settings");
    }
}

TEST(SettingsDialogTest, PortFieldTakesAtMostFiveDigitsAndNoSign) {
    testsupport::EnsureApplication();
    ui::OrrinServerSettingsDlg dialog;
    dialog.settings.port = 1;
    dialog.show();
    ui::NumericEdit& port = *dialog.PortField();
    port.setFocus();
    port.clear();
    EXPECT_FALSE(dialog.OkButton()->isEnabled()) << "OK needs a port";
    // Letters, the sign and the point are dropped, and input stops at five digits: "12a-.3456"
    // becomes "12345".
    QTest::keyClicks(&port, "12a-.3456");
    EXPECT_EQ(port.text(), "12345") << "digits only, at most five";
    EXPECT_TRUE(dialog.OkButton()->isEnabled());
    port.setCursorPosition(2);
    // With negatives refused, typing a sign in the middle of the text changes nothing.
    QTest::keyClicks(&port, "-");
    EXPECT_EQ(port.text(), "12345");

    // Pasted and programmatic text is cleaned, the caret after the kept characters.
    struct Case {
        const char* inserted;
        const char* result;
    };
    // Inserted text is cleaned the same way typed text is: "-42" becomes "42", spaces are dropped,
    // "123456789" keeps its first five digits, "1.5" becomes "15", and "abc" becomes empty.
    for (const Case& c : {Case{"-42", "42"}, Case{" 8 0 8 0 ", "8080"}, Case{"123456789", "12345"},
                          Case{"1.5", "15"}, Case{"abc", ""}}) {
        SCOPED_TRACE(c.inserted);
        port.clear();
        port.insert(c.inserted);
        EXPECT_EQ(port.text(), c.result);
        EXPECT_EQ(port.cursorPosition(), port.text().size());
    }
    port.clear();
    QGuiApplication::clipboard()->setText("-65 535");
    port.paste();
    // On a platform without a usable clipboard the text does not round-trip, so the check is
    // skipped.
    if (QGuiApplication::clipboard()->text() == "-65 535") { // a platform with a clipboard
        EXPECT_EQ(port.text(), "65535");
    }

    // The two limits are independent settings.
    port.SetMaxWholeDigits(7);
    EXPECT_TRUE(port.NoNegative());
    port.SetNoNegative(false);
    EXPECT_EQ(port.MaxWholeDigits(), 7);
    port.clear();
    // Once signs are allowed, "-" typed after "12" toggles a sign at the start: "-12". A second
    // "-" removes it.
    QTest::keyClicks(&port, "12-");
    EXPECT_EQ(port.text(), "-12") << "the sign toggles at the start wherever the caret is";
    QTest::keyClicks(&port, "-");
    EXPECT_EQ(port.text(), "12");
}

TEST(NumericEditTest, DecimalPointAndSeparators) {
    testsupport::EnsureApplication();
    ui::NumericEdit edit;
    edit.SetMaxDecimalPlaces(2);
    edit.show();
    edit.setFocus();
    // The second point is ignored and digits after two decimal places are dropped, so "3.1.415"
    // becomes "3.14".
    QTest::keyClicks(&edit, "3.1.415");
    EXPECT_EQ(edit.text(), "3.14");
    // The decimal point and the group separator never match. Setting the separator to the current
    // decimal point gives the other character: ',' for the point turns the separator into '.', and
    // '.' for the point turns it into ','.
    edit.SetDecimalPoint(u',');
    edit.SetGroupSeparator(u',');
    EXPECT_EQ(edit.GroupSeparator(), u'.');
    edit.SetDecimalPoint(u'.');
    edit.SetGroupSeparator(u'.');
    EXPECT_EQ(edit.GroupSeparator(), u',');
}

class ConnectionSettingsFlowTest : public BridgeDialogFixture {
protected:
    // The file's last write time. An unchanged time shows that the settings were not rewritten.
    std::filesystem::file_time_type FileTime() {
        return std::filesystem::last_write_time(GetServerSettingsPath());
    }
};

// A second simulator on a different port. Entering its port and pressing OK must move the service
// address, subscribe at the new server and turn the LED on. It must also write the settings, with
// update_orrin_gui set to true.
TEST_F(ConnectionSettingsFlowTest, ANewPortMovesTheConnectionAndIsWritten) {
    orrinsim::Options options;
    options.log = [](const std::string&) {};
    orrinsim::Simulator second(options);
    ASSERT_TRUE(second.Start());
    const std::string before = Service().address();

    auto edit = WhenDialogAppears<ui::OrrinServerSettingsDlg>([&](ui::OrrinServerSettingsDlg* d) {
        EXPECT_EQ(d->AddressField()->AddressText(), "127.0.0.1");
        d->PortField()->setText(QString::number(second.Port()));
        d->OkButton()->click();
    });
    Dialog().SettingsButton()->click();
    ASSERT_TRUE(edit->acted());
    EXPECT_EQ(Service().address(), "127.0.0.1:" + std::to_string(second.Port()));
    EXPECT_NE(Service().address(), before);
    EXPECT_TRUE(second.WaitForSubscribers(1, 20s)) << "the client library moved to the new server";
    ASSERT_TRUE(Until([&] { return Dialog().OrrinLed()->State() == 1; }));
    OrrinServerSettings written;
    ASSERT_TRUE(LoadServerSettings(GetServerSettingsPath(), written));
    EXPECT_EQ(written.port, second.Port());
    EXPECT_EQ(written.host_ip, "127.0.0.1");
    EXPECT_TRUE(written.update_orrin_gui);
    second.Stop();
}

// Both OK without a change and Cancel after a change must leave the file time, the service address
// and the count of Subscribe calls unchanged.
TEST_F(ConnectionSettingsFlowTest, NoChangeAndCancelRestartAndWriteNothing) {
    const auto written = FileTime();
    const std::string address = Service().address();
    const std::size_t subscribes = OrrinCalls("Subscribe");
    for (bool ok : {true, false}) {
        SCOPED_TRACE(ok ? "OK without a change" : "Cancel after a change");
        auto answer = WhenDialogAppears<ui::OrrinServerSettingsDlg>([ok](ui::OrrinServerSettingsDlg* d) {
            if (ok) {
                d->OkButton()->click();
            } else {
                d->PortField()->setText("1");
                d->reject();
            }
        });
        Dialog().SettingsButton()->click();
        ASSERT_TRUE(answer->acted());
    }
    EXPECT_EQ(FileTime(), written);
    EXPECT_EQ(Service().address(), address);
    EXPECT_EQ(OrrinCalls("Subscribe"), subscribes);
}

} // namespace
} // namespace uitest
