#include <QApplication>
#include <QDebug>
#include <QMessageBox>
#include <QPointer>
#include <qcoro/qcorotask.h>

#include "app/my_app.h"
#include "platform/scale.h"
#include "platform/updater.h"
#include "utils/env.h"

namespace {
// Start-up goes on whatever the updater does: nothing it throws may stop the till from opening.
QCoro::Task<void> startUpdaterGuarded(Updater &updater)
{
    try {
        co_await startUpdater(updater);
    } catch (const std::exception &e) {
        qWarning() << "updater:" << e.what();
    } catch (...) {
        qWarning() << "updater failed";
    }
}
} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kassa"));
    QApplication::setApplicationVersion(QStringLiteral(KASSA_VERSION));
    initUiResources(); // Q_INIT_RESOURCE(assets): the icons live in the static widget library

    Updater updater;
    updater.setNotifier([](const UpdateItem &item) {
        // Not modal: start-up must not wait for the user to answer.
        // The feed's description joins the main text, the one label set to plain text.
        QString text = QStringLiteral("Доступна новая версия %1.").arg(item.version.toString());
        if (!item.description.isEmpty())
            text += QStringLiteral("\n\n") + item.description;
        auto *box = new QMessageBox(QMessageBox::Information, QStringLiteral("Обновление"), text);
        box->setTextFormat(Qt::PlainText);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->show();
    });
    QCoro::waitFor(startUpdaterGuarded(updater));
    // The store's last write reaches the disk before the process ends.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [] { storage().flush(); });

    MyApp root;
    root.resize(1366, 768);
    root.show();
    return app.exec();
}
