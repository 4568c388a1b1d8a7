#include "ApplicationKeys.h"

#include "MModeTab.h"
#include "OrrinTarnInstrumentDlg.h"

#include <QApplication>
#include <QKeyEvent>

namespace ui {

ApplicationKeys::ApplicationKeys(QObject* parent) : QObject(parent) {
    qApp->installEventFilter(this);
}

ApplicationKeys::~ApplicationKeys() {
    if (qApp != nullptr)
        qApp->removeEventFilter(this);
}

bool ApplicationKeys::eventFilter(QObject* watched, QEvent* event) {
    // Key presses from the window system reach the window before any widget in it. Only those are
    // looked at: the events posted from other threads go to widgets, and are not touched here
    // before their receiver has taken them over.
    if (!watched->isWindowType() || event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_F5 && key->key() != Qt::Key_F8)
        return false;
    if ((key->modifiers() & Qt::AltModifier) != 0)
        return false;
    auto* dialog = qobject_cast<COrrinTarnInstrumentDlg*>(mainWindow_.data());
    if (dialog == nullptr || dialog->MMode() == nullptr)
        return false;
    QWidget* modal = QApplication::activeModalWidget();
    if (modal != nullptr && modal != dialog)
        return false;
    if (key->key() == Qt::Key_F5)
        dialog->MMode()->Trigger();
    else
        dialog->MMode()->ContinuousTrigger();
    return true;
}

} // namespace ui
